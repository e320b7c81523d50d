#include "cli/Rdap.h"

#include "cli/DataFiles.h"
#include "cli/Https.h"
#include "cli/Whois.h"
#include "core/Terminal.h"
#include "core/rdap/Bootstrap.h"
#include "core/rdap/Lookup.h"
#include "core/rdap/Query.h"
#include "core/rdap/Refresh.h"
#include "core/rdap/Store.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <optional>

namespace cli {

namespace {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

constexpr char Me[] = "varnoth-cli rdap";
// The server said the object does not exist, and nothing else failed.
constexpr int ExitNotFound = 3;
constexpr char BootstrapFolder[] = "rdap-bootstrap";
// The weekly check of IANA's files may hold up the first query this long.
constexpr Milliseconds RefreshLimit{10'000};

std::string Safe(std::string_view text)
{
    return EscapeControls(text, ControlsKept::None);
}

void Message(const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", Me, Safe(text).c_str());
}

std::string ShippedDir()
{
    const std::string dir = DataDir();
    return dir.empty() ? dir : dir + '/' + BootstrapFolder;
}

// Standard output: the summary's text as the server sent it to a pipe or a
// file; on a terminal, no control character at all.
class Output
{
public:
    // A new query: what it prints is set apart from the answers before.
    void NextQuery() { FOpen = false; }

    // A note before a query's answers, such as the IDNA form sent.
    void Note(const std::string &text)
    {
        Separate();
        FOpen = true;
        Write(OwnLine(text, FStyle));
    }

    // "% registry SERVER: QUERY" before each answer, a blank line between
    // answers.
    void Header(const std::string &heading)
    {
        Answer();
        Write(OwnLine(heading, FStyle));
    }

    // An answer that another command prints.
    void Answer()
    {
        if (!FOpen)
            Separate();
        FOpen = false;
        Flush();
    }

    void Line(const std::string &text)
    {
        Write(FTerminal ? EscapeControls(text, ControlsKept::None) : text);
        Write("\n");
    }

    // JSON on a terminal in ASCII only, so that it stays valid JSON and
    // cannot act on the terminal.
    void JsonLine(const Json &value)
    {
        Write(value.dump(-1, ' ', FTerminal, Json::error_handler_t::replace));
        Write("\n");
    }

    bool Flush()
    {
        if (FFailed)
            return false;
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return true;
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", Me, std::strerror(errno));
        FFailed = true;
        return false;
    }

    // Standard output could not be written: nothing more is worth asking.
    bool Failed() const { return FFailed; }

private:
    void Write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

    void Separate()
    {
        if (FStarted)
            Write("\n");
        FStarted = true;
    }

    const bool FTerminal = IsTerminal(stdout);
    const OwnLineStyle FStyle = OwnLineStyleFor(FTerminal, std::getenv("NO_COLOR"));
    bool FFailed = false;
    bool FStarted = false; // something was printed
    bool FOpen = false;    // a note was printed; its answer follows
};

// Where a query's server comes from.
struct ServerFound
{
    std::string Base; // empty: none, and Why says so
    Source Whose = Source::Server;
    bool PublicOnly = false; // from IANA's files: no internal address unless pinned
    std::string Why;
    bool AskWhois = false; // a domain without a server: WHOIS may answer it
};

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
    std::string upper = tag;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper == "ARIN" || upper == "RIPE" || upper == "APNIC" || upper == "LACNIC" || upper == "AFRINIC";
}

class Printer : public LookupHost
{
public:
    Printer(Output &out, bool json, std::string typed) : FOut(out), FJson(json), FTyped(std::move(typed)) {}

    void Replied(const Reply &reply) override
    {
        if (FJson) {
            FOut.JsonLine(Json{{"query", FTyped},
                               {"role", SourceName(reply.Whose)},
                               {"url", reply.Url},
                               {"status", reply.Status},
                               {"response", reply.Body}});
            return;
        }
        if (!reply.Digest)
            return;
        FOut.Header(Heading(reply.Whose, reply.Server, FName));
        for (const Field &field : Lines(*reply.Digest))
            FOut.Line(field.Key + ": " + field.Value);
    }

    void Message(const std::string &text) override
    {
        FOut.Flush();
        cli::Message(text);
    }

    std::string FName;

private:
    Output &FOut;
    bool FJson;
    std::string FTyped;
};

class Session
{
public:
    Session(const RdapOptions &options, Output &out) : FOptions(options), FOut(out) {}

    Outcome Run(const Query &query, const std::string &typed);
    bool UpdateBootstrap();
    // Whether a handle's tag names a registry; for the check of usage.
    bool KnownTag(const Query &query)
    {
        std::string error;
        if (const LoadedBootstrap *own = UserBootstrap(Registry::ObjectTags))
            if (FindTag(own->File, query.Tag).Kind != Found::None)
                return true;
        const LoadedBootstrap *tags = Bootstrap(Registry::ObjectTags, error);
        return tags && FindTag(tags->File, query.Tag).Kind != Found::None;
    }

private:
    Https &Client()
    {
        if (!FHttps) {
            HttpsSettings settings;
            if (FOptions.Timeout)
                settings.ConnectTimeout = settings.TotalTimeout = *FOptions.Timeout;
            settings.CaFile = FOptions.CaFile;
            settings.Resolve = FOptions.Resolve;
            FHttps = std::make_unique<Https>(settings);
        }
        return *FHttps;
    }

    const LoadedBootstrap *Bootstrap(Registry registry, std::string &error)
    {
        auto &slot = FBootstraps[int(registry)];
        if (!slot)
            slot = LoadBootstrap(registry, FOptions.BootstrapDir, ShippedDir(), CacheDir(), error);
        return slot ? &*slot : nullptr;
    }

    // The user's own file of the registry, read once; a broken one is named once.
    const LoadedBootstrap *UserBootstrap(Registry registry)
    {
        if (!FOptions.BootstrapDir.empty())
            return nullptr;
        auto &slot = FUserBootstraps[int(registry)];
        if (!FUserRead[int(registry)]) {
            FUserRead[int(registry)] = true;
            std::string error;
            slot = LoadUserBootstrap(registry, ConfigDir(), error);
            if (!slot && !error.empty())
                Message("your bootstrap file is not used: " + error);
        }
        return slot ? &*slot : nullptr;
    }

    Milliseconds QueryLimit() const
    {
        return FOptions.Timeout ? std::max(DefaultQueryTimeout, 2 * *FOptions.Timeout) : DefaultQueryTimeout;
    }

    void RefreshIfDue();
    ServerFound ServerFor(const Query &query);
    Outcome NoServer(const Query &query, const std::string &typed, const std::string &why);

    const RdapOptions &FOptions;
    Output &FOut;
    std::unique_ptr<Https> FHttps;
    std::optional<LoadedBootstrap> FBootstraps[std::size(AllRegistries)];
    std::optional<LoadedBootstrap> FUserBootstraps[std::size(AllRegistries)];
    bool FUserRead[std::size(AllRegistries)] = {};
    bool FRefreshTried = false;
};

// IANA's files are checked for news once a week, before the first query
// that needs them, within a short time; a failure is a note, not an error.
void Session::RefreshIfDue()
{
    if (FRefreshTried || !FOptions.Refresh || !FOptions.BootstrapDir.empty() || FOptions.UpdateBootstrap)
        return;
    FRefreshTried = true;
    const std::string cache = CacheDir();
    if (cache.empty() || !RefreshDue(cache, std::time(nullptr)))
        return;
    FetchRules rules;
    rules.PublicOnly = FOptions.BootstrapUrl == IanaBootstrapUrl;
    rules.Deadline = std::chrono::steady_clock::now() + RefreshLimit;
    const auto results = RefreshBootstrap(Client(), {FOptions.BootstrapUrl, ShippedDir(), cache}, rules);
    std::string failed;
    bool reached = true;
    for (const Downloaded &result : results) {
        if (result.Why.empty())
            continue;
        failed += std::string(failed.empty() ? "" : "; ") + FileName(result.Which) + ": " + result.Why;
        reached = reached && result.Why.rfind("published ", 0) == 0;
    }
    if (!failed.empty())
        Message("note: the RDAP bootstrap files were not all refreshed (" + failed + "); the copies in use are kept");
    std::string error;
    if (reached && !MarkChecked(cache, error))
        Message("note: " + error);
    for (auto &slot : FBootstraps)
        slot.reset();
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
    if (const LoadedBootstrap *own = UserBootstrap(registry)) {
        const Match match = Find(own->File, query);
        if (match.Kind == Found::Server) {
            found.Base = match.Url;
            return found;
        }
    }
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

Outcome Session::NoServer(const Query &query, const std::string &typed, const std::string &why)
{
    if (query.Kind != QueryKind::Domain || query.Help || !FOptions.Whois || FOptions.Json) {
        Message(typed + ": " + why);
        return Outcome::Failed;
    }
    Message(typed + ": " + why + "; asking WHOIS");
    std::vector<std::string> args;
    if (!FOptions.Follow)
        args.push_back("--no-follow");
    if (!FOptions.TimeoutText.empty())
        args.insert(args.end(), {"--timeout", FOptions.TimeoutText});
    for (const std::string &entry : FOptions.ResolveTexts)
        args.insert(args.end(), {"--resolve", entry});
    args.insert(args.end(), {"--", query.Name});
    FOut.Answer();
    if (Whois().Execute(args) == ExitOk)
        return Outcome::Answered;
    Message(typed + ": WHOIS gave no complete answer either");
    return Outcome::Failed;
}

Outcome Session::Run(const Query &query, const std::string &typed)
{
    FOut.NextQuery();
    if (query.Converted && !FOptions.Json)
        FOut.Note("% " + typed + " is sent in its IDNA form " + query.Name);

    const ServerFound server = ServerFor(query);
    if (server.Base.empty() && query.Kind != QueryKind::Url) {
        if (server.AskWhois)
            return NoServer(query, typed, server.Why);
        Message(typed + ": " + server.Why);
        return Outcome::Failed;
    }

    Printer printer(FOut, FOptions.Json, typed);
    printer.FName = query.Kind == QueryKind::Url ? typed : query.Name;
    LookupRules rules;
    rules.Follow = FOptions.Follow;
    rules.Limit = QueryLimit();
    rules.PublicOnly = server.PublicOnly;
    rules.Now = std::time(nullptr);
    const Outcome outcome = Lookup(Client(), query, server.Base, server.Whose, query.Name, rules, printer);
    return FOut.Flush() ? outcome : Outcome::Failed;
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
    for (auto &slot : FBootstraps)
        slot.reset();
    return FOut.Flush() && all;
}

int Usage(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\nvarnoth-cli rdap --help describes the options.\n", Me, Safe(message).c_str());
    return ExitUsage;
}

} // namespace

bool ParseRdapOptions(const std::vector<std::string> &args, RdapOptions &options, std::string &error)
{
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsDone || arg.empty() || arg[0] != '-' || arg == "-") {
            options.Queries.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "--no-follow" || arg == "--no-whois" || arg == "--json" || arg == "--update-bootstrap"
            || arg == "--no-bootstrap-refresh") {
            options.Follow = options.Follow && arg != "--no-follow";
            options.Whois = options.Whois && arg != "--no-whois";
            options.Json = options.Json || arg == "--json";
            options.UpdateBootstrap = options.UpdateBootstrap || arg == "--update-bootstrap";
            options.Refresh = options.Refresh && arg != "--no-bootstrap-refresh";
            continue;
        }
        // --name VALUE or --name=VALUE
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        static const char *const valued[] = {"--server", "--bootstrap", "--bootstrap-url", "--timeout",
                                             "--cacert", "--resolve", "--type"};
        bool known = false;
        for (const char *each : valued)
            known = known || name == each;
        if (!known) {
            error = "unknown option \"" + arg + "\"";
            return false;
        }
        std::string value;
        if (equals != arg.npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        std::string why;
        if (name == "--server" || name == "--bootstrap-url") {
            if (!ParseHttpsUrl(value, why)) {
                error = name + " \"" + value + "\" is " + why;
                return false;
            }
            (name == "--server" ? options.Server : options.BootstrapUrl) = value;
        } else if (name == "--bootstrap" || name == "--cacert") {
            if (value.empty()) {
                error = name + " needs a non-empty value";
                return false;
            }
            (name == "--bootstrap" ? options.BootstrapDir : options.CaFile) = value;
        } else if (name == "--type") {
            const auto type = ParseQueryType(value);
            if (!type) {
                error = "--type \"" + value + "\" is not domain, ip, autnum, entity, nameserver or help";
                return false;
            }
            options.Type = *type;
        } else if (name == "--timeout") {
            options.Timeout = ParseSeconds(value);
            if (!options.Timeout) {
                error = "--timeout \"" + value + "\" is not a number of seconds from 0.001 to 2147483";
                return false;
            }
            options.TimeoutText = value;
        } else {
            const auto entry = ParseResolve(value);
            if (!entry) {
                error = "--resolve \"" + value + "\" is not HOST:ADDRESS[:PORT]";
                return false;
            }
            for (const Override &known : options.Resolve) {
                if (known.Host == entry->Host) {
                    error = "--resolve names " + entry->Host + " twice";
                    return false;
                }
            }
            options.Resolve.push_back(*entry);
            options.ResolveTexts.push_back(value);
        }
    }
    if (options.Queries.empty() && options.Type == QueryType::Help && !options.Server.empty())
        options.Queries.push_back(options.Server); // the help of the server named
    if (options.Queries.empty() && !options.UpdateBootstrap) {
        error = "no query";
        return false;
    }
    return true;
}

const char *Rdap::Help() const
{
    return "Usage: varnoth-cli rdap [OPTIONS] QUERY...\n"
           "       varnoth-cli rdap --update-bootstrap [--bootstrap-url URL]\n"
           "\n"
           "Asks RDAP servers (HTTPS and JSON) about each QUERY in turn: a domain name\n"
           "(non-ASCII letters are sent in the IDNA ASCII form, xn--...), an IPv4 or IPv6\n"
           "address, an address prefix ADDRESS/LENGTH, or an AS number (AS64496).\n"
           "\n"
           "The server comes from IANA's bootstrap files: the longest matching ending of\n"
           "a domain, the longest matching prefix of an address, the range of an AS\n"
           "number; its first https:// URL is asked. A copy of the files ships with the\n"
           "program; --update-bootstrap fetches IANA's current ones into the cache, and a\n"
           "cached file is read when it is newer than the shipped one. A domain whose\n"
           "top-level domain has no RDAP server (or only an http:// one) is answered over\n"
           "WHOIS as varnoth-cli whois does, with a note on standard error.\n"
           "\n"
           "Redirects are followed up to 5 times, https:// only. For a domain, the\n"
           "registry's \"related\" link to the registrar's RDAP server is followed once,\n"
           "and both answers are shown, the registry's first. A redirect or link from a\n"
           "public address to a loopback, private, shared or link-local one is refused.\n"
           "\n"
           "Options:\n"
           "  --server URL          ask this RDAP base URL (https://) instead of the one\n"
           "                        the bootstrap files name\n"
           "  --no-follow           do not follow the registry's link to the registrar\n"
           "  --no-whois            no WHOIS for a domain without an RDAP server\n"
           "  --json                print each response as one line of JSON: {\"url\",\n"
           "                        \"status\", \"response\"} (no WHOIS then)\n"
           "  --timeout SECONDS     time-out to connect and for each whole request\n"
           "                        (10 and 30 by default; e.g. 5 or 0.5)\n"
           "  --cacert FILE         trust the CA certificates in FILE (PEM) instead of\n"
           "                        the system's; certificates are always checked\n"
           "  --resolve HOST:ADDRESS[:PORT]\n"
           "                        connect to ADDRESS (IPv4, or IPv6 in brackets), on\n"
           "                        PORT if given, whenever HOST is to be asked, instead\n"
           "                        of the resolver; may be given for several hosts\n"
           "  --bootstrap DIR       read the bootstrap files from DIR only\n"
           "  --update-bootstrap    download IANA's four bootstrap files into\n"
           "                        $XDG_CACHE_HOME/varnoth/rdap/ (~/.cache/...); each is\n"
           "                        checked and written whole, a failed one is kept\n"
           "  --bootstrap-url URL   download them from URL instead of\n"
           "                        https://data.iana.org/rdap/\n"
           "\n"
           "Output: for each answer a line \"% SERVER: QUERY\", then a summary, one\n"
           "\"Key: value\" per line: who holds the object, its abuse contact, its dates\n"
           "and state. Answers are separated by a blank line. To a terminal, control\n"
           "characters are shown as \\xNN; to a pipe or a file the text goes as sent.\n"
           "Answers larger than 4 MiB or nested deeper than 64 levels are refused.\n"
           "\n"
           "Exit status: 0 every query answered; 1 a query failed (no server, network,\n"
           "TLS, HTTP error, not an RDAP answer, a refused redirect or link, rate\n"
           "limited); 2 bad usage or output that cannot be written; 3 an object does\n"
           "not exist (HTTP 404) and nothing else failed.\n";
}

int Rdap::Execute(const std::vector<std::string> &args)
{
    RdapOptions options;
    std::string error;
    if (!ParseRdapOptions(args, options, error))
        return Usage(error);

    Output out;
    Session session(options, out);
    std::vector<Query> queries;
    for (const std::string &typed : options.Queries) {
        Query query = ParseQuery(typed, options.Type);
        if (query.Kind == QueryKind::BareNumber)
            return Usage("\"" + typed + "\" is a bare number; an AS number is written AS" + typed);
        if (query.Kind == QueryKind::Invalid)
            return Usage("the query \"" + typed + "\" " + query.Why);
        // A handle told by its form only must end in a registry's tag.
        if (query.Kind == QueryKind::Entity && options.Type != QueryType::Entity && options.Server.empty()
            && !session.KnownTag(query))
            return Usage("the query \"" + typed + "\" is a single label whose suffix \"" + query.Tag
                         + "\" is no registry's object tag: a domain is asked with its top-level domain "
                           "(example.com), a handle with --type entity and --server URL");
        queries.push_back(std::move(query));
    }

    Outcome result = Outcome::Answered;
    if (options.UpdateBootstrap && !session.UpdateBootstrap())
        result = Outcome::Failed;
    for (size_t i = 0; i < queries.size() && !out.Failed(); ++i)
        result = Worse(result, session.Run(queries[i], options.Queries[i]));
    if (out.Failed())
        return ExitUsage;
    return result == Outcome::Failed ? ExitPartial : result == Outcome::NotFound ? ExitNotFound : ExitOk;
}

void PrintBootstrapDates()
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
    std::printf("RDAP bootstrap (IANA): %s\n", Safe(line).c_str());
    // The user's own files, read before IANA's.
    std::string own;
    for (const Registry registry : AllRegistries) {
        std::string error;
        const auto loaded = LoadUserBootstrap(registry, ConfigDir(), error);
        if (!loaded && error.empty())
            continue;
        own += own.empty() ? "" : ", ";
        own += loaded ? loaded->Path + ' ' + loaded->File.Publication : std::string(FileName(registry)) + " unusable";
    }
    if (!own.empty())
        std::printf("RDAP bootstrap (yours): %s\n", Safe(own).c_str());
}

} // namespace cli
