#pragma once

#include "cli/Https.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// Many HTTPS requests at once over libcurl's multi interface: connections
// kept open and reused between requests to the same host (HTTP/2 where the
// server offers it), at most MaxConnections open in all. Redirects are not
// followed; the caller decides each step.
class HttpsMulti
{
public:
    static constexpr long MaxConnections = 8;

    explicit HttpsMulti(HttpsSettings settings);
    ~HttpsMulti();
    HttpsMulti(const HttpsMulti &) = delete;
    HttpsMulti &operator=(const HttpsMulti &) = delete;

    // Empty when libcurl is usable, else why not.
    const std::string &Unusable() const { return FUnusable; }

    // The addresses for the URL's host: --resolve's, a numeric host, or the
    // resolver's.
    std::vector<varnoth::net::Endpoint> Resolve(const varnoth::rdap::HttpsUrl &where, std::string &error);

    // Starts a GET of `url` to one of `addresses`; `id` names it in Finished.
    void Start(uint64_t id, const std::string &url, const varnoth::rdap::HttpsUrl &where,
               const std::vector<varnoth::net::Endpoint> &addresses);

    struct Done
    {
        uint64_t Id;
        varnoth::rdap::Response Answer;
    };
    // Waits up to `wait` for transfers to move, and returns those that ended.
    std::vector<Done> Run(std::chrono::milliseconds wait);

    size_t Running() const { return FTransfers.size(); }
    // Connections opened so far (each a TLS handshake).
    long Connections() const { return FConnections; }

    struct Transfer;

private:
    HttpsSettings FSettings;
    std::unique_ptr<CurlApi> FCurl;
    std::string FUnusable;
    void *FMulti = nullptr;
    std::vector<std::unique_ptr<Transfer>> FTransfers;
    long FConnections = 0;
};

} // namespace cli
