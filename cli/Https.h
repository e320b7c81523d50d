#pragma once

#include "core/net/Resolve.h"
#include "core/rdap/Request.h"
#include "core/SharedLibrary.h"

#include <memory>
#include <string>
#include <vector>

namespace cli {

struct CurlApi;

// The headers of one response, all lines together; real ones are a few KiB.
inline constexpr size_t MaxHeaders = 64 * 1024;

struct HttpsSettings
{
    varnoth::rdap::Milliseconds ConnectTimeout = varnoth::rdap::DefaultConnectTimeout;
    varnoth::rdap::Milliseconds TotalTimeout = varnoth::rdap::DefaultTotalTimeout;
    std::string CaFile; // empty: the system's CA store
    std::vector<varnoth::net::Override> Resolve;
};

// The HTTPS client of varnoth-cli rdap: libcurl, loaded on first use, https
// only, bodies capped at MaxBody, every request bounded in time.
class Https : public varnoth::rdap::Transport
{
public:
    explicit Https(HttpsSettings settings);
    ~Https() override;

    // Empty when libcurl is usable, else why not.
    const std::string &Unusable() const { return FUnusable; }

    std::vector<varnoth::net::Endpoint> Resolve(const varnoth::rdap::HttpsUrl &where, std::string &error) override;
    varnoth::rdap::Response Get(const std::string &url, const varnoth::rdap::HttpsUrl &where,
                                const std::vector<varnoth::net::Endpoint> &addresses,
                                varnoth::rdap::Milliseconds limit) override;
    bool Pinned(const varnoth::rdap::HttpsUrl &where) const override;

private:
    HttpsSettings FSettings;
    std::unique_ptr<CurlApi> FCurl;
    std::string FUnusable;
};

} // namespace cli
