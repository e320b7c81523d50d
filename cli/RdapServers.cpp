/*
 * Finds the RDAP server for a query and keeps IANA's bootstrap files current. ServerFor uses
 * --server first, then the user's own bootstrap files, then the loaded bootstrap. Before that last
 * step, RefreshIfDue may refresh the cached copies, at most once per session. The result holds a
 * base URL, or a reason and whether a domain should fall back to WHOIS. UpdateBootstrap downloads
 * on demand; both refresh paths mark the cache checked only when every failure begins with
 * "published ", then drop the loaded files so that they are read again.
 */
#include "cli/RdapServers.h"

#include "cli/DataFiles.h"
#include "cli/RdapSession.h"
#include "core/rdap/Refresh.h"

#include <cctype>
#include <chrono>
#include <ctime>

namespace cli::rdapcmd {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

constexpr char BootstrapFolder[] = "rdap-bootstrap";
// The weekly check of IANA's files may hold up the first query this long.
constexpr Milliseconds RefreshLimit{10'000};

std::string ShippedDir()
{
    const std::string dir = DataDir();
    // With no data folder, the result is empty rather than a bare folder name.
    return dir.empty() ? dir : dir + '/' + BootstrapFolder;
}

namespace {

Registry RegistryOf(const Query &query)
{
    switch (query.Kind) {
    case QueryKind::Domain:
    case QueryKind::Nameserver:
        return Registry::Dns;
    case QueryKind::Asn:
        return Registry::Asn;
    case QueryKind::Entity:
        return Registry::ObjectTags;
    default:
        // Every remaining kind is an address query, whose Ipv4 flag picks the registry.
        return query.Ipv4 ? Registry::Ipv4 : Registry::Ipv6;
    }
}

Match Find(const BootstrapFile &file, const Query &query)
{
    switch (RegistryOf(query)) {
    case Registry::Dns:
        return FindDomain(file, query.Name);
    case Registry::Asn:
        return FindAsn(file, query.Asn);
    case Registry::ObjectTags:
        return FindTag(file, query.Tag);
    default:
        return FindAddress(file, query.Ipv4, query.Address, query.Length);
    }
}

// The regional registries' object tags; other tags are a registry's.
bool RegionalTag(const std::string &tag)
{
    // The comparison ignores case, so "ripe" counts as regional.
    std::string upper = tag;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "ARIN" || upper == "RIPE" || upper == "APNIC" || upper == "LACNIC" || upper == "AFRINIC";
}

} // namespace

void Session::RefreshIfDue()
{
    // The refresh is skipped when it is turned off, when the user's --bootstrap folder is the only
    // one read, or when --update-bootstrap downloads anyway.
    if (FRefreshTried || !FOptions.Refresh || !FOptions.BootstrapDir.empty() || FOptions.UpdateBootstrap)
        return;
    FRefreshTried = true;
    const std::string cache = CacheDir();
    if (cache.empty() || !RefreshDue(cache, std::time(nullptr)))
        return;
    FetchRules rules;
    // Only IANA's own URL must stay public; a --bootstrap-url given by the user may point inside a
    // network.
    rules.PublicOnly = FOptions.BootstrapUrl == IanaBootstrapUrl;
    // The deadline bounds how long the first query that needs a server is held up by the check.
    rules.Deadline = std::chrono::steady_clock::now() + RefreshLimit;
    const auto results = RefreshBootstrap(Client(), {FOptions.BootstrapUrl, ShippedDir(), cache}, rules);
    std::string failed;
    bool reached = true, allAlike = true;
    for (const Downloaded &result : results) {
        // Empty reasons take part in the comparison too, so a mix of successes and failures lists
        // each failure separately.
        allAlike = allAlike && result.Why == results.front().Why;
        if (result.Why.empty())
            continue;
        failed += std::string(failed.empty() ? "" : "; ") + FileName(result.Which) + ": " + result.Why;
        // If any failure does not begin with "published ", MarkChecked is skipped and the check
        // stays due.
        reached = reached && result.Why.rfind("published ", 0) == 0;
    }
    // One reason for all (no network, say) is said once.
    if (!failed.empty() && allAlike)
        Message("note: the RDAP bootstrap files were not refreshed (" + results.front().Why
                + "); the copies in use are kept");
    else if (!failed.empty())
        Message("note: the RDAP bootstrap files were not all refreshed (" + failed + "); the copies in use are kept");
    std::string error;
    if (reached && !MarkChecked(cache, error))
        Message("note: " + error);
    // Files loaded earlier are dropped so the next lookup reads the refreshed copies.
    ForgetBootstraps();
}

ServerFound Session::ServerFor(const Query &query)
{
    ServerFound found;
    if (!FOptions.Server.empty()) {
        found.Base = FOptions.Server;
        return found;
    }
    if (query.Kind == QueryKind::Url)
        return found; // the URL is the server
    const Registry registry = RegistryOf(query);
    const Source whose = registry == Registry::Dns          ? Source::Registry
                       : registry == Registry::ObjectTags ? (RegionalTag(query.Tag) ? Source::RegionalRegistry
                                                                                      : Source::Registry)
                                                          : Source::RegionalRegistry;
    found.Whose = whose;
    // Only a secure server from the user's files is used here; an http-only entry or no entry
    // falls through to IANA's files.
    if (const LoadedBootstrap *own = UserBootstrap(registry)) {
        const Match match = Find(own->File, query);
        if (match.Kind == Found::Server) {
            found.Base = match.Url;
            return found;
        }
    }
    // A handle without an object tag cannot be looked up in IANA's files, so this case ends before
    // any refresh.
    if (query.Kind == QueryKind::Entity && query.Tag.empty()) {
        found.Why = "no RDAP server is known for the handle " + query.Name
            + ", which has no object tag; name one with --server";
        return found;
    }
    RefreshIfDue();
    std::string error;
    const LoadedBootstrap *bootstrap = Bootstrap(registry, error);
    if (!bootstrap) {
        found.Why = "no usable bootstrap file: " + error;
        return found;
    }
    const Match match = Find(bootstrap->File, query);
    const std::string dated = " (bootstrap of " + bootstrap->File.Publication + ")";
    const bool domain = query.Kind == QueryKind::Domain;
    // WHOIS is asked only for domains, and only when no https server is listed.
    found.AskWhois = domain && match.Kind != Found::Server;
    if (match.Kind == Found::None) {
        const std::string what = registry == Registry::Dns ? "." + query.Name.substr(query.Name.rfind('.') + 1)
                               : registry == Registry::ObjectTags ? "the object tag " + query.Tag
                                                                  : query.Name;
        found.Why = "no RDAP server for " + what + dated;
    } else if (match.Kind == Found::HttpOnly) {
        found.Why = std::string("no secure RDAP server for ") + (registry == Registry::Dns ? "." : "") + match.Key
            + ": only http:// is listed" + dated;
    } else {
        found.Base = match.Url;
        // A server from the user's --bootstrap folder is the user's choice.
        found.PublicOnly = FOptions.BootstrapDir.empty();
    }
    return found;
}

bool Session::UpdateBootstrap()
{
    const std::string dir = CacheDir();
    if (dir.empty()) {
        Message("--update-bootstrap: no cache folder (neither XDG_CACHE_HOME nor HOME is set)");
        return false;
    }
    FetchRules rules;
    rules.PublicOnly = FOptions.BootstrapUrl == IanaBootstrapUrl;
    // There is no deadline here, unlike the automatic refresh.
    const auto results = RefreshBootstrap(Client(), {FOptions.BootstrapUrl, ShippedDir(), dir}, rules);
    bool all = true, reached = true;
    for (const Downloaded &result : results) {
        if (!result.Why.empty()) {
            Message("--update-bootstrap: " + result.Url + ": " + result.Why + "; " + result.Path
                    + " is kept as it was");
            all = false;
            reached = reached && result.Why.rfind("published ", 0) == 0;
            continue;
        }
        FOut.Line(std::string(FileName(result.Which)) + " " + result.Publication + ": " + result.Path);
    }
    std::string error;
    if (reached && !MarkChecked(dir, error))
        Message("--update-bootstrap: " + error);
    ForgetBootstraps();
    // It returns false if any file failed or the output could not be written.
    return FOut.Flush() && all;
}

} // namespace cli::rdapcmd

namespace cli {

using namespace varnoth::rdap;
using rdapcmd::ShippedDir;

std::string BootstrapDates()
{
    const std::string cache = CacheDir();
    std::string line;
    for (const Registry registry : AllRegistries) {
        std::string error;
        const auto loaded = LoadBootstrap(registry, {}, ShippedDir(), cache, error);
        line += line.empty() ? "" : ", ";
        line += FileName(registry);
        line += ' ';
        if (!loaded)
            line += "missing";
        else
            line += loaded->File.Publication + (!cache.empty() && loaded->Path.rfind(cache, 0) == 0 ? " (cached)" : "");
    }
    // The user's own files, read before IANA's.
    std::string own;
    for (const Registry registry : AllRegistries) {
        std::string error;
        const auto loaded = LoadUserBootstrap(registry, ConfigDir(), error);
        // A missing user file with no error is left out; one with an error is reported as
        // unusable.
        if (!loaded && error.empty())
            continue;
        own += own.empty() ? "" : ", ";
        own += loaded ? loaded->Path + ' ' + loaded->File.Publication : std::string(FileName(registry)) + " unusable";
    }
    return "RDAP bootstrap (IANA): " + Escaped(line) + "\n"
        + (own.empty() ? std::string() : "RDAP bootstrap (yours): " + Escaped(own) + "\n");
}

} // namespace cli
