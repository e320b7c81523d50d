#include "cli/Rdap.h"

#include "cli/DataFiles.h"
#include "cli/Https.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "cli/Whois.h"
#include "core/Terminal.h"
#include "core/net/Seconds.h"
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

constexpr char BootstrapFolder[] = "rdap-bootstrap";
// The weekly check of IANA's files may hold up the first query this long.
constexpr Milliseconds RefreshLimit{10'000};

std::string ShippedDir()
{
    const std::string dir = DataDir();
    return dir.empty() ? dir : dir + '/' + BootstrapFolder;
}

// Standard output in rdap's own form: the summary's text as the server sent
// it to a pipe or a file; on a terminal, no control character at all. What a
// query prints goes out at the end of each answer.
class RdapOutput
{
public:
    explicit RdapOutput(StandardOutput &out) : FOut(out) {}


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

    bool Flush() { return FOut.Flush(); }

    // Standard output could not be written: nothing more is worth asking.
    bool Failed() const { return FOut.Failed(); }

    StandardOutput &Stream() { return FOut; }

private:
    void Write(std::string_view bytes) { FOut.Append(bytes); }

    void Separate()
    {
        if (FStarted)
            Write("\n");
        FStarted = true;
    }

    StandardOutput &FOut;
    const bool FTerminal = IsTerminal(stdout);
    const OwnLineStyle FStyle = OwnLineStyleFor(FTerminal, std::getenv("NO_COLOR"));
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
    Printer(RdapOutput &out, const Reporter &reporter, bool json, std::string typed)
        : FOut(out), FReporter(reporter), FJson(json), FTyped(std::move(typed))
    {
    }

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

    // Messages quote servers' words and URLs: all of a message is escaped.
    void Message(const std::string &text) override
    {
        FOut.Flush();
        FReporter.Message(Escaped(text));
    }

    std::string FName;

private:
    RdapOutput &FOut;
    const Reporter &FReporter;
    bool FJson;
    std::string FTyped;
};

class Session
{
public:
    Session(const RdapOptions &options, RdapOutput &out, const Reporter &reporter)
        : FOptions(options), FOut(out), FReporter(reporter)
    {
    }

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

    // Messages quote servers' words and URLs: all of a message is escaped.
    void Message(const std::string &text) const { FReporter.Message(Escaped(text)); }

    const RdapOptions &FOptions;
    RdapOutput &FOut;
    const Reporter &FReporter;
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
    bool reached = true, allAlike = true;
    for (const Downloaded &result : results) {
        allAlike = allAlike && result.Why == results.front().Why;
        if (result.Why.empty())
            continue;
        failed += std::string(failed.empty() ? "" : "; ") + FileName(result.Which) + ": " + result.Why;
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
    WhoisRequest request;
    request.Follow = FOptions.Follow;
    if (FOptions.Timeout)
        request.Bounds = whois::Timeouts{*FOptions.Timeout, *FOptions.Timeout, *FOptions.Timeout};
    request.Resolve = FOptions.Resolve;
    request.Query = query.Name;
    FOut.Answer();
    // The chain's notes are whois's, as `varnoth-cli whois` gives them.
    const ExitStatus status = AskWhois(request, FOut.Stream(), Reporter(Whois().Name()));
    if (status == ExitOk)
        return Outcome::Answered;
    if (status == ExitUsage)
        return Outcome::Failed; // standard output failed: said already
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

    Printer printer(FOut, FReporter, FOptions.Json, typed);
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

} // namespace

namespace {

// Reads rdap's command line into its options; the usage error's message in
// `error` when it cannot.
bool ReadOptions(const ScannedLine &line, RdapOptions &options, std::string &error)
{
    for (const GivenOption &option : line.Options) {
        const std::string name = option.Spec->Name, &value = option.Value;
        std::string why;
        if (name == "--no-follow") {
            options.Follow = false;
        } else if (name == "--no-whois") {
            options.Whois = false;
        } else if (name == "--json") {
            options.Json = true;
        } else if (name == "--update-bootstrap") {
            options.UpdateBootstrap = true;
        } else if (name == "--no-bootstrap-refresh") {
            options.Refresh = false;
        } else if (name == "--type") {
            const auto type = ParseQueryType(value);
            if (!type) {
                error = "--type " + Quoted(value) + " is not domain, ip, autnum, entity, nameserver or help";
                return false;
            }
            options.Type = *type;
        } else if (name == "--server" || name == "--bootstrap-url") {
            if (!ParseHttpsUrl(value, why)) {
                error = name + " " + Quoted(value) + " is " + Escaped(why);
                return false;
            }
            (name == "--server" ? options.Server : options.BootstrapUrl) = value;
        } else if (name == "--bootstrap" || name == "--cacert") {
            if (value.empty()) {
                error = name + " needs a non-empty value";
                return false;
            }
            (name == "--bootstrap" ? options.BootstrapDir : options.CaFile) = value;
        } else if (name == "--timeout") {
            options.Timeout = net::ParseSeconds(value);
            if (!options.Timeout) {
                error = "--timeout " + Quoted(value) + " is not a number of seconds from 0.001 to 2147483";
                return false;
            }
        } else if (name == "--resolve") {
            const auto entry = net::ParseResolve(value);
            if (!entry) {
                error = "--resolve " + Quoted(value) + " is not HOST:ADDRESS[:PORT]";
                return false;
            }
            for (const net::Override &known : options.Resolve) {
                if (known.Host == entry->Host) {
                    error = "--resolve names " + Escaped(entry->Host) + " twice";
                    return false;
                }
            }
            options.Resolve.push_back(*entry);
        }
    }
    options.Queries = line.Operands;
    if (options.Queries.empty() && options.Type == QueryType::Help && !options.Server.empty())
        options.Queries.push_back(options.Server); // the help of the server named
    if (options.Queries.empty() && !options.UpdateBootstrap) {
        error = "no query";
        return false;
    }
    return true;
}

} // namespace

const std::vector<OptionSpec> &Rdap::Options() const
{
    static const std::vector<OptionSpec> options{
        {"--server", 0, "URL",
         "  --server URL          ask this RDAP base URL (https://) instead of the one\n"
         "                        the bootstrap files name\n"},
        {"--type", 0, "TYPE",
         "  --type TYPE           take each QUERY as TYPE: domain, ip, autnum, entity,\n"
         "                        nameserver, or help (the help of QUERY's server)\n"},
        {"--no-follow", 0, nullptr,
         "  --no-follow           do not follow the registry's link to the registrar,\n"
         "                        nor a WHOIS referral\n"},
        {"--no-whois", 0, nullptr, "  --no-whois            no WHOIS for a domain without an RDAP server\n"},
        {"--json", 0, nullptr,
         "  --json                print each response as one line of JSON: {\"query\",\n"
         "                        \"role\", \"url\", \"status\", \"response\"} (no WHOIS then)\n"},
        {"--timeout", 0, "SECONDS",
         "  --timeout SECONDS     time-out to connect and for each whole request\n"
         "                        (10 and 30 by default; e.g. 5 or 0.5); one query\n"
         "                        ends within 60 s, or twice SECONDS if longer\n"},
        {"--cacert", 0, "FILE",
         "  --cacert FILE         trust the CA certificates in FILE (PEM) instead of\n"
         "                        the system's; certificates are always checked\n"},
        {"--resolve", 0, "HOST:ADDRESS[:PORT]",
         "  --resolve HOST:ADDRESS[:PORT]\n"
         "                        connect to ADDRESS (IPv4, or IPv6 in brackets), on\n"
         "                        PORT if given, whenever HOST is to be asked, instead\n"
         "                        of the resolver; may be given for several hosts\n"},
        {"--bootstrap", 0, "DIR",
         "  --bootstrap DIR       read the bootstrap files from DIR only (neither\n"
         "                        yours nor IANA's, and no refresh)\n"},
        {"--update-bootstrap", 0, nullptr,
         "  --update-bootstrap    download IANA's five bootstrap files into\n"
         "                        $XDG_CACHE_HOME/varnoth/rdap/ (~/.cache/...); each is\n"
         "                        checked and written whole; a failed one, or one\n"
         "                        older than the copy in use, is kept\n"},
        {"--bootstrap-url", 0, "URL",
         "  --bootstrap-url URL   download them from URL instead of\n"
         "                        https://data.iana.org/rdap/\n"},
        {"--no-bootstrap-refresh", 0, nullptr,
         "  --no-bootstrap-refresh\n"
         "                        do not check IANA's files for news before a query\n"},
    };
    return options;
}

std::string Rdap::Help() const
{
    return std::string("Usage: varnoth-cli rdap [OPTIONS] QUERY...\n"
           "       varnoth-cli rdap --update-bootstrap [--bootstrap-url URL]\n"
           "\n"
           "Asks RDAP servers (HTTPS and JSON) about each QUERY in turn: a domain name\n"
           "(non-ASCII letters are sent in the IDNA ASCII form, xn--...), an IPv4 or IPv6\n"
           "address, an address prefix ADDRESS/LENGTH, an AS number (AS64496), a handle\n"
           "ending in a registry's object tag (OPS4-RIPE), or a whole https:// RDAP URL,\n"
           "fetched as given. --type says what QUERY is where its form does not. A\n"
           "single label, \"-\" and a leading hyphen are refused.\n"
           "\n"
           "The server comes from your own bootstrap files, if any, in\n"
           "$XDG_CONFIG_HOME/varnoth/rdap/ (dns.json, asn.json, ipv4.json, ipv6.json,\n"
           "object-tags.json, in IANA's form), then from IANA's: the longest matching\n"
           "ending of a domain, the longest matching prefix of an address, the range of\n"
           "an AS number, a handle's tag; its first https:// URL is asked. A copy of\n"
           "IANA's files ships with the program; before the first query that needs them\n"
           "they are checked for news once a week (10 s at most, a failure is a note),\n"
           "into the cache; a cached file is read when it is newer than the shipped one.\n"
           "A domain whose top-level domain has no RDAP server (or only an http:// one)\n"
           "is answered over WHOIS as varnoth-cli whois does, with a note on standard\n"
           "error.\n"
           "\n"
           "Redirects are followed up to 5 times, https:// only. For a domain, the\n"
           "registry's \"related\" link to the registrar's RDAP server is followed once,\n"
           "and both answers are shown, the registry's first. A redirect or link from a\n"
           "public address to a loopback, private, shared or link-local one is refused,\n"
           "as is a server of IANA's files on such an address unless --resolve names it.\n"
           "\n"
           "Options:\n")
        + OptionsHelp(Options())
        + "\n"
          "Output: for each answer a line \"% WHOSE SERVER: QUERY\" (WHOSE: registry,\n"
          "registrar, regional registry, or server for one you named), then a summary,\n"
          "one \"Key: value\" per line: who holds the object, what is redacted, every\n"
          "abuse contact, its dates and state. Answers are separated by a blank line.\n"
          "To a terminal, control characters are shown as \\xNN; to a pipe or a file\n"
          "the text goes as sent.\n"
          "Answers larger than 4 MiB or nested deeper than 64 levels are refused.\n"
          "\n"
        + ExitStatusHelp({{ExitOk, "every query answered"},
                          {ExitPartial, "a query failed (no server, network, TLS, HTTP error, not an RDAP answer, a "
                                        "refused redirect or link, rate limited)"},
                          {ExitUsage, "bad usage or output that cannot be written"},
                          {ExitNotFound, "the first server asked for an object said it does not exist (HTTP "
                                         "404) and nothing else failed; a registrar's 404 after the registry's "
                                         "answer is a note"}});
}

int Rdap::Execute(const std::vector<std::string> &args)
{
    const Reporter reporter(Name());
    std::string error;
    const std::optional<ScannedLine> line = ScanOptions(Options(), args, error);
    RdapOptions options;
    if (!line || !ReadOptions(*line, options, error))
        return reporter.Usage(error);

    StandardOutput stream(reporter, 1 << 16);
    RdapOutput out(stream);
    Session session(options, out, reporter);
    std::vector<Query> queries;
    for (const std::string &typed : options.Queries) {
        Query query = ParseQuery(typed, options.Type);
        if (query.Kind == QueryKind::BareNumber)
            return reporter.Usage(Quoted(typed) + " is a bare number; an AS number is written AS" + Escaped(typed));
        if (query.Kind == QueryKind::Invalid)
            return reporter.Usage("the query " + Quoted(typed) + " " + Escaped(query.Why));
        // A handle told by its form only must end in a registry's tag.
        if (query.Kind == QueryKind::Entity && options.Type != QueryType::Entity && options.Server.empty()
            && !session.KnownTag(query))
            return reporter.Usage("the query " + Quoted(typed) + " is a single label whose suffix " + Quoted(query.Tag)
                                  + " is no registry's object tag: a domain is asked with its top-level domain "
                                    "(example.com), a handle with --type entity and --server URL");
        queries.push_back(std::move(query));
    }

    Outcome result = Outcome::Answered;
    if (options.UpdateBootstrap && !session.UpdateBootstrap())
        result = Outcome::Failed;
    for (size_t i = 0; i < queries.size() && !out.Failed(); ++i)
        result = Worse(result, session.Run(queries[i], options.Queries[i]));
    if (!out.Flush())
        return ExitUsage;
    return result == Outcome::Failed ? ExitPartial : result == Outcome::NotFound ? ExitNotFound : ExitOk;
}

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
        if (!loaded && error.empty())
            continue;
        own += own.empty() ? "" : ", ";
        own += loaded ? loaded->Path + ' ' + loaded->File.Publication : std::string(FileName(registry)) + " unusable";
    }
    return "RDAP bootstrap (IANA): " + Escaped(line) + "\n"
        + (own.empty() ? std::string() : "RDAP bootstrap (yours): " + Escaped(own) + "\n");
}

} // namespace cli
