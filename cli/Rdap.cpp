#include "cli/Rdap.h"

#include "cli/DataFiles.h"
#include "cli/Https.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "cli/Whois.h"
#include "core/Terminal.h"
#include "core/net/Seconds.h"
#include "core/rdap/Bootstrap.h"
#include "core/rdap/Query.h"
#include "core/rdap/Store.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace cli {

namespace {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

constexpr char BootstrapFolder[] = "rdap-bootstrap";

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

    // "% SERVER: QUERY" before each answer, a blank line between answers.
    void Header(const std::string &server, const std::string &query)
    {
        Answer();
        Write(OwnLine("% " + server + ": " + query, FStyle));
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

enum class Result { Answered, NotFound, Failed };

Result Worse(Result a, Result b)
{
    return a == Result::Failed || b == Result::Failed ? Result::Failed
         : a == Result::NotFound || b == Result::NotFound ? Result::NotFound
                                                            : Result::Answered;
}

// One answered object, for the link that may follow it.
struct Answer
{
    Result Outcome = Result::Failed;
    Json Object;
    std::optional<net::Endpoint> Peer;
    std::string Url;
};

class Session
{
public:
    Session(const RdapOptions &options, RdapOutput &out, const Reporter &reporter)
        : FOptions(options), FOut(out), FReporter(reporter)
    {
    }

    Result Run(const Query &query, const std::string &typed);
    bool UpdateBootstrap();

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

    Answer Ask(const std::string &url, const std::optional<net::Endpoint> &namedBy, const std::string &query);
    Result NoServer(const Query &query, const std::string &typed, const std::string &why);

    // Messages quote servers' words and URLs: all of a message is escaped.
    void Message(const std::string &text) const { FReporter.Message(Escaped(text)); }

    const RdapOptions &FOptions;
    RdapOutput &FOut;
    const Reporter &FReporter;
    std::unique_ptr<Https> FHttps;
    std::optional<LoadedBootstrap> FBootstraps[4];
};

Answer Session::Ask(const std::string &url, const std::optional<net::Endpoint> &namedBy, const std::string &query)
{
    Answer answer;
    answer.Url = url;
    const Fetched fetched = Fetch(Client(), url, namedBy);
    const std::string where = query + ": " + (fetched.Server.empty() ? url : fetched.Server) + ": ";
    if (!fetched.Refused.empty()) {
        Message(where + fetched.Refused);
        return answer;
    }
    const Response &response = fetched.Last;
    if (response.Failed != Response::Failure::None) {
        Message(where + response.Error);
        return answer;
    }
    answer.Url = fetched.Url;
    answer.Peer = response.Peer;

    // The body, checked before it is parsed.
    Json body;
    bool parsed = false;
    if (!response.Body.empty()) {
        const std::string text = ReplaceInvalidUtf8(response.Body);
        if (!DepthWithin(text, MaxDepth)) {
            Message(where + "the answer nests deeper than " + std::to_string(MaxDepth) + " levels");
            return answer;
        }
        body = Json::parse(text, nullptr, false);
        parsed = !body.is_discarded();
    }
    // An RDAP object, or a server's error object; never a 200 that is neither.
    if (FOptions.Json && parsed && body.is_object() && (IsRdapObject(body) || response.Status >= 300))
        FOut.JsonLine(Json{{"url", fetched.Url}, {"status", response.Status}, {"response", body}});

    const std::string said = parsed ? ErrorText(body) : std::string();
    const std::string status = "HTTP " + std::to_string(response.Status) + (said.empty() ? "" : ": " + said);
    if (response.Status == 404) {
        Message(where + "no such object (" + status + ")");
        answer.Outcome = Result::NotFound;
        return answer;
    }
    if (response.Status == 429) {
        Message(where + "rate limited (" + status + "); "
                + (response.RetryAfter.empty() ? "no Retry-After given" : "Retry-After: " + response.RetryAfter));
        return answer;
    }
    if (response.Status < 200 || response.Status > 299) {
        Message(where + status);
        return answer;
    }
    if (!parsed || !IsRdapObject(body)) {
        Message(where + "the answer is not an RDAP response ("
                + (response.Body.empty() ? "empty" : parsed ? "no objectClassName" : "not JSON") + ")");
        return answer;
    }
    if (!FOptions.Json) {
        FOut.Header(fetched.Server, query);
        for (const Field &field : Summarize(body))
            FOut.Line(field.Key + ": " + field.Value);
    }
    answer.Outcome = FOut.Flush() ? Result::Answered : Result::Failed;
    answer.Object = std::move(body);
    return answer;
}

Result Session::NoServer(const Query &query, const std::string &typed, const std::string &why)
{
    if (query.Kind != QueryKind::Domain || !FOptions.Whois || FOptions.Json) {
        Message(typed + ": " + why);
        return Result::Failed;
    }
    Message(typed + ": " + why + "; asking WHOIS");
    WhoisRequest request;
    if (FOptions.Timeout)
        request.Bounds = whois::Timeouts{*FOptions.Timeout, *FOptions.Timeout, *FOptions.Timeout};
    request.Resolve = FOptions.Resolve;
    request.Query = query.Name;
    FOut.Answer();
    // The chain's notes are whois's, as `varnoth-cli whois` gives them.
    return AskWhois(request, FOut.Stream(), Reporter(Whois().Name())) == ExitOk ? Result::Answered : Result::Failed;
}

Result Session::Run(const Query &query, const std::string &typed)
{
    FOut.NextQuery();
    if (query.Converted && !FOptions.Json)
        FOut.Note("% " + typed + " is sent in its IDNA form " + query.Name);

    std::string base = FOptions.Server;
    if (base.empty()) {
        const Registry registry = query.Kind == QueryKind::Domain ? Registry::Dns
                                : query.Kind == QueryKind::Asn    ? Registry::Asn
                                : query.Ipv4                      ? Registry::Ipv4
                                                                  : Registry::Ipv6;
        std::string error;
        const LoadedBootstrap *bootstrap = Bootstrap(registry, error);
        if (!bootstrap) {
            Message(typed + ": no usable bootstrap file: " + error);
            return Result::Failed;
        }
        const Match match = query.Kind == QueryKind::Domain ? FindDomain(bootstrap->File, query.Name)
                          : query.Kind == QueryKind::Asn
                              ? FindAsn(bootstrap->File, query.Asn)
                              : FindAddress(bootstrap->File, query.Ipv4, query.Address, query.Length);
        const std::string dated = " (bootstrap of " + bootstrap->File.Publication + ")";
        if (match.Kind == Found::None) {
            const std::string what = query.Kind == QueryKind::Domain
                ? "." + query.Name.substr(query.Name.rfind('.') + 1)
                : query.Name;
            return NoServer(query, typed, "no RDAP server for " + what + dated);
        }
        if (match.Kind == Found::HttpOnly)
            return NoServer(query, typed,
                            std::string("no secure RDAP server for ") + (query.Kind == QueryKind::Domain ? "." : "") + match.Key
                                + ": only http:// is listed" + dated);
        base = match.Url;
    }

    const Answer registry = Ask(RequestUrl(base, query), std::nullopt, query.Name);
    if (registry.Outcome != Result::Answered || query.Kind != QueryKind::Domain || !FOptions.Follow)
        return registry.Outcome;
    const auto link = RelatedLink(registry.Object);
    if (!link || *link == registry.Url)
        return Result::Answered;
    // From a link on a public address, private ones are refused: Fetch needs
    // the address that gave it, and one is known after any answer.
    const Answer registrar = Ask(*link, registry.Peer, query.Name);
    return Worse(Result::Answered, registrar.Outcome);
}

bool Session::UpdateBootstrap()
{
    const std::string dir = CacheDir();
    if (dir.empty()) {
        Message("--update-bootstrap: no cache folder (neither XDG_CACHE_HOME nor HOME is set)");
        return false;
    }
    bool all = true;
    for (const Registry registry : AllRegistries) {
        const std::string name = FileName(registry);
        std::string url = FOptions.BootstrapUrl;
        if (url.back() != '/')
            url += '/';
        url += name;
        const std::string path = dir + '/' + name;
        const Fetched fetched = Fetch(Client(), url, std::nullopt);
        const Response &response = fetched.Last;
        std::string why;
        if (!fetched.Refused.empty())
            why = fetched.Refused;
        else if (response.Failed != Response::Failure::None)
            why = response.Error;
        else if (response.Status != 200)
            why = "HTTP " + std::to_string(response.Status);
        else if (!DepthWithin(response.Body, MaxDepth))
            why = "nested deeper than " + std::to_string(MaxDepth) + " levels";
        std::optional<BootstrapFile> file;
        if (why.empty()) {
            std::string error;
            file = ParseBootstrap(response.Body, registry, error);
            if (!file)
                why = "not a bootstrap file: " + error;
        }
        std::string error;
        if (why.empty() && !WriteWhole(path, response.Body, error))
            why = error;
        if (!why.empty()) {
            Message("--update-bootstrap: " + fetched.Url + ": " + why + "; " + path + " is kept as it was");
            all = false;
            continue;
        }
        FOut.Line(name + " " + file->Publication + ": " + path);
    }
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
        {"--no-follow", 0, nullptr, "  --no-follow           do not follow the registry's link to the registrar\n"},
        {"--no-whois", 0, nullptr, "  --no-whois            no WHOIS for a domain without an RDAP server\n"},
        {"--json", 0, nullptr,
         "  --json                print each response as one line of JSON: {\"url\",\n"
         "                        \"status\", \"response\"} (no WHOIS then)\n"},
        {"--timeout", 0, "SECONDS",
         "  --timeout SECONDS     time-out to connect and for each whole request\n"
         "                        (10 and 30 by default; e.g. 5 or 0.5)\n"},
        {"--cacert", 0, "FILE",
         "  --cacert FILE         trust the CA certificates in FILE (PEM) instead of\n"
         "                        the system's; certificates are always checked\n"},
        {"--resolve", 0, "HOST:ADDRESS[:PORT]",
         "  --resolve HOST:ADDRESS[:PORT]\n"
         "                        connect to ADDRESS (IPv4, or IPv6 in brackets), on\n"
         "                        PORT if given, whenever HOST is to be asked, instead\n"
         "                        of the resolver; may be given for several hosts\n"},
        {"--bootstrap", 0, "DIR", "  --bootstrap DIR       read the bootstrap files from DIR only\n"},
        {"--update-bootstrap", 0, nullptr,
         "  --update-bootstrap    download IANA's four bootstrap files into\n"
         "                        $XDG_CACHE_HOME/varnoth/rdap/ (~/.cache/...); each is\n"
         "                        checked and written whole, a failed one is kept\n"},
        {"--bootstrap-url", 0, "URL",
         "  --bootstrap-url URL   download them from URL instead of\n"
         "                        https://data.iana.org/rdap/\n"},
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
           "Options:\n")
        + OptionsHelp(Options())
        + "\n"
          "Output: for each answer a line \"% SERVER: QUERY\", then a summary, one\n"
          "\"Key: value\" per line: who holds the object, its abuse contact, its dates\n"
          "and state. Answers are separated by a blank line. To a terminal, control\n"
          "characters are shown as \\xNN; to a pipe or a file the text goes as sent.\n"
          "Answers larger than 4 MiB or nested deeper than 64 levels are refused.\n"
          "\n"
        + ExitStatusHelp({{ExitOk, "every query answered"},
                          {ExitPartial, "a query failed (no server, network, TLS, HTTP error, not an RDAP answer, a "
                                        "refused redirect or link, rate limited)"},
                          {ExitUsage, "bad usage or output that cannot be written"},
                          {ExitNotFound, "an object does not exist (HTTP 404) and nothing else failed"}});
}

int Rdap::Execute(const std::vector<std::string> &args)
{
    const Reporter reporter(Name());
    std::string error;
    const std::optional<ScannedLine> line = ScanOptions(Options(), args, error);
    RdapOptions options;
    if (!line || !ReadOptions(*line, options, error))
        return reporter.Usage(error);

    std::vector<Query> queries;
    for (const std::string &typed : options.Queries) {
        Query query = ParseQuery(typed);
        if (query.Kind == QueryKind::BareNumber)
            return reporter.Usage(Quoted(typed) + " is a bare number; an AS number is written AS" + Escaped(typed));
        if (query.Kind == QueryKind::Invalid)
            return reporter.Usage("the query " + Quoted(typed) + " " + Escaped(query.Why));
        queries.push_back(std::move(query));
    }

    StandardOutput stream(reporter, 1 << 16);
    RdapOutput out(stream);
    Session session(options, out, reporter);
    Result result = Result::Answered;
    if (options.UpdateBootstrap && !session.UpdateBootstrap())
        result = Result::Failed;
    for (size_t i = 0; i < queries.size() && !out.Failed(); ++i)
        result = Worse(result, session.Run(queries[i], options.Queries[i]));
    if (!out.Flush())
        return ExitUsage;
    return result == Result::Failed ? ExitPartial : result == Result::NotFound ? ExitNotFound : ExitOk;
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
    return "RDAP bootstrap (IANA): " + Escaped(line) + "\n";
}

} // namespace cli
