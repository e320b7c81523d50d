#include "cli/Rdap.h"

#include "cli/DataFiles.h"
#include "cli/Https.h"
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

constexpr char Me[] = "varnoth-cli rdap";
// The server said the object does not exist, and nothing else failed.
constexpr int ExitNotFound = 3;
constexpr char BootstrapFolder[] = "rdap-bootstrap";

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
    Session(const RdapOptions &options, Output &out) : FOptions(options), FOut(out) {}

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

    const RdapOptions &FOptions;
    Output &FOut;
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
    std::vector<std::string> args;
    if (!FOptions.TimeoutText.empty())
        args.insert(args.end(), {"--timeout", FOptions.TimeoutText});
    for (const std::string &entry : FOptions.ResolveTexts)
        args.insert(args.end(), {"--resolve", entry});
    args.insert(args.end(), {"--", query.Name});
    FOut.Answer();
    return Whois().Execute(args) == ExitOk ? Result::Answered : Result::Failed;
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
        if (arg == "--no-follow" || arg == "--no-whois" || arg == "--json" || arg == "--update-bootstrap") {
            options.Follow = options.Follow && arg != "--no-follow";
            options.Whois = options.Whois && arg != "--no-whois";
            options.Json = options.Json || arg == "--json";
            options.UpdateBootstrap = options.UpdateBootstrap || arg == "--update-bootstrap";
            continue;
        }
        // --name VALUE or --name=VALUE
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        static const char *const valued[] = {"--server", "--bootstrap", "--bootstrap-url", "--timeout",
                                             "--cacert", "--resolve"};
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
        } else if (name == "--timeout") {
            options.Timeout = net::ParseSeconds(value);
            if (!options.Timeout) {
                error = "--timeout \"" + value + "\" is not a number of seconds from 0.001 to 2147483";
                return false;
            }
            options.TimeoutText = value;
        } else {
            const auto entry = net::ParseResolve(value);
            if (!entry) {
                error = "--resolve \"" + value + "\" is not HOST:ADDRESS[:PORT]";
                return false;
            }
            for (const net::Override &known : options.Resolve) {
                if (known.Host == entry->Host) {
                    error = "--resolve names " + entry->Host + " twice";
                    return false;
                }
            }
            options.Resolve.push_back(*entry);
            options.ResolveTexts.push_back(value);
        }
    }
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

    std::vector<Query> queries;
    for (const std::string &typed : options.Queries) {
        Query query = ParseQuery(typed);
        if (query.Kind == QueryKind::BareNumber)
            return Usage("\"" + typed + "\" is a bare number; an AS number is written AS" + typed);
        if (query.Kind == QueryKind::Invalid)
            return Usage("the query \"" + typed + "\" " + query.Why);
        queries.push_back(std::move(query));
    }

    Output out;
    Session session(options, out);
    Result result = Result::Answered;
    if (options.UpdateBootstrap && !session.UpdateBootstrap())
        result = Result::Failed;
    for (size_t i = 0; i < queries.size() && !out.Failed(); ++i)
        result = Worse(result, session.Run(queries[i], options.Queries[i]));
    if (out.Failed())
        return ExitUsage;
    return result == Result::Failed ? ExitPartial : result == Result::NotFound ? ExitNotFound : ExitOk;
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
}

} // namespace cli
