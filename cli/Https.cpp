/*
 * Fetches one RDAP URL over HTTPS with libcurl loaded at run time. The constructor opens and
 * starts the library and records in FUnusable why it could not, and every Get then fails at once
 * with that text. Get connects only to addresses the caller already resolved and checked, caps its
 * time by the smaller of the settings and the caller's limit, collects the body and headers into a
 * Received, and turns the outcome into a Response through Ended and AddTransferInfo.
 */
#include "cli/Https.h"

#include "cli/CurlApi.h"
#include "cli/HttpsReceive.h"

#include "core/Version.h"
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace cli {

using namespace varnoth;
using namespace varnoth::rdap;
using net::Endpoint;

Https::Https(HttpsSettings settings)
    : FSettings(std::move(settings)), FCurl(std::make_unique<CurlApi>())
{
    // Load is tried only on a library that opened, and the message takes the library's Error text
    // either way.
    if (!FCurl->Library.Loaded() || !FCurl->Load()) {
        FUnusable = "cannot load libcurl: " + FCurl->Library.Error();
        return;
    }
    // The destructor relies on this flag to clean up only what was started.
    FCurl->Started = FCurl->GlobalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!FCurl->Started)
        FUnusable = "cannot start libcurl";
}

Https::~Https()
{
    // Before the library is closed.
    if (FCurl->Started)
        FCurl->GlobalCleanup();
}

// Uses the same override entries that Pinned checks.
std::vector<Endpoint> Https::Resolve(const HttpsUrl &where, std::string &error)
{
    return net::Resolve(FSettings.Resolve, where.Host, where.Port, error);
}

// True when the host has any override entry, whatever its address; hosts are compared as exact
// strings.
bool Https::Pinned(const HttpsUrl &where) const
{
    for (const net::Override &entry : FSettings.Resolve) {
        if (entry.Host == where.Host)
            return true;
    }
    return false;
}

Response Https::Get(const std::string &url, const HttpsUrl &where, const std::vector<Endpoint> &addresses,
                    Milliseconds limit)
{
    Response response;
    // An unusable library makes every request a network failure carrying the load message, and
    // curl is never touched.
    if (!FUnusable.empty()) {
        response.Failed = Response::Failure::Network;
        response.Error = FUnusable;
        return response;
    }
    CurlApi &curl = *FCurl;
    CURL *handle = curl.Init();
    if (!handle) {
        response.Failed = Response::Failure::Network;
        response.Error = "cannot start a libcurl request";
        return response;
    }

    // Connect to the addresses checked by the caller and to no other: the
    // host's name stays in the request and the certificate check.
    const Pins pins = PinsFor(where, addresses);
    // An empty pin string leaves the list null, which, once set below, gives curl no entries for
    // that option.
    curl_slist *pinned = pins.Resolve.empty() ? nullptr : curl.SlistAppend(nullptr, pins.Resolve.c_str());
    curl_slist *connectTo = pins.ConnectTo.empty() ? nullptr : curl.SlistAppend(nullptr, pins.ConnectTo.c_str());
    curl_slist *headers = curl.SlistAppend(nullptr, "Accept: application/rdap+json, application/json");

    Received received;
    // Zero-filled so that an empty first byte means curl wrote no message.
    char error[CURL_ERROR_SIZE] = {};
    const std::string userAgent = std::string("varnoth-cli/") + VarnothVersion;
    // The CURLcode of each setopt is discarded.
    auto set = [&](CURLoption option, auto value) { curl.SetOpt(handle, option, value); };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    // A TotalTimeout of 10 s and a limit of 4 s give 4000 ms overall and a connect timeout of at
    // most 4000 ms, so connecting never outlasts the whole request.
    const Milliseconds total = std::min(FSettings.TotalTimeout, limit);
    set(CURLOPT_CONNECTTIMEOUT_MS, long(std::min(FSettings.ConnectTimeout, total).count()));
    set(CURLOPT_TIMEOUT_MS, long(total.count()));
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxBody));
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&received));
    set(CURLOPT_HEADERFUNCTION, &WriteHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&received));
    set(CURLOPT_ERRORBUFFER, error);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_RESOLVE, pinned);
    set(CURLOPT_CONNECT_TO, connectTo);
    if (!FSettings.CaFile.empty()) {
        // These certificates instead of the system's, not beside them.
        set(CURLOPT_CAINFO, FSettings.CaFile.c_str());
        set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }

    const CURLcode code = curl.EasyPerform(handle);
    // Curl's own error text is preferred; the generic text for the code is used only when the
    // buffer stayed empty. Ended gets the same two limits that were set above.
    response = Ended(code, received, error[0] ? error : curl.StrError(code), total,
                     std::min(FSettings.ConnectTimeout, total));
    AddTransferInfo(curl, handle, code, response);

    // The handle goes first because it refers to the lists until its cleanup; freeing a null list
    // does nothing.
    curl.Cleanup(handle);
    curl.SlistFree(pinned);
    curl.SlistFree(connectTo);
    curl.SlistFree(headers);
    return response;
}

} // namespace cli
