#pragma once

#include "core/rdap/Bootstrap.h"
#include "core/rdap/Request.h"
#include "core/rdap/Store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::rdap {

// A downloaded bootstrap file as it may replace `inUse`, the copy read so far
// (shipped or cached): a bootstrap file of the registry, with an https://
// server, no server on an internal address, and published no earlier than
// `inUse`. Nothing, with the reason in `why`, otherwise.
std::optional<BootstrapFile> JudgeDownload(std::string_view body, Registry registry,
                                           const std::optional<LoadedBootstrap> &inUse, std::string &why);

// What became of one file of a refresh.
struct Downloaded
{
    Registry Which = Registry::Dns;
    std::string Url;         // where it was asked
    std::string Path;        // its place in the cache
    std::string Publication; // of the file stored
    std::string Why;         // empty when it was stored; else why the copy was kept
};

struct RefreshPlaces
{
    std::string BaseUrl;    // IANA's folder, or the user's --bootstrap-url
    std::string ShippedDir; // the copy that ships
    std::string CacheDir;   // where downloads go
};

// Downloads every bootstrap file from `places.BaseUrl` and stores each one
// that JudgeDownload takes, whole, in the cache; the others are kept.
std::vector<Downloaded> RefreshBootstrap(Transport &transport, const RefreshPlaces &places, const FetchRules &rules);

} // namespace varnoth::rdap
