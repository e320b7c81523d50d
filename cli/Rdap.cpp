#include "cli/Rdap.h"

#include "cli/DataFiles.h"
#include "cli/Https.h"
#include "cli/RdapFetcher.h"
#include "cli/RecordWriter.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "cli/Whois.h"
#include "core/LogLine.h"
#include "core/Terminal.h"
#include "core/net/Seconds.h"
#include "core/rdap/Bootstrap.h"
#include "core/rdap/Columns.h"
#include "core/rdap/Covered.h"
#include "core/rdap/Lookup.h"
#include "core/rdap/Query.h"
#include "core/rdap/Refresh.h"
#include "core/rdap/Store.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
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


// The columns of --format tsv and csv, in their order.
constexpr const char *ColumnNames[] = {
    "query",     "kind",      "handle",       "name",       "start",    "end",     "country",
    "holder",    "abuse_email", "abuse_phone", "registrar", "registrar_iana_id", "registered",
    "last_changed", "expires", "status",      "server",     "source",   "error"};

// A value for a tsv field: tabs and line breaks become spaces, so that every
// record stays one line of its columns.
std::string TsvValue(std::string_view value)
{
    std::string text(value);
    for (char &c : text)
        c = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    return text;
}

// Lines of standard input that are no query: the first few named, the rest
// counted in one line at the end, as locate does.
class Complaints
{
public:
    Complaints(bool quiet, const Reporter &reporter) : FQuiet(quiet), FReporter(reporter) {}

    void Add(unsigned long line, const std::string &text, const std::string &why)
    {
        if (FQuiet || FNamed == Named) {
            if (FMore++ == 0)
                FFirst = line;
            return;
        }
        ++FNamed;
        FReporter.Message("line " + std::to_string(line) + ": " + Quoted(text) + " " + Escaped(why));
    }

    void Finish() const
    {
        if (FMore > 0)
            FReporter.Message(std::to_string(FMore) + (FNamed > 0 ? " more" : "") + (FMore == 1 ? " line was" : " lines were")
                    + " no query; first at line " + std::to_string(FFirst));
    }

private:
    static constexpr unsigned long Named = 5;
    bool FQuiet;
    const Reporter &FReporter;
    unsigned long FNamed = 0, FMore = 0, FFirst = 0;
};

// The queries in their order: the arguments, and standard input's lines
// where "-" stands among them (or, with no argument, when it is no terminal).
class Input
{
public:
    Input(const std::vector<std::string> &queries, bool readStdin) : FArgs(queries)
    {
        if (FArgs.empty() && readStdin)
            FArgs.push_back("-");
    }
    ~Input() { std::free(FBuffer); }

    struct Line
    {
        std::string Text;
        bool FromStdin = false;
        unsigned long Number = 0; // of standard input's line
    };

    // The next query, or false at the end.
    bool Next(Line &line)
    {
        for (;;) {
            if (FInStdin) {
                const ssize_t got = ::getline(&FBuffer, &FSize, stdin);
                if (got >= 0) {
                    line.FromStdin = true;
                    line.Number = ++FLine;
                    std::string_view text(FBuffer, size_t(got));
                    if (!text.empty() && text.back() == '\n')
                        text.remove_suffix(1);
                    line.Text = std::string(FirstField(text));
                    return true;
                }
                FInStdin = false;
            }
            if (FNext == FArgs.size())
                return false;
            const std::string &arg = FArgs[FNext++];
            if (arg == "-" && !FStdinRead) {
                FInStdin = FStdinRead = true;
                continue;
            }
            line = Line{arg, false, 0};
            return true;
        }
    }

    bool Ended() const { return !FInStdin && FNext == FArgs.size(); }

private:
    std::vector<std::string> FArgs;
    size_t FNext = 0;
    bool FInStdin = false, FStdinRead = false;
    unsigned long FLine = 0;
    char *FBuffer = nullptr;
    size_t FSize = 0;
};

// One input query on its way: what was asked for it and what came back.
struct Job
{
    std::string Typed;
    Query Parsed;
    unsigned long Line = 0;  // of standard input; 0 for an argument
    std::string Invalid;     // why the line is no query
    bool Blank = false;
    ServerFound Server;
    std::string Url;
    std::optional<Got> Registry, Registrar;
    // Each answer as a single query's rules judge it.
    Judged RegistryJudged, RegistrarJudged;
    int Waiting = 0; // answers still to come
};

class Session
{
public:
    Session(const RdapOptions &options, RdapOutput &out, const Reporter &reporter)
        : FOptions(options), FOut(out), FReporter(reporter), FComplaints(options.Quiet, reporter)
    {
    }

    int RunList();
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

    // Each file is read once: a list's lines would read it again and again.
    const LoadedBootstrap *Bootstrap(Registry registry, std::string &error)
    {
        auto &slot = FBootstraps[int(registry)];
        if (!slot && !FBootstrapError[int(registry)].empty()) {
            error = FBootstrapError[int(registry)];
            return nullptr;
        }
        if (!slot) {
            slot = LoadBootstrap(registry, FOptions.BootstrapDir, ShippedDir(), CacheDir(), error);
            if (!slot)
                FBootstrapError[int(registry)] = error;
        }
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

    void ForgetBootstraps()
    {
        for (auto &slot : FBootstraps)
            slot.reset();
        for (auto &why : FBootstrapError)
            why.clear();
    }

    Milliseconds QueryLimit() const
    {
        return FOptions.Timeout ? std::max(DefaultQueryTimeout, 2 * *FOptions.Timeout) : DefaultQueryTimeout;
    }

    void RefreshIfDue();
    ServerFound ServerFor(const Query &query);
    void Admit(Input::Line line);
    void Answered(Job &job, Got got, bool registrar);
    Outcome Emit(Job &job);
    Outcome Report(const Job &job, const Got &got, const Judged &judged, Source whose);
    Outcome NoServer(const Job &job);
    // Writes a record: its columns, server, source and error.
    using RecordOf = std::function<void(const Columns &, const std::string &, const std::string &,
                                        const std::string &)>;
    Outcome NoServerRecord(const Job &job, const RecordOf &record);
    bool MayAskWhois(const Job &job) const;
    WhoisRequest WhoisFor(const Job &job) const;
    void Progress(bool last);

    // Messages quote servers' words and URLs: all of a message is escaped.
    void Message(const std::string &text) const { FReporter.Message(Escaped(text)); }

    const RdapOptions &FOptions;
    RdapOutput &FOut;
    const Reporter &FReporter;
    Complaints FComplaints;
    std::unique_ptr<Https> FHttps;
    std::unique_ptr<RdapFetcher> FFetcher;
    std::optional<LoadedBootstrap> FBootstraps[std::size(AllRegistries)];
    std::string FBootstrapError[std::size(AllRegistries)];
    std::optional<LoadedBootstrap> FUserBootstraps[std::size(AllRegistries)];
    bool FUserRead[std::size(AllRegistries)] = {};
    bool FRefreshTried = false;
    // Jobs in input order; only the first few thousand are held.
    std::deque<std::unique_ptr<Job>> FWindow;
    std::optional<RecordWriter> FRecords;
    static constexpr size_t MaxWindow = 4096;
    unsigned long FRead = 0, FDone = 0, FFromCache = 0, FReused = 0, FFailed = 0, FLimited = 0, FNotFound = 0,
                  FBadLines = 0;
    bool FProgress = false;
    bool FShown = false; // the progress line is on the screen
    bool FJsonWritten = false; // a query's response went out as JSON
    std::chrono::steady_clock::time_point FLastProgress;
};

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

void Session::Admit(Input::Line line)
{
    auto owned = std::make_unique<Job>();
    Job &job = *owned;
    FWindow.push_back(std::move(owned));
    ++FRead;
    job.Typed = line.Text;
    job.Line = line.Number;
    if (line.FromStdin && line.Text.empty()) {
        job.Blank = true;
        return;
    }
    job.Parsed = ParseQuery(job.Typed, FOptions.Type);
    if (job.Parsed.Kind == QueryKind::BareNumber) {
        job.Invalid = "is a bare number; an AS number is written AS" + job.Typed;
        return;
    }
    if (job.Parsed.Kind == QueryKind::Invalid) {
        job.Invalid = job.Parsed.Why;
        return;
    }
    // A handle told by its form only must end in a registry's tag.
    if (job.Parsed.Kind == QueryKind::Entity && FOptions.Type != QueryType::Entity && FOptions.Server.empty()
        && !KnownTag(job.Parsed)) {
        job.Invalid = "is a single label whose suffix \"" + job.Parsed.Tag
            + "\" is no registry's object tag: a domain is asked with its top-level domain (example.com), a handle "
              "with --type entity and --server URL";
        return;
    }
    job.Server = ServerFor(job.Parsed);
    if (job.Server.Base.empty() && job.Parsed.Kind != QueryKind::Url)
        return;
    job.Url = RequestUrl(job.Server.Base, job.Parsed);
    job.Waiting = 1;
    // Only an address or AS number is answered by a range that holds it.
    const auto span = job.Parsed.Help ? std::nullopt : SpanOf(job.Parsed);
    FFetcher->Ask(job.Url, span, std::nullopt, job.Server.PublicOnly,
                  [this, &job](Got got) { Answered(job, std::move(got), false); });
}

void Session::Answered(Job &job, Got got, bool registrar)
{
    --job.Waiting;
    const std::time_t now = std::time(nullptr);
    const auto judge = [&](const Got &each, Source whose) {
        const Stored &answer = *each.Answer;
        return rdap::Judge(answer.Status, answer.Body, {}, answer.Url, answer.Server, whose, job.Parsed.Help, now);
    };
    if (registrar) {
        job.Registrar = std::move(got);
        if (job.Registrar->Answer)
            job.RegistrarJudged = judge(*job.Registrar, Source::Registrar);
        return;
    }
    job.Registry = std::move(got);
    if (!job.Registry->Answer)
        return;
    job.RegistryJudged = judge(*job.Registry, job.Server.Whose);
    // A domain registry's link to the registrar's answer, followed once.
    const auto link = RegistrarLink(job.RegistryJudged, job.Url, FOptions.Follow, job.Parsed.Help);
    if (!link)
        return;
    ++job.Waiting;
    // From a link on a public address, private ones are refused.
    FFetcher->Ask(*link, std::nullopt, job.Registry->Peer, false,
                  [this, &job](Got each) { Answered(job, std::move(each), true); }, job.Registry->Spent);
}

// Why an answer is none, in a record's few words: "no such object", "HTTP
// 503", or what was wrong with a 200.
std::string ErrorColumn(const Got &got, const Judged &judged)
{
    if (!got.Answer)
        return got.Error;
    if (judged.Result == Outcome::Answered)
        return {};
    const long status = got.Answer->Status;
    if (status == 404)
        return "no such object";
    return status >= 200 && status <= 299 ? judged.Why : "HTTP " + std::to_string(status);
}

// One answer of a query, written as the output form wants it.
Outcome Session::Report(const Job &job, const Got &got, const Judged &judged, Source whose)
{
    const std::string &shown = job.Parsed.Name;
    const bool registrar = whose == Source::Registrar;
    if (!got.Answer) {
        FOut.Flush();
        Message(shown + ": " + (registrar ? "registrar " : "") + got.Error);
        return Outcome::Failed;
    }
    const Stored &answer = *got.Answer;
    if (judged.Shown) {
        const Reply &reply = *judged.Shown;
        if (FOptions.Format == OutputFormat::Json) {
            FJsonWritten = true;
            FOut.JsonLine(Json{{"query", job.Typed},
                               {"role", SourceName(reply.Whose)},
                               {"url", reply.Url},
                               {"status", reply.Status},
                               {"source", got.From == Got::Source::Asked ? "asked" : "cache"},
                               {"response", reply.Body}});
        } else if (FOptions.Format == OutputFormat::Summary && reply.Digest) {
            FOut.Header(Heading(reply.Whose, reply.Server, shown));
            for (const Field &field : Lines(*reply.Digest))
                FOut.Line(field.Key + ": " + field.Value);
        }
    }
    if (judged.Result == Outcome::Answered)
        return FOut.Flush() ? Outcome::Answered : Outcome::Failed;
    FOut.Flush();
    const Failure failure = Failed(judged, whose);
    Message(shown + ": " + (registrar ? "registrar " : "") + answer.Server + ": " + failure.Text);
    return failure.Result;
}

bool Session::MayAskWhois(const Job &job) const
{
    return job.Server.AskWhois && !job.Parsed.Help && FOptions.Whois && FOptions.Format != OutputFormat::Json;
}

WhoisRequest Session::WhoisFor(const Job &job) const
{
    WhoisRequest request;
    request.Follow = FOptions.Follow;
    if (FOptions.Timeout)
        request.Bounds = whois::Timeouts{*FOptions.Timeout, *FOptions.Timeout, *FOptions.Timeout};
    request.Resolve = FOptions.Resolve;
    request.Query = job.Parsed.Name;
    return request;
}

Outcome Session::NoServer(const Job &job)
{
    const std::string &why = job.Server.Why;
    if (!MayAskWhois(job)) {
        Message(job.Typed + ": " + why);
        return Outcome::Failed;
    }
    Message(job.Typed + ": " + why + "; asking WHOIS");
    FOut.Answer();
    // The chain's notes are the query's, as every message of this run.
    const ExitStatus status = AskWhois(WhoisFor(job), FOut.Stream(), Reporter(FReporter.Command(), Escaped(job.Typed)));
    if (status == ExitOk)
        return Outcome::Answered;
    if (status == ExitUsage)
        return Outcome::Failed; // standard output failed: said already
    Message(job.Typed + ": WHOIS gave no complete answer either");
    return Outcome::Failed;
}

// A query without an RDAP server as a record: WHOIS's answer under the gTLD
// keys fills what it can, and the source column says "whois".
Outcome Session::NoServerRecord(const Job &job, const RecordOf &record)
{
    const std::string &why = job.Server.Why;
    if (!MayAskWhois(job)) {
        Message(job.Typed + ": " + why);
        record({}, {}, {}, why);
        return Outcome::Failed;
    }
    Message(job.Typed + ": " + why + "; asking WHOIS");
    std::string answers, server;
    const ExitStatus status = AskWhois(WhoisFor(job), answers, server,
                                       Reporter(FReporter.Command(), Escaped(job.Typed)));
    const Columns columns = answers.empty() ? Columns{} : ColumnsOfWhois(answers);
    if (status == ExitOk) {
        record(columns, server, "whois", {});
        return Outcome::Answered;
    }
    Message(job.Typed + ": WHOIS gave no complete answer either");
    record(columns, server, "whois", "WHOIS gave no complete answer");
    return Outcome::Failed;
}

// Writes a finished query's answers; its outcome.
Outcome Session::Emit(Job &job)
{
    const bool records = FOptions.Format == OutputFormat::Tsv || FOptions.Format == OutputFormat::Csv;
    const RecordOf record = [&](const Columns &c, const std::string &server, const std::string &source,
                                const std::string &error) {
        const std::string *values[] = {&job.Typed, &c.Kind,          &c.Handle,     &c.Name,       &c.Start,
                                       &c.End,     &c.Country,       &c.Holder,     &c.AbuseEmail, &c.AbusePhone,
                                       &c.Registrar, &c.RegistrarIana, &c.Registered, &c.Changed,  &c.Expires,
                                       &c.Status,  &server,          &source,       &error};
        for (size_t i = 0; i < std::size(values); ++i)
            FRecords->Text(FOut.Stream(), i,
                           FOptions.Format == OutputFormat::Tsv ? TsvValue(*values[i]) : *values[i]);
        FRecords->End(FOut.Stream());
    };
    if (job.Blank) {
        if (FOptions.EveryLine && records)
            record({}, {}, {}, "blank line");
        else if (FOptions.EveryLine && FOptions.Format == OutputFormat::Json)
            FOut.JsonLine(Json{{"query", ""}, {"error", "blank line"}});
        return Outcome::Answered;
    }
    if (!job.Invalid.empty()) {
        ++FBadLines;
        if (FOptions.EveryLine && records)
            record({}, {}, {}, "no query: " + job.Invalid);
        else if (FOptions.EveryLine && FOptions.Format == OutputFormat::Json)
            FOut.JsonLine(Json{{"query", job.Typed}, {"error", "no query: " + job.Invalid}});
        if (job.Line > 0)
            FComplaints.Add(job.Line, job.Typed, job.Invalid);
        else
            Message("\"" + job.Typed + "\" " + job.Invalid);
        return Outcome::Failed;
    }
    FOut.NextQuery();
    if (job.Parsed.Converted && FOptions.Format == OutputFormat::Summary)
        FOut.Note("% " + job.Typed + " is sent in its IDNA form " + job.Parsed.Name);
    if (!job.Registry) {
        const Outcome result = records ? NoServerRecord(job, record) : NoServer(job);
        if (FOptions.EveryLine && FOptions.Format == OutputFormat::Json)
            FOut.JsonLine(Json{{"query", job.Typed}, {"error", job.Server.Why}});
        FFailed += result == Outcome::Failed;
        return result;
    }
    FJsonWritten = false;
    Outcome result = Report(job, *job.Registry, job.RegistryJudged, job.Server.Whose);
    if (result == Outcome::Answered && job.Registrar)
        result = Report(job, *job.Registrar, job.RegistrarJudged, Source::Registrar);
    const Got &got = *job.Registry;
    // A line for the query even when no response could be printed.
    if (FOptions.EveryLine && FOptions.Format == OutputFormat::Json && !FJsonWritten)
        FOut.JsonLine(Json{{"query", job.Typed}, {"error", !got.Answer ? got.Error
                                                : got.Answer->Status >= 200 && got.Answer->Status <= 299
                                                ? job.RegistryJudged.Why
                                                : "HTTP " + std::to_string(got.Answer->Status)}});
    FFromCache += got.From == Got::Source::Cache;
    FReused += got.From == Got::Source::Reused;
    FLimited += got.RateLimited;
    FNotFound += result == Outcome::NotFound;
    FFailed += result == Outcome::Failed;
    if (records) {
        const auto &digest = job.RegistryJudged.Shown ? job.RegistryJudged.Shown->Digest : std::nullopt;
        Columns columns = digest ? ColumnsOf(*digest) : Columns{};
        const auto &more = job.RegistrarJudged.Shown ? job.RegistrarJudged.Shown->Digest : std::nullopt;
        if (job.Registrar && more) {
            // The registrar's answer fills what the registry's leaves empty.
            const Columns theirs = ColumnsOf(*more);
            for (auto field : {&Columns::Holder, &Columns::Country, &Columns::AbuseEmail, &Columns::AbusePhone,
                               &Columns::Registrar, &Columns::RegistrarIana, &Columns::Registered, &Columns::Changed,
                               &Columns::Expires})
                if ((columns.*field).empty())
                    columns.*field = theirs.*field;
        }
        const std::string source = got.From == Got::Source::Asked ? "asked" : got.From == Got::Source::Cache ? "cache" : "run";
        std::string error = ErrorColumn(got, job.RegistryJudged);
        if (error.empty() && job.Registrar && result != Outcome::Answered)
            error = "registrar: " + ErrorColumn(*job.Registrar, job.RegistrarJudged);
        record(columns, got.Answer ? got.Answer->Server : std::string(), source, error);
    }
    return result;
}

void Session::Progress(bool last)
{
    if (!FProgress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - FLastProgress < std::chrono::milliseconds(200))
        return;
    if (!last)
        FLastProgress = now;
    if (last) {
        // Only a line that shows is cleared, before output or a message.
        if (FShown)
            std::fputs("\r\x1b[K", stderr);
        FShown = false;
        return;
    }
    FShown = true;
    const auto counts = FFetcher->Tally();
    std::string line = std::to_string(FDone) + " of " + std::to_string(FRead) + " done, "
        + std::to_string(FFromCache) + " from the cache, " + std::to_string(counts.Asked) + " asked";
    const std::string waiting = FFetcher->Waiting();
    if (!waiting.empty())
        line += ", waiting for " + waiting;
    std::fprintf(stderr, "\r\x1b[K%s", Escaped(line).c_str());
    std::fflush(stderr);
}

bool InputWasStdin(const RdapOptions &options)
{
    return std::find(options.Queries.begin(), options.Queries.end(), "-") != options.Queries.end();
}

int Session::RunList()
{
    FetchSettings settings;
    if (FOptions.Timeout)
        settings.Https.ConnectTimeout = settings.Https.TotalTimeout = *FOptions.Timeout;
    settings.Https.CaFile = FOptions.CaFile;
    settings.Https.Resolve = FOptions.Resolve;
    settings.Rates = FOptions.Rates;
    settings.MaxAge = FOptions.MaxAge;
    settings.QueryLimit = QueryLimit();
    const std::string cache = CacheDir();
    settings.CacheDir = cache.empty() ? cache : cache + "/answers";
    FFetcher = std::make_unique<RdapFetcher>(settings);
    const std::string cacheProblem = FFetcher->CacheProblem();
    if (!cacheProblem.empty() && !FOptions.Quiet)
        Message("the answers are not cached: " + cacheProblem);
    FProgress = !FOptions.Quiet && IsTerminal(stderr);

    if (FOptions.Format == OutputFormat::Tsv || FOptions.Format == OutputFormat::Csv) {
        FRecords.emplace(FOptions.Format == OutputFormat::Tsv ? RecordFormat::Tsv : RecordFormat::Csv,
                         std::vector<std::string>(std::begin(ColumnNames), std::end(ColumnNames)));
        FOut.Stream().Append(FRecords->Header());
    }
    Input input(FOptions.Queries, FOptions.ReadStdin);
    Outcome result = Outcome::Answered;
    Input::Line line;
    for (;;) {
        while (FWindow.size() < MaxWindow && input.Next(line))
            Admit(std::move(line));
        while (!FWindow.empty() && FWindow.front()->Waiting == 0 && !FOut.Failed()) {
            Progress(true);
            result = Worse(result, Emit(*FWindow.front()));
            FWindow.pop_front();
            ++FDone;
        }
        if (FOut.Failed() || (FWindow.empty() && input.Ended()))
            break;
        Progress(false);
        if (!FFetcher->Step(std::chrono::milliseconds(200)) && !FWindow.empty() && FWindow.front()->Waiting > 0) {
            Message("a query waits for an answer that nothing will give");
            return ExitUsage;
        }
    }
    Progress(true);
    FComplaints.Finish();
    if (FFetcher->CacheProblem() != cacheProblem && !FOptions.Quiet)
        Message("some answers were not cached: " + FFetcher->CacheProblem());
    const auto counts = FFetcher->Tally();
    // The account of a list; a query or two typed on the command line need none.
    if ((FOptions.ReadStdin || InputWasStdin(FOptions) || IsTerminal(stderr)) && FRead > 0 && !FOptions.Quiet
        && !FOut.Failed()) {
        std::string account = std::to_string(FRead) + " queries: " + std::to_string(counts.Asked) + " requests, "
            + std::to_string(FFromCache) + " from the cache, " + std::to_string(FReused) + " from answers of this run, "
            + std::to_string(FFailed + FNotFound + FBadLines) + " failed";
        std::string causes;
        const auto cause = [&](unsigned long count, const char *what) {
            if (count > 0)
                causes += (causes.empty() ? "" : ", ") + std::to_string(count) + " " + what;
        };
        cause(FNotFound, "not found");
        cause(FLimited, "rate limited");
        cause(FFailed - std::min(FFailed, FLimited), "other errors");
        cause(FBadLines, "no query");
        Message(account + (causes.empty() ? "" : " (" + causes + ")") + "; "
                + std::to_string(counts.Connections) + " connections");
    }
    if (FOut.Failed())
        return ExitUsage;
    if (!FOut.Flush())
        return ExitUsage;
    if (FRead == 0 && !FOptions.UpdateBootstrap)
        return FReporter.Usage("no query");
    return result == Outcome::Failed ? ExitPartial : result == Outcome::NotFound ? ExitNotFound : ExitOk;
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
    ForgetBootstraps();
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
            options.Format = OutputFormat::Json;
        } else if (name == "--every-line") {
            options.EveryLine = true;
        } else if (name == "--quiet") {
            options.Quiet = true;
        } else if (name == "--format") {
            if (value != "tsv" && value != "csv") {
                error = "--format " + Quoted(value) + " is not tsv or csv";
                return false;
            }
            options.Format = value == "tsv" ? OutputFormat::Tsv : OutputFormat::Csv;
        } else if (name == "--max-age") {
            unsigned long long seconds = 0;
            const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            if (value.empty() || failed != std::errc() || end != value.data() + value.size()
                || seconds > 10ull * 365 * 86400) {
                error = "--max-age " + Quoted(value) + " is not a number of seconds from 0 to 315360000";
                return false;
            }
            options.MaxAge = std::chrono::seconds(seconds);
        } else if (name == "--rate") {
            auto rate = ParseRate(value, why);
            if (!rate) {
                error = "--rate " + Quoted(value) + " " + Escaped(why);
                return false;
            }
            options.Rates.push_back(std::move(*rate));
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
        // A list on standard input; a terminal there means none was given.
        if (IsTerminal(stdin)) {
            error = "no query";
            return false;
        }
        options.ReadStdin = true;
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
         "                        \"role\", \"url\", \"status\", \"source\", \"response\"}\n"
         "                        (no WHOIS then)\n"},
        {"--format", 0, "tsv|csv",
         "  --format tsv|csv      one record per query with the columns listed below\n"
         "                        (csv: RFC 4180 with a header line)\n"},
        {"--every-line", 0, nullptr,
         "  --every-line          with --format or --json, a record for every input\n"
         "                        line, blank or no query too, so that answers pair\n"
         "                        with lines\n"},
        {"--max-age", 0, "SECONDS",
         "  --max-age SECONDS     use cached answers younger than this (86400, a day,\n"
         "                        by default); 0 asks anew (and still caches)\n"},
        {"--rate", 0, "HOST=N/SECONDS",
         "  --rate HOST=N/SECONDS at most N requests to HOST in any SECONDS; may be\n"
         "                        given for several hosts\n"},
        {"--quiet", 'q', nullptr,
         "  -q, --quiet           no progress line, no account at the end, bad input\n"
         "                        lines only counted\n"},
        {"--timeout", 0, "SECONDS",
         "  --timeout SECONDS     time-out to connect and for each whole request\n"
         "                        (10 and 30 by default; e.g. 5 or 0.5); one query's\n"
         "                        requests take 60 s at most together, or twice\n"
         "                        SECONDS if longer (waits for a server not counted)\n"},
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
           "       varnoth-cli rdap [OPTIONS] [-] < LIST\n"
           "       varnoth-cli rdap --update-bootstrap [--bootstrap-url URL]\n"
           "\n"
           "Asks RDAP servers (HTTPS and JSON) about each QUERY: a domain name\n"
           "(non-ASCII letters are sent in the IDNA ASCII form, xn--...), an IPv4 or IPv6\n"
           "address, an address prefix ADDRESS/LENGTH, an AS number (AS64496), a handle\n"
           "ending in a registry's object tag (OPS4-RIPE), or a whole https:// RDAP URL,\n"
           "fetched as given. --type says what QUERY is where its form does not. A\n"
           "single label and a leading hyphen are refused. With \"-\", or no QUERY and\n"
           "no terminal there, standard input's lines are queries too (the first field\n"
           "of each). Answers come in the order of the queries.\n"
           "\n"
           "Each object is asked once: an address inside a network already answered,\n"
           "an AS number inside an answered range, a repeated query are answered from\n"
           "that answer. Answers are cached in $XDG_CACHE_HOME/varnoth/rdap/answers/\n"
           "(64 MiB at most) and used for --max-age. Each server host is paced: one\n"
           "request at a time, rdap.lacnic.net at most 10 a minute, others one every 2\n"
           "seconds (--rate sets another); hosts are asked side by side over kept-open\n"
           "connections. A short Retry-After is waited out once; a long one, or a second\n"
           "429, ends asking that host in this run.\n"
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
          "--format tsv|csv columns: query, kind, handle, name, start, end, country,\n"
          "holder, abuse_email, abuse_phone, registrar, registrar_iana_id, registered,\n"
          "last_changed, expires, status, server, source (asked, run, cache, whois),\n"
          "error. A domain without an RDAP server fills them from its WHOIS answer.\n"
          "On a terminal a progress line shows on standard error (not with -q).\n"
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
    // A query typed as an argument that is none is a usage error, said before
    // anything is asked; standard input's lines are checked as they come.
    for (const std::string &typed : options.Queries) {
        if (typed == "-")
            continue;
        const Query query = ParseQuery(typed, options.Type);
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
    }

    int status = ExitOk;
    if (options.UpdateBootstrap && !session.UpdateBootstrap())
        status = out.Failed() ? ExitUsage : ExitPartial;
    if (status != ExitUsage && (!options.Queries.empty() || options.ReadStdin)) {
        // A failure outweighs a 404; bad usage or output outweighs both.
        const int listed = session.RunList();
        status = listed == ExitUsage || status == ExitOk ? listed : status;
    }
    if (!out.Flush())
        return ExitUsage;
    return status;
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
