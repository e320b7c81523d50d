/*
 * Finds RDAP answers for URLs, using what is already at hand before asking the network. Ask first
 * looks in this run's kept answers, in the disk cache within MaxAge and in the ranges of earlier
 * answers that hold the query. Failing that, it joins a pending request for the same URL or
 * creates one, and Queue places it on its host's queue. The caller calls Step repeatedly; it
 * starts requests as each host's pace allows, runs the HTTPS transfers and passes each response to
 * Answered. Answered waits out one rate limit, follows redirects, keeps 200 and 404 answers
 * through Keep, and calls Finish to run the waiting callbacks. FPending, FUnderWay and the host
 * queues hold the same Request objects through shared_ptr.
 */
#include "cli/RdapFetcher.h"

#include "core/net/Internal.h"
#include "core/net/Seconds.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace cli {

using namespace varnoth;
using namespace varnoth::rdap;
using Json = nlohmann::ordered_json;

namespace {

// "2026-12-18 04:10:00 UTC"
std::string UtcText(std::time_t at)
{
    std::tm tm{};
    ::gmtime_r(&at, &tm);
    char text[40];
    // The text is a four-digit-year date, the time and the literal UTC, which fits well inside 40
    // bytes.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::optional<net::Endpoint> PeerOf(const Stored &answer)
{
    const size_t space = answer.Peer.rfind(' ');
    unsigned port = 0;
    if (space == std::string::npos || std::sscanf(answer.Peer.c_str() + space + 1, "%u", &port) != 1 || port > 65535)
        return std::nullopt;
    return net::Endpoint::Parse(answer.Peer.substr(0, space), uint16_t(port));
}

} // namespace

// FSettings is declared before FHttps, so it has already received the moved settings when FHttps
// is built from it. Without a cache folder, or with an unusable one, FCache stays null and
// FCacheProblem says why; every later cache step checks FCache.
RdapFetcher::RdapFetcher(FetchSettings settings) : FSettings(std::move(settings)), FHttps(FSettings.Https)
{
    if (FSettings.CacheDir.empty()) {
        FCacheProblem = "no cache folder (neither XDG_CACHE_HOME nor HOME is set)";
        return;
    }
    FCache = std::make_unique<AnswerCache>(FSettings.CacheDir);
    if (!FCache->Unusable().empty()) {
        FCacheProblem = FCache->Unusable();
        FCache.reset();
        return;
    }
    // The ranges of earlier runs' answers that are young enough.
    const int64_t oldest = int64_t(std::time(nullptr)) - FSettings.MaxAge.count();
    // This seeds FCoverage with the ranges of answers from earlier runs, so a query inside a known
    // network or AS range finds that answer's key. With MaxAge 86400 and the time now at T,
    // answers stored at T-86400 or later count. A MaxAge of 0 adds nothing, which matches the disk
    // cache not being read at all.
    FCache->Scan([&](const Stored &answer) {
        if (FSettings.MaxAge.count() > 0 && answer.Time >= oldest && answer.Covers)
            FCoverage.Add(*answer.Covers, answer.Key);
    });
}

// This is measured on the steady clock from FStart, so host paces are not affected when the wall
// clock is changed.
Moment RdapFetcher::Now() const
{
    return std::chrono::duration_cast<Moment>(std::chrono::steady_clock::now() - FStart);
}

// A host gets its entry and pace on first use. Every --rate entry whose host equals the name
// overwrites the default, so the last matching entry wins.
RdapFetcher::Host &RdapFetcher::HostOf(const std::string &name)
{
    auto found = FHosts.find(name);
    if (found != FHosts.end())
        return found->second;
    Rate rate = DefaultRate(name);
    for (const HostRate &each : FSettings.Rates) {
        if (each.Host == name)
            rate = each.Limit;
    }
    return FHosts.emplace(name, Host{HostPace(rate, FSettings.InFlightPerHost), {}, {}}).first->second;
}

// A covering range is tried first. If its answer is no longer in memory and is stale or missing on
// disk, the range is forgotten and the exact key is tried instead.
std::optional<Got> RdapFetcher::AtHand(const std::string &key, const std::optional<Span> &query)
{
    const auto lookup = [&](const std::string &wanted) -> std::optional<Got> {
        // An answer kept in memory is reused whatever its age. A disk answer is moved into FKept,
        // and it enters FKeptOrder only here, because the lookup above found it absent.
        if (const auto kept = FKept.find(wanted); kept != FKept.end())
            return Got{kept->second, {}, false, Got::Source::Reused, PeerOf(*kept->second)};
        if (!FCache || FSettings.MaxAge.count() == 0)
            return std::nullopt;
        auto stored = FCache->Read(wanted);
        // For example, with MaxAge 86400 and the time now 1000000, a stored Time of 913600 is used
        // and 913599 is not.
        if (!stored || stored->Time < int64_t(std::time(nullptr)) - FSettings.MaxAge.count())
            return std::nullopt;
        auto answer = std::make_shared<const Stored>(std::move(*stored));
        FKept[wanted] = answer;
        FKeptOrder.push_back(wanted);
        return Got{answer, {}, false, Got::Source::Cache, PeerOf(*answer)};
    };
    if (query) {
        if (const auto covering = FCoverage.Find(*query)) {
            if (auto got = lookup(*covering))
                return got;
            FCoverage.Forget(*covering);
        }
    }
    return lookup(key);
}

// Keep records the answer's range, writes it to disk and keeps it in memory. Only the first disk
// write error is kept in FCacheProblem. A key seen again replaces its pointer without a second
// entry in FKeptOrder. Eviction goes by order of insertion, not by last use.
void RdapFetcher::Keep(std::shared_ptr<const Stored> answer)
{
    if (answer->Covers)
        FCoverage.Add(*answer->Covers, answer->Key);
    if (FCache) {
        std::string error;
        if (!FCache->Write(*answer, error) && FCacheProblem.empty())
            FCacheProblem = error;
    }
    if (FKept.emplace(answer->Key, answer).second)
        FKeptOrder.push_back(answer->Key);
    else
        FKept[answer->Key] = answer;
    while (FKeptOrder.size() > MaxKept) {
        // Gone from memory; the disk keeps it, and a range that only memory
        // knew is forgotten when next looked up.
        FKept.erase(FKeptOrder.front());
        FKeptOrder.pop_front();
    }
}

// A host named by --resolve counts as the user's choice, so Step lets a publicOnly request reach
// its internal addresses.
bool RdapFetcher::Pinned(const std::string &host) const
{
    for (const net::Override &entry : FSettings.Https.Resolve) {
        if (entry.Host == host)
            return true;
    }
    return false;
}

// An answer at hand runs done inside this call. A URL that is already pending only adds done, so
// one request serves every asker. Key keeps the first URL while Url follows redirects, so FPending
// and the cache are both keyed by the URL first asked.
void RdapFetcher::Ask(const std::string &url, const std::optional<Span> &query,
                      const std::optional<net::Endpoint> &namedBy, bool publicOnly, std::function<void(Got)> done,
                      std::chrono::milliseconds spent)
{
    if (auto got = AtHand(url, query)) {
        done(std::move(*got));
        return;
    }
    if (const auto pending = FPending.find(url); pending != FPending.end()) {
        pending->second->Waiting.push_back(std::move(done));
        return;
    }
    auto request = std::make_shared<Request>();
    request->Key = request->Url = url;
    request->Query = query;
    request->From = namedBy;
    request->PublicOnly = publicOnly;
    request->Spent = spent;
    request->Waiting.push_back(std::move(done));
    FPending[url] = request;
    Queue(request);
}

// A refused URL or a stopped host finishes the request at once. The error names the server last
// asked and whether the URL came from a redirect, a link or the caller. Otherwise the request only
// waits in its host's queue until Step starts it.
void RdapFetcher::Queue(std::shared_ptr<Request> request)
{
    std::string why;
    const auto where = ParseHttpsUrl(request->Url, why);
    if (!where) {
        Got got;
        got.Error = (request->Server.empty() ? request->Url : request->Server) + ": "
            + (request->Redirects > 0 ? "redirect to " : request->From ? "link to " : "URL ") + request->Url
            + " refused: " + why;
        Finish(*request, std::move(got));
        return;
    }
    Host &host = HostOf(where->Host);
    if (!host.StoppedUntil.empty()) {
        Got got;
        got.Error = host.StoppedUntil;
        got.RateLimited = true;
        Finish(*request, std::move(got));
        return;
    }
    host.Queue.push_back(std::move(request));
}

// The callbacks are moved out and the pending entry is erased before any callback runs. A callback
// that asks the same URL again therefore creates a new request instead of joining this finished
// one.
void RdapFetcher::Finish(Request &request, Got got)
{
    got.Spent = request.Spent;
    const auto waiting = std::move(request.Waiting);
    request.Waiting.clear();
    FPending.erase(request.Key);
    for (const auto &done : waiting)
        done(got);
}

bool RdapFetcher::Step(std::chrono::milliseconds wait)
{
    Moment now = Now();
    std::optional<Moment> nextStart;
    for (auto &[name, host] : FHosts) {
        while (!host.Queue.empty() && host.Pace.MayStart(now)) {
            auto request = host.Queue.front();
            host.Queue.pop_front();
            // An answer that came in while it waited may hold it.
            if (request->Redirects == 0 && !request->Retried) {
                if (auto got = AtHand(request->Key, request->Query)) {
                    Finish(*request, std::move(*got));
                    continue;
                }
            }
            std::string why;
            const auto where = ParseHttpsUrl(request->Url, why);
            request->Server = where->Display();
            const auto addresses = FHttps.Resolve(*where, why);
            if (addresses.empty()) {
                Got got;
                got.Error = request->Server + ": cannot resolve " + where->Host + ": " + why;
                Finish(*request, std::move(got));
                continue;
            }
            const net::Endpoint *internal = nullptr;
            // When a URL was named by a server, MayFollow refuses addresses that lead inward from
            // a public one, and on refusal sets internal to the offending address.
            if (request->From && !net::MayFollow(*request->From, addresses, &internal)) {
                Got got;
                got.Error = request->Server + ": " + (request->Redirects > 0 ? "redirect" : "link") + " to "
                    + request->Url
                    + " refused: " + where->Host + " has the internal address " + internal->Text()
                    + ", named by the public address " + request->From->Text();
                Finish(*request, std::move(got));
                continue;
            }
            // A URL from the program's own data is refused if any resolved address is internal,
            // unless --resolve names its host.
            if (!request->From && request->PublicOnly && !Pinned(where->Host)) {
                const auto inside = std::find_if(addresses.begin(), addresses.end(),
                                                 [](const net::Endpoint &each) { return net::IsInternal(each); });
                if (inside != addresses.end()) {
                    Got got;
                    got.Error = request->Server + ": " + request->Url + " refused: " + where->Host
                        + " has the internal address " + inside->Text() + " (name it with --resolve to ask it)";
                    Finish(*request, std::move(got));
                    continue;
                }
            }
            // The query's requests together are bounded, not its waits.
            if (FSettings.QueryLimit.count() > 0 && request->Spent >= FSettings.QueryLimit) {
                Got got;
                got.Error = request->Server + ": " + request->Url + " not asked: the query's requests took "
                    + net::SecondsText(FSettings.QueryLimit) + " s, its limit";
                Finish(*request, std::move(got));
                continue;
            }
            // StartedAt lets the time under way be added to Spent when the answer comes.
            // Pace.Started counts the request as in flight on its host.
            request->StartedAt = now;
            host.Pace.Started();
            const uint64_t id = FNextId++;
            FUnderWay[id] = {name, request};
            FHttps.Start(id, request->Url, *where, addresses);
            ++FCounts.Asked;
        }
        // The earliest start among hosts with queued work keeps Run from sleeping past it.
        if (!host.Queue.empty()) {
            const auto next = host.Pace.NextStart(now);
            if (next && (!nextStart || *next < *nextStart))
                nextStart = next;
        }
    }
    if (FUnderWay.empty() && !nextStart)
        return false;
    // For example, with wait at 1000 ms and a next start 300 ms ahead, Run waits 300 ms; a start
    // already due clamps the wait to 0.
    if (nextStart)
        wait = std::min(wait, std::max(Moment{0}, *nextStart - now));
    for (auto &done : FHttps.Run(FUnderWay.empty() ? wait : wait)) {
        const auto found = FUnderWay.find(done.Id);
        if (found == FUnderWay.end())
            continue;
        const auto [hostName, request] = found->second;
        FUnderWay.erase(found);
        // Finished frees the host's slot in its pace, and the time under way is added to the
        // request's Spent.
        FHosts.at(hostName).Pace.Finished(Now());
        request->Spent += Now() - request->StartedAt;
        Answered(request, std::move(done.Answer));
    }
    return true;
}

void RdapFetcher::Answered(const std::shared_ptr<Request> &request, Response response)
{
    std::string why;
    const auto where = ParseHttpsUrl(request->Url, why);
    Host &host = HostOf(where->Host);
    const std::string server = where->Display();
    Got got;
    got.Peer = response.Peer;
    // A transport failure finishes the request and is not kept.
    if (response.Failed != Response::Failure::None) {
        got.Error = server + ": " + response.Error;
        Finish(*request, std::move(got));
        return;
    }
    // A 429 always counts as a rate limit; a 503 counts only when it carries Retry-After. A
    // missing or unreadable Retry-After falls back to DefaultRetryWait.
    const bool limited = response.Status == 429 || (response.Status == 503 && !response.RetryAfter.empty());
    if (limited) {
        const std::time_t wall = std::time(nullptr);
        const auto asked = ParseRetryAfter(response.RetryAfter, wall);
        const Moment waitFor = asked.value_or(DefaultRetryWait);
        // Once per host: a second "too many" means our pace is still too
        // fast for it, and asking on risks a longer block.
        if (!host.Retried && waitFor <= MaxRetryWait) {
            host.Retried = request->Retried = true;
            host.Pace.HoldUntil(Now() + waitFor);
            // The request goes to the front of the queue so it is the next one sent after the
            // hold. It stays in FPending, so other askers keep waiting for it.
            host.Queue.push_front(request);
            return;
        }
        // Asking on would only lengthen the block: this host is done for
        // this run, and every query left for it is told when to try again.
        host.StoppedUntil = server + " answered HTTP " + std::to_string(response.Status)
            + (response.RetryAfter.empty() ? "" : " (Retry-After: " + response.RetryAfter + ")")
            + "; not asked again in this run; try again after "
            + UtcText(wall + std::time_t((waitFor.count() + 999) / 1000));
        got.Error = host.StoppedUntil;
        got.RateLimited = true;
        // Every request queued for this host ends with the same error. Later Queue calls are
        // refused through StoppedUntil.
        auto left = std::move(host.Queue);
        host.Queue.clear();
        Finish(*request, got);
        for (const auto &each : left)
            Finish(*each, got);
        return;
    }
    if (IsRedirect(response.Status)) {
        if (response.Location.empty()) {
            got.Error = server + ": HTTP " + std::to_string(response.Status) + " redirect without a Location";
        } else if (request->Redirects == MaxRedirects) {
            got.Error = server + ": more than " + std::to_string(MaxRedirects) + " redirects";
        } else {
            ++request->Redirects;
            // The next hop is judged against the address of the server that sent the redirect. At
            // MaxRedirects further redirects end with an error.
            if (response.Peer)
                request->From = response.Peer;
            request->Url = response.Location;
            Queue(request);
            return;
        }
        Finish(*request, std::move(got));
        return;
    }
    auto answer = std::make_shared<Stored>();
    // The answer is stored under the first URL, while Url records where it finally came from.
    answer->Key = request->Key;
    answer->Url = request->Url;
    answer->Server = server;
    answer->Status = response.Status;
    answer->Time = int64_t(std::time(nullptr));
    answer->Body = std::move(response.Body);
    if (response.Peer)
        answer->Peer = response.Peer->Text() + ' ' + std::to_string(response.Peer->Port());
    // Only 200 bodies within MaxDepth are parsed, with invalid UTF-8 replaced first. Parsing with
    // exceptions off marks a bad body as discarded instead of throwing, and such an answer gets no
    // range.
    if (response.Status == 200 && DepthWithin(answer->Body, MaxDepth)) {
        const Json body = Json::parse(ReplaceInvalidUtf8(answer->Body), nullptr, false);
        if (!body.is_discarded())
            answer->Covers = SpanOf(body);
    }
    got.Answer = answer;
    // Answers and "no such object" are kept; a server's trouble is not.
    if (response.Status == 200 || response.Status == 404)
        Keep(answer);
    Finish(*request, std::move(got));
}

// The host shown is the one with queued work that must wait longest. Milliseconds are rounded up,
// so 1200 ms reads "2 s"; with no such host the text is empty.
std::string RdapFetcher::Waiting() const
{
    const Moment now = Now();
    std::string longest;
    Moment most{0};
    for (const auto &[name, host] : FHosts) {
        const auto next = host.Queue.empty() ? std::nullopt : host.Pace.NextStart(now);
        if (next && *next - now > most) {
            most = *next - now;
            longest = name;
        }
    }
    return longest.empty() ? longest : longest + " " + std::to_string((most.count() + 999) / 1000) + " s";
}

RdapFetcher::Counts RdapFetcher::Tally() const
{
    Counts counts = FCounts;
    // The connection count is read from FHttps at the time of the call.
    counts.Connections = FHttps.Connections();
    return counts;
}

} // namespace cli
