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
#include "core/rdap/Query.h"
#include "core/rdap/Store.h"
#include "core/rdap/Summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <deque>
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
    std::string NoServer;    // why no RDAP server is known (WHOIS may answer)
    std::string Url;
    std::optional<Got> Registry, Registrar;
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

    void Admit(Input::Line line);
    void Answered(Job &job, Got got, bool registrar);
    std::string BaseUrl(const Query &query, std::string &why);
    Result Emit(Job &job);
    Result Report(const Job &job, const Got &got, const char *role, nlohmann::ordered_json *object);
    Result NoServer(const Job &job);
    void Progress(bool last);

    // Messages quote servers' words and URLs: all of a message is escaped.
    void Message(const std::string &text) const { FReporter.Message(Escaped(text)); }

    const RdapOptions &FOptions;
    RdapOutput &FOut;
    const Reporter &FReporter;
    Complaints FComplaints;
    std::unique_ptr<Https> FHttps;
    std::unique_ptr<RdapFetcher> FFetcher;
    std::optional<LoadedBootstrap> FBootstraps[4];
    std::string FBootstrapError[4];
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

std::string Session::BaseUrl(const Query &query, std::string &why)
{
    if (!FOptions.Server.empty())
        return FOptions.Server;
    const Registry registry = query.Kind == QueryKind::Domain ? Registry::Dns
                            : query.Kind == QueryKind::Asn    ? Registry::Asn
                            : query.Ipv4                      ? Registry::Ipv4
                                                              : Registry::Ipv6;
    std::string error;
    const LoadedBootstrap *bootstrap = Bootstrap(registry, error);
    if (!bootstrap) {
        why = "no usable bootstrap file: " + error;
        return {};
    }
    const Match match = query.Kind == QueryKind::Domain ? FindDomain(bootstrap->File, query.Name)
                      : query.Kind == QueryKind::Asn    ? FindAsn(bootstrap->File, query.Asn)
                                                        : FindAddress(bootstrap->File, query.Ipv4, query.Address, query.Length);
    const std::string dated = " (bootstrap of " + bootstrap->File.Publication + ")";
    if (match.Kind == Found::None) {
        const std::string what =
            query.Kind == QueryKind::Domain ? "." + query.Name.substr(query.Name.rfind('.') + 1) : query.Name;
        why = "no RDAP server for " + what + dated;
        return {};
    }
    if (match.Kind == Found::HttpOnly) {
        why = std::string("no secure RDAP server for ") + (query.Kind == QueryKind::Domain ? "." : "") + match.Key
            + ": only http:// is listed" + dated;
        return {};
    }
    return match.Url;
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
    job.Parsed = ParseQuery(job.Typed);
    if (job.Parsed.Kind == QueryKind::BareNumber) {
        job.Invalid = "is a bare number; an AS number is written AS" + job.Typed;
        return;
    }
    if (job.Parsed.Kind == QueryKind::Invalid) {
        job.Invalid = job.Parsed.Why;
        return;
    }
    std::string why;
    const std::string base = BaseUrl(job.Parsed, why);
    if (base.empty()) {
        job.NoServer = why;
        return;
    }
    job.Url = RequestUrl(base, job.Parsed);
    job.Waiting = 1;
    FFetcher->Ask(job.Url, SpanOf(job.Parsed), std::nullopt, [this, &job](Got got) { Answered(job, std::move(got), false); });
}

void Session::Answered(Job &job, Got got, bool registrar)
{
    --job.Waiting;
    if (registrar) {
        job.Registrar = std::move(got);
        return;
    }
    job.Registry = std::move(got);
    // A domain registry's link to the registrar's answer, followed once.
    const auto &answer = job.Registry->Answer;
    if (!answer || answer->Status != 200 || job.Parsed.Kind != QueryKind::Domain || !FOptions.Follow)
        return;
    const auto body = Json::parse(ReplaceInvalidUtf8(answer->Body), nullptr, false);
    if (!DepthWithin(answer->Body, MaxDepth) || body.is_discarded() || !IsRdapObject(body))
        return;
    const auto link = RelatedLink(body);
    if (!link || *link == answer->Url)
        return;
    ++job.Waiting;
    // From a link on a public address, private ones are refused.
    FFetcher->Ask(*link, std::nullopt, job.Registry->Peer, [this, &job](Got each) { Answered(job, std::move(each), true); });
}

// One answer of a query, written as the output form wants it; `object` gets
// the parsed RDAP object when there is one.
Result Session::Report(const Job &job, const Got &got, const char *role, Json *object)
{
    const std::string &query = job.Parsed.Name;
    if (!got.Answer) {
        Message(query + ": " + got.Error);
        return Result::Failed;
    }
    const Stored &answer = *got.Answer;
    const std::string where = query + ": " + answer.Server + ": ";
    Json body;
    bool parsed = false;
    if (!answer.Body.empty()) {
        const std::string text = ReplaceInvalidUtf8(answer.Body);
        if (!DepthWithin(text, MaxDepth)) {
            Message(where + "the answer nests deeper than " + std::to_string(MaxDepth) + " levels");
            return Result::Failed;
        }
        body = Json::parse(text, nullptr, false);
        parsed = !body.is_discarded();
    }
    // An RDAP object, or a server's error object; never a 200 that is neither.
    if (FOptions.Format == OutputFormat::Json && parsed && body.is_object()
        && (IsRdapObject(body) || answer.Status >= 300)) {
        FJsonWritten = true;
        FOut.JsonLine(Json{{"query", job.Typed},
                           {"role", role},
                           {"url", answer.Url},
                           {"status", answer.Status},
                           {"source", got.From == Got::Source::Asked ? "asked" : "cache"},
                           {"response", body}});
    }
    const std::string said = parsed ? ErrorText(body) : std::string();
    const std::string status = "HTTP " + std::to_string(answer.Status) + (said.empty() ? "" : ": " + said);
    if (answer.Status == 404) {
        Message(where + "no such object (" + status + ")");
        return Result::NotFound;
    }
    if (answer.Status < 200 || answer.Status > 299) {
        Message(where + status);
        return Result::Failed;
    }
    if (!parsed || !IsRdapObject(body)) {
        Message(where + "the answer is not an RDAP response ("
                + (answer.Body.empty() ? "empty" : parsed ? "no objectClassName" : "not JSON") + ")");
        return Result::Failed;
    }
    if (FOptions.Format == OutputFormat::Summary) {
        FOut.Header(answer.Server, query);
        for (const Field &field : Summarize(body))
            FOut.Line(field.Key + ": " + field.Value);
    }
    if (object)
        *object = std::move(body);
    return FOut.Flush() ? Result::Answered : Result::Failed;
}

Result Session::NoServer(const Job &job)
{
    const Query &query = job.Parsed;
    if (query.Kind != QueryKind::Domain || !FOptions.Whois || FOptions.Format != OutputFormat::Summary) {
        Message(job.Typed + ": " + job.NoServer);
        return Result::Failed;
    }
    Message(job.Typed + ": " + job.NoServer + "; asking WHOIS");
    WhoisRequest request;
    if (FOptions.Timeout)
        request.Bounds = whois::Timeouts{*FOptions.Timeout, *FOptions.Timeout, *FOptions.Timeout};
    request.Resolve = FOptions.Resolve;
    request.Query = query.Name;
    FOut.Answer();
    // The chain's notes are whois's, as `varnoth-cli whois` gives them.
    return AskWhois(request, FOut.Stream(), Reporter(Whois().Name())) == ExitOk ? Result::Answered : Result::Failed;
}

// Writes a finished query's answers; its result.
Result Session::Emit(Job &job)
{
    const bool records = FOptions.Format == OutputFormat::Tsv || FOptions.Format == OutputFormat::Csv;
    const auto record = [&](const Columns &c, const std::string &server, const std::string &source,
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
        return Result::Answered;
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
        return Result::Failed;
    }
    FOut.NextQuery();
    if (job.Parsed.Converted && FOptions.Format == OutputFormat::Summary)
        FOut.Note("% " + job.Typed + " is sent in its IDNA form " + job.Parsed.Name);
    if (!job.NoServer.empty()) {
        if (records)
            record({}, {}, {}, job.NoServer);
        const Result result = NoServer(job);
        FFailed += result == Result::Failed;
        return result;
    }
    Json registry, registrar;
    FJsonWritten = false;
    Result result = Report(job, *job.Registry, "registry", &registry);
    if (result == Result::Answered && job.Registrar)
        result = Worse(result, Report(job, *job.Registrar, "registrar", &registrar));
    const Got &got = *job.Registry;
    // A line for the query even when no response could be printed.
    if (FOptions.EveryLine && FOptions.Format == OutputFormat::Json && !FJsonWritten)
        FOut.JsonLine(Json{{"query", job.Typed},
                           {"error", got.Answer ? "HTTP " + std::to_string(got.Answer->Status) : got.Error}});
    FFromCache += got.From == Got::Source::Cache;
    FReused += got.From == Got::Source::Reused;
    FLimited += got.RateLimited;
    FNotFound += result == Result::NotFound;
    FFailed += result == Result::Failed;
    if (records) {
        Columns columns = ColumnsOf(registry);
        if (job.Registrar && registrar.is_object()) {
            // The registrar's answer fills what the registry's leaves empty.
            const Columns more = ColumnsOf(registrar);
            for (auto field : {&Columns::Holder, &Columns::Country, &Columns::AbuseEmail, &Columns::AbusePhone,
                               &Columns::Registrar, &Columns::RegistrarIana, &Columns::Registered, &Columns::Changed,
                               &Columns::Expires})
                if ((columns.*field).empty())
                    columns.*field = more.*field;
        }
        const std::string source = got.From == Got::Source::Asked ? "asked" : got.From == Got::Source::Cache ? "cache" : "run";
        std::string error = got.Answer ? std::string() : got.Error;
        if (error.empty() && result != Result::Answered && got.Answer)
            error = result == Result::NotFound ? "no such object" : "HTTP " + std::to_string(got.Answer->Status);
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
    Result result = Result::Answered;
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
    return result == Result::Failed ? ExitPartial : result == Result::NotFound ? ExitNotFound : ExitOk;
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
        {"--no-follow", 0, nullptr, "  --no-follow           do not follow the registry's link to the registrar\n"},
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
           "       varnoth-cli rdap [OPTIONS] [-] < LIST\n"
           "       varnoth-cli rdap --update-bootstrap [--bootstrap-url URL]\n"
           "\n"
           "Asks RDAP servers (HTTPS and JSON) about each QUERY: a domain name\n"
           "(non-ASCII letters are sent in the IDNA ASCII form, xn--...), an IPv4 or IPv6\n"
           "address, an address prefix ADDRESS/LENGTH, or an AS number (AS64496). With\n"
           "\"-\", or no QUERY and no terminal there, standard input's lines are queries\n"
           "too (the first field of each). Answers come in the order of the queries.\n"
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
          "--format tsv|csv columns: query, kind, handle, name, start, end, country,\n"
          "holder, abuse_email, abuse_phone, registrar, registrar_iana_id, registered,\n"
          "last_changed, expires, status, server, source (asked, run, cache), error.\n"
          "On a terminal a progress line shows on standard error (not with -q).\n"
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
    // A query typed as an argument that is none is a usage error; standard
    // input's lines are checked as they come.
    for (const std::string &typed : options.Queries) {
        if (typed == "-")
            continue;
        const Query query = ParseQuery(typed);
        if (query.Kind == QueryKind::BareNumber)
            return reporter.Usage(Quoted(typed) + " is a bare number; an AS number is written AS" + Escaped(typed));
        if (query.Kind == QueryKind::Invalid)
            return reporter.Usage("the query " + Quoted(typed) + " " + Escaped(query.Why));
    }

    StandardOutput stream(reporter, 1 << 16);
    RdapOutput out(stream);
    Session session(options, out, reporter);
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
    return "RDAP bootstrap (IANA): " + Escaped(line) + "\n";
}

} // namespace cli
