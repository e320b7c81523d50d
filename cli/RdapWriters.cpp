/*
 * Writes finished jobs in the chosen form and counts their outcomes for the run's account. Emit
 * sorts each job as blank, invalid, without a server, or asked. It then writes summary text, one
 * JSON line per response, or one tsv/csv record per query through its record function. Report
 * writes one answer and turns a failed judgment into a message on stderr. NoServer and
 * NoServerRecord fall back to WHOIS when the server choice allows it. ErrorColumn gives the words
 * of a record's error field.
 */
#include "cli/RdapWriters.h"

#include "cli/RdapSession.h"
#include "core/rdap/Summary.h"

namespace cli::rdapcmd {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

std::string ErrorColumn(const Got &got, const Judged &judged)
{
    // The checks run in order: a transport error, an accepted answer (empty), a 404, a 2xx judged
    // wrong (its reason), and any other status, such as "HTTP 503".
    if (!got.Answer)
        return got.Error;
    if (judged.Result == Outcome::Answered)
        return {};
    const long status = got.Answer->Status;
    if (status == 404)
        return "no such object";
    return status >= 200 && status <= 299 ? judged.Why : "HTTP " + std::to_string(status);
}

namespace {

// A value for a tsv field: tabs and line breaks become spaces, so that every
// record stays one line of its columns.
std::string TsvValue(std::string_view value)
{
    // Only tsv values pass through here: "a\tb" becomes "a b"; csv values are written as they
    // stand.
    std::string text(value);
    for (char &c : text)
        c = c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
    return text;
}

} // namespace

// One answer of a query, written as the output form wants it.
Outcome Session::Report(const Job &job, const Got &got, const Judged &judged, Source whose)
{
    const std::string &shown = job.Parsed.Name;
    const bool registrar = whose == Source::Registrar;
    if (!got.Answer) {
        // Flushed first so the message follows whatever this query already printed.
        FOut.Flush();
        Message(shown + ": " + (registrar ? "registrar " : "") + got.Error);
        return Outcome::Failed;
    }
    const Stored &answer = *got.Answer;
    // A reply may be shown even when the judgment fails; it is printed, and the message about it
    // follows.
    if (judged.Shown) {
        const Reply &reply = *judged.Shown;
        if (FOptions.Format == OutputFormat::Json) {
            // Tells Emit this query already has a JSON line, so no error line is added.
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
    // Failed gives both the message and the outcome, which may be NotFound rather than Failed.
    const Failure failure = Failed(judged, whose);
    Message(shown + ": " + (registrar ? "registrar " : "") + answer.Server + ": " + failure.Text);
    return failure.Result;
}

bool Session::MayAskWhois(const Job &job) const
{
    // WHOIS text is not JSON, so the JSON form never falls back to it.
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
    // The answer is captured as a string so its fields can be read into columns.
    const ExitStatus status = AskWhois(WhoisFor(job), answers, server,
                                       Reporter(FReporter.Command(), Escaped(job.Typed)));
    // Even an incomplete WHOIS answer fills the columns it can.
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
        // These 19 values must keep the order and count of ColumnNames, since each is written
        // under the column at its index.
        const std::string *values[] = {&job.Typed, &c.Kind,          &c.Handle,     &c.Name,       &c.Start,
                                       &c.End,     &c.Country,       &c.Holder,     &c.AbuseEmail, &c.AbusePhone,
                                       &c.Registrar, &c.RegistrarIana, &c.Registered, &c.Changed,  &c.Expires,
                                       &c.Status,  &server,          &source,       &error};
        for (size_t i = 0; i < std::size(values); ++i)
            FRecords->Text(FOut.Stream(), i,
                           FOptions.Format == OutputFormat::Tsv ? TsvValue(*values[i]) : *values[i]);
        FRecords->End(FOut.Stream());
    };
    // A blank line counts as answered and adds to no counter.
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
        // Standard-input lines are gathered with their line numbers; an argument is named at once.
        if (job.Line > 0)
            FComplaints.Add(job.Line, job.Typed, job.Invalid);
        else
            Message("\"" + job.Typed + "\" " + job.Invalid);
        return Outcome::Failed;
    }
    // Marks a new query so its output is set apart from the previous one.
    FOut.NextQuery();
    if (job.Parsed.Converted && FOptions.Format == OutputFormat::Summary)
        FOut.Note("% " + job.Typed + " is sent in its IDNA form " + job.Parsed.Name);
    if (!job.Registry) {
        const Outcome result = records ? NoServerRecord(job, record) : NoServer(job);
        if (FOptions.EveryLine && FOptions.Format == OutputFormat::Json)
            FOut.JsonLine(Json{{"query", job.Typed}, {"error", job.Server.Why}});
        // The bool adds 1 on failure and 0 otherwise.
        FFailed += result == Outcome::Failed;
        return result;
    }
    // Reset for each query so a line written for an earlier query does not suppress this one's
    // error line.
    FJsonWritten = false;
    Outcome result = Report(job, *job.Registry, job.RegistryJudged, job.Server.Whose);
    // The registrar's answer is reported only after the registry's was accepted.
    if (result == Outcome::Answered && job.Registrar)
        result = Report(job, *job.Registrar, job.RegistrarJudged, Source::Registrar);
    const Got &got = *job.Registry;
    // A line for the query even when no response could be printed.
    if (FOptions.EveryLine && FOptions.Format == OutputFormat::Json && !FJsonWritten)
        FOut.JsonLine(Json{{"query", job.Typed}, {"error", !got.Answer ? got.Error
                                                : got.Answer->Status >= 200 && got.Answer->Status <= 299
                                                ? job.RegistryJudged.Why
                                                : "HTTP " + std::to_string(got.Answer->Status)}});
    // Cache, reuse and rate limits are counted from the registry's answer only.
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
            // Registry values win; the registrar's fill only these nine fields, and only where
            // they are empty.
            for (auto field : {&Columns::Holder, &Columns::Country, &Columns::AbuseEmail, &Columns::AbusePhone,
                               &Columns::Registrar, &Columns::RegistrarIana, &Columns::Registered, &Columns::Changed,
                               &Columns::Expires})
                if ((columns.*field).empty())
                    columns.*field = theirs.*field;
        }
        // An answer reused from earlier in this run shows as "run".
        const std::string source = got.From == Got::Source::Asked ? "asked" : got.From == Got::Source::Cache ? "cache" : "run";
        std::string error = ErrorColumn(got, job.RegistryJudged);
        // The registrar's error shows only when the registry's answer has none and the query was
        // still not answered.
        if (error.empty() && job.Registrar && result != Outcome::Answered)
            error = "registrar: " + ErrorColumn(*job.Registrar, job.RegistrarJudged);
        record(columns, got.Answer ? got.Answer->Server : std::string(), source, error);
    }
    return result;
}

} // namespace cli::rdapcmd
