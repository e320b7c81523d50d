/*
 * Downloads and checks RDAP bootstrap files before they are stored. RefreshBootstrap fetches each
 * registry's file from one base URL through Fetch. It loads the copy in use with LoadBootstrap and
 * passes both to JudgeDownload. JudgeDownload runs the cheap checks before the costly ones:
 * nesting depth, then parsing, then the server list, then publication order. Only a file it
 * returns is written with WriteWhole, so a refused or failed download leaves the cached copy as it
 * was and puts the reason in the result's Why.
 */
#include "core/rdap/Refresh.h"

#include "core/net/Internal.h"

namespace varnoth::rdap {

std::optional<BootstrapFile> JudgeDownload(std::string_view body, Registry registry,
                                           const std::optional<LoadedBootstrap> &inUse, std::string &why)
{
    // Depth is checked on the raw text first, so ParseBootstrap never recurses into a body nested
    // deeper than MaxDepth.
    if (!DepthWithin(body, MaxDepth)) {
        why = "nested deeper than " + std::to_string(MaxDepth) + " levels";
        return std::nullopt;
    }
    std::string error;
    auto file = ParseBootstrap(body, registry, error);
    if (!file) {
        why = "not a bootstrap file: " + error;
        return std::nullopt;
    }
    if (!HasHttpsServer(*file)) {
        why = "no https:// server in it";
        return std::nullopt;
    }
    // A file from the internet may not send queries into the user's network.
    for (const Service &service : file->Services) {
        for (const std::string &url : service.Urls) {
            std::string unused;
            // A URL that does not parse is skipped here rather than refusing the file.
            const auto where = ParseHttpsUrl(url, unused);
            if (!where)
                continue;
            // The host is parsed as written, not resolved. When it gives an endpoint, an internal
            // one refuses the whole file.
            const auto address = net::Endpoint::Parse(where->Host, where->Port);
            if (address && net::IsInternal(*address)) {
                why = "it lists a server on the internal address " + address->Text();
                return std::nullopt;
            }
        }
    }
    // A download published before the copy in use is refused, so a refresh cannot roll the table
    // back.
    if (inUse && PublishedAfter(inUse->File.Publication, file->Publication)) {
        why = "published " + file->Publication + ", before the copy in use (" + inUse->File.Publication + ", "
            + inUse->Path + ")";
        return std::nullopt;
    }
    return file;
}

std::vector<Downloaded> RefreshBootstrap(Transport &transport, const RefreshPlaces &places, const FetchRules &rules)
{
    std::vector<Downloaded> results;
    for (const Registry registry : AllRegistries) {
        Downloaded result;
        result.Which = registry;
        result.Url = places.BaseUrl;
        if (result.Url.empty() || result.Url.back() != '/')
            result.Url += '/';
        result.Url += FileName(registry);
        result.Path = places.CacheDir + '/' + FileName(registry);

        const Fetched fetched = Fetch(transport, result.Url, rules);
        const Response &response = fetched.Last;
        // The first failure found is kept: a refusal by Fetch, then a failed exchange, then any
        // status other than 200.
        if (!fetched.Refused.empty())
            result.Why = fetched.Refused;
        else if (response.Failed != Response::Failure::None)
            result.Why = response.Error;
        else if (response.Status != 200)
            result.Why = "HTTP " + std::to_string(response.Status);
        if (result.Why.empty()) {
            std::string error;
            // With onlyDir empty, the copy in use is the later of the shipped and cached files.
            // Its load error is ignored, so with no copy at all, any download that passes the
            // other checks is taken.
            const auto inUse = LoadBootstrap(registry, {}, places.ShippedDir, places.CacheDir, error);
            const auto file = JudgeDownload(response.Body, registry, inUse, result.Why);
            if (file && WriteWhole(result.Path, response.Body, result.Why))
                result.Publication = file->Publication;
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace varnoth::rdap
