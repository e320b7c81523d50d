/*
 * Runs a list of queries through a window of at most MaxWindow jobs held in input order. RunList
 * builds the fetcher from the options, admits lines into the window, steps the fetcher and emits
 * each finished job from the front, so output keeps input order while later jobs are still being
 * asked. Admit parses a line and asks the registry's URL. Answered judges each answer and may ask
 * one registrar link, and Waiting counts both, so a job is emitted only once every answer it asked
 * for is in. Progress redraws one stderr line, and the loop clears it before any output; an
 * account of the counts closes the run.
 */
#include "cli/RdapSession.h"

#include "cli/DataFiles.h"
#include "core/Terminal.h"
#include "core/rdap/Covered.h"
#include "core/rdap/Request.h"

#include <cstdio>
#include <ctime>

namespace cli::rdapcmd {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

void Session::Admit(Input::Line line)
{
    // The job lives on the heap so the reference captured by the fetcher's callbacks stays valid
    // while the deque grows and is popped.
    auto owned = std::make_unique<Job>();
    Job &job = *owned;
    FWindow.push_back(std::move(owned));
    ++FRead;
    job.Typed = line.Text;
    job.Line = line.Number;
    // A blank standard-input line stays a job so that --every-line can write a record for it in
    // its place; a blank argument goes on to be parsed.
    if (line.FromStdin && line.Text.empty()) {
        job.Blank = true;
        return;
    }
    job.Parsed = ParseQuery(job.Typed, FOptions.Type);
    if (job.Parsed.Kind == QueryKind::BareNumber) {
        // For a typed "15169" this reads "is a bare number; an AS number is written AS15169".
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
    // A job with no base and no URL query is left with Waiting at 0; Emit then gives Server.Why or
    // asks WHOIS.
    job.Server = ServerFor(job.Parsed);
    if (job.Server.Base.empty() && job.Parsed.Kind != QueryKind::Url)
        return;
    job.Url = RequestUrl(job.Server.Base, job.Parsed);
    // The job leaves the window only when this count is back to 0.
    job.Waiting = 1;
    // Only an address or AS number is answered by a range that holds it.
    const auto span = job.Parsed.Help ? std::nullopt : SpanOf(job.Parsed);
    FFetcher->Ask(job.Url, span, std::nullopt, job.Server.PublicOnly,
                  [this, &job](Got got) { Answered(job, std::move(got), false); });
}

void Session::Answered(Job &job, Got got, bool registrar)
{
    // The registry's and the registrar's callbacks share this counter.
    --job.Waiting;
    const std::time_t now = std::time(nullptr);
    const auto judge = [&](const Got &each, Source whose) {
        const Stored &answer = *each.Answer;
        return rdap::Judge(answer.Status, answer.Body, {}, answer.Url, answer.Server, whose, job.Parsed.Help, now);
    };
    // A registrar's answer is only stored and judged; no link is taken from it, so at most one
    // link is followed.
    if (registrar) {
        job.Registrar = std::move(got);
        if (job.Registrar->Answer)
            job.RegistrarJudged = judge(*job.Registrar, Source::Registrar);
        return;
    }
    job.Registry = std::move(got);
    // With no answer there is nothing to judge; Emit reports got.Error.
    if (!job.Registry->Answer)
        return;
    job.RegistryJudged = judge(*job.Registry, job.Server.Whose);
    // A domain registry's link to the registrar's answer, followed once.
    const auto link = RegistrarLink(job.RegistryJudged, job.Url, FOptions.Follow, job.Parsed.Help);
    if (!link)
        return;
    // Raised before asking so the job never reads as finished while the registrar's answer is due.
    ++job.Waiting;
    // From a link on a public address, private ones are refused.
    FFetcher->Ask(*link, std::nullopt, job.Registry->Peer, false,
                  [this, &job](Got each) { Answered(job, std::move(each), true); }, job.Registry->Spent);
}

void Session::Progress(bool last)
{
    if (!FProgress)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws come at most every 200 ms: a call 150 ms after the last draw returns at once, while
    // a final call always goes through.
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
    // The carriage return and erase-to-end make each draw overwrite the one before on the same
    // line.
    std::fprintf(stderr, "\r\x1b[K%s", Escaped(line).c_str());
    std::fflush(stderr);
}

namespace {

bool InputWasStdin(const RdapOptions &options)
{
    // A "-" among the queries means standard input was read as a list.
    return std::find(options.Queries.begin(), options.Queries.end(), "-") != options.Queries.end();
}

} // namespace

int Session::RunList()
{
    FetchSettings settings;
    // One --timeout bounds both the connection and the whole request.
    if (FOptions.Timeout)
        settings.Https.ConnectTimeout = settings.Https.TotalTimeout = *FOptions.Timeout;
    settings.Https.CaFile = FOptions.CaFile;
    settings.Https.Resolve = FOptions.Resolve;
    settings.Rates = FOptions.Rates;
    settings.MaxAge = FOptions.MaxAge;
    settings.QueryLimit = QueryLimit();
    const std::string cache = CacheDir();
    // An empty cache folder stays empty rather than becoming "/answers".
    settings.CacheDir = cache.empty() ? cache : cache + "/answers";
    FFetcher = std::make_unique<RdapFetcher>(settings);
    // Kept to compare at the end, so only problems that arose during the run are reported again.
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
        // Emitting stops at the first job still waiting, even if later ones are done, which keeps
        // the output in input order.
        while (!FWindow.empty() && FWindow.front()->Waiting == 0 && !FOut.Failed()) {
            // Clears the progress line before a job's output or messages.
            Progress(true);
            result = Worse(result, Emit(*FWindow.front()));
            FWindow.pop_front();
            ++FDone;
        }
        if (FOut.Failed() || (FWindow.empty() && input.Ended()))
            break;
        Progress(false);
        // A false Step while the front job still waits is taken as a stall, and the run ends
        // rather than looping forever.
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
        const auto counted = [](unsigned long count, const char *one, const char *more) {
            return std::to_string(count) + " " + (count == 1 ? one : more);
        };
        std::string account = counted(FRead, "query", "queries") + ": " + counted(counts.Asked, "request", "requests")
            + ", " + std::to_string(FFromCache) + " from the cache, " + std::to_string(FReused)
            + " from answers of this run, " + std::to_string(FFailed + FNotFound + FBadLines) + " failed";
        std::string causes;
        const auto cause = [&](unsigned long count, const std::string &what) {
            if (count > 0)
                causes += (causes.empty() ? "" : ", ") + what;
        };
        cause(FNotFound, std::to_string(FNotFound) + " not found");
        cause(FLimited, std::to_string(FLimited) + " rate limited");
        // Rate-limited answers are counted among the failures: 5 failed with 2 rate limited gives
        // 3 other errors, and the min keeps this from wrapping below zero.
        const unsigned long other = FFailed - std::min(FFailed, FLimited);
        cause(other, counted(other, "other error", "other errors"));
        cause(FBadLines, std::to_string(FBadLines) + " no query");
        Message(account + (causes.empty() ? "" : " (" + causes + ")") + "; "
                + counted(counts.Connections, "connection", "connections"));
    }
    if (FOut.Failed())
        return ExitUsage;
    if (!FOut.Flush())
        return ExitUsage;
    if (FRead == 0 && !FOptions.UpdateBootstrap)
        return FReporter.Usage("no query");
    // A partial failure outranks not-found, which outranks success.
    return result == Outcome::Failed ? ExitPartial : result == Outcome::NotFound ? ExitNotFound : ExitOk;
}

} // namespace cli::rdapcmd
