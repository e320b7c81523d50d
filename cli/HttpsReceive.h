#pragma once

#include "cli/CurlApi.h"
#include "core/net/Endpoint.h"
#include "core/rdap/Request.h"

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

// What one request has received so far, within MaxBody and MaxHeaders.
struct Received
{
    std::string Body;
    std::string RetryAfter;
    bool TooLarge = false;
    size_t HeaderBytes = 0;
    bool HeadersTooLarge = false;
};

// libcurl's write and header callbacks; their user data is a Received.
size_t WriteBody(char *data, size_t size, size_t count, void *user);
size_t WriteHeader(char *data, size_t size, size_t count, void *user);

// The CURLOPT_RESOLVE and CURLOPT_CONNECT_TO entries that send a request for
// `where` to the checked `addresses` and no others, the host's name kept for
// the request and the certificate check; empty when none is needed.
struct Pins
{
    std::string Resolve;
    std::string ConnectTo;
};
Pins PinsFor(const varnoth::rdap::HttpsUrl &where, const std::vector<varnoth::net::Endpoint> &addresses);

// The response of a finished transfer: its status, body and Retry-After on
// success (the caller adds what libcurl knows), else the failure in words.
// `error` is libcurl's text for `code`; `total` and `connect` the request's
// time bounds.
varnoth::rdap::Response Ended(CURLcode code, Received &received, const std::string &error,
                              varnoth::rdap::Milliseconds total, varnoth::rdap::Milliseconds connect);

// What libcurl knows of a finished transfer, added to its response: the
// status and any redirect on success, and the peer it reached either way.
void AddTransferInfo(CurlApi &curl, CURL *handle, CURLcode code, varnoth::rdap::Response &response);

} // namespace cli
