#pragma once

#include "cli/HttpsMulti.h"
#include "core/rdap/AnswerCache.h"
#include "core/rdap/Covered.h"
#include "core/rdap/Pace.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct FetchSettings
{
    HttpsSettings Https;
    std::vector<varnoth::rdap::HostRate> Rates; // --rate, before the defaults
    int InFlightPerHost = 1;
    std::chrono::seconds MaxAge{86400}; // 0: the cache is not read
    std::string CacheDir;               // empty: no cache on disk
    // One query's requests, its redirects and the registrar's answer
    // included, are under way this long at most together; zero: no bound.
    // The waits of a host's pace are not counted: a long list waits long.
    std::chrono::milliseconds QueryLimit{0};
};

// The end of one URL asked for: an answer (of any status), or why none came.
struct Got
{
    enum class Source { Asked, Cache, Reused };
    std::shared_ptr<const varnoth::rdap::Stored> Answer;
    std::string Error;
    bool RateLimited = false; // the host asked us to wait: Error says till when
    Source From = Source::Asked;
    std::optional<varnoth::net::Endpoint> Peer;
    // Time the requests for it were under way, for the query's bound.
    std::chrono::milliseconds Spent{0};
};

// Asks RDAP URLs as a careful person would: an answer already at hand (this
// run's, or the disk cache's within MaxAge, or a network or AS range holding
// the query) is used instead; every server host has its own queue, paced by
// its rate with one request in flight; hosts are asked side by side. The first
// 429 (or 503 with Retry-After) of a host with a short wait is waited out and
// the request asked once more; a longer wait, or a second one, ends asking that
// host in this run.
class RdapFetcher
{
public:
    explicit RdapFetcher(FetchSettings settings);

    // Why the disk cache is not used, or empty.
    const std::string &CacheProblem() const { return FCacheProblem; }

    // Asks for `url`. `query` is what the query covers (for answers at hand),
    // `namedBy` the address of the server whose answer named the URL (its
    // redirects and links may not lead into an internal network). A URL from
    // the program's own data (`publicOnly`) may not lead there either unless
    // --resolve names its host. `spent` is the time the query's requests took
    // before this one. `done` runs once, maybe at once.
    void Ask(const std::string &url, const std::optional<varnoth::rdap::Span> &query,
             const std::optional<varnoth::net::Endpoint> &namedBy, bool publicOnly, std::function<void(Got)> done,
             std::chrono::milliseconds spent = {});

    // Starts what the hosts' paces allow and waits up to `wait` for answers;
    // runs their `done`s. False when nothing is queued or under way.
    bool Step(std::chrono::milliseconds wait);

    // For the progress line: a host whose next request waits, and how long.
    std::string Waiting() const;

    struct Counts
    {
        long Asked = 0;   // requests sent, retries and redirects included
        long Cache = 0;   // answered from the disk cache
        long Reused = 0;  // answered from this run's answers
        long Connections = 0;
    };
    Counts Tally() const;

private:
    struct Request
    {
        std::string Key; // the URL first asked
        std::string Url; // the URL to ask next (after redirects)
        std::optional<varnoth::rdap::Span> Query;
        std::optional<varnoth::net::Endpoint> From;
        std::string Server; // the host last asked, for messages
        int Redirects = 0;
        bool Retried = false;
        bool PublicOnly = false;
        varnoth::rdap::Moment Spent{0};     // under way, before the one now
        varnoth::rdap::Moment StartedAt{0}; // of the one under way
        std::vector<std::function<void(Got)>> Waiting;
    };
    struct Host
    {
        varnoth::rdap::HostPace Pace;
        std::deque<std::shared_ptr<Request>> Queue;
        std::string StoppedUntil; // set when the host asked us to stop
        bool Retried = false;     // one wait for a 429 or 503 was taken
    };

    std::optional<Got> AtHand(const std::string &key, const std::optional<varnoth::rdap::Span> &query);
    void Keep(std::shared_ptr<const varnoth::rdap::Stored> answer);
    void Queue(std::shared_ptr<Request> request);
    void Finish(Request &request, Got got);
    void Answered(const std::shared_ptr<Request> &request, varnoth::rdap::Response response);
    Host &HostOf(const std::string &name);
    varnoth::rdap::Moment Now() const;
    bool Pinned(const std::string &host) const;

    FetchSettings FSettings;
    HttpsMulti FHttps;
    std::unique_ptr<varnoth::rdap::AnswerCache> FCache;
    std::string FCacheProblem;
    varnoth::rdap::Coverage FCoverage;
    // This run's answers, the newest MaxKept; older ones are read back from
    // the disk cache.
    static constexpr size_t MaxKept = 1024;
    std::map<std::string, std::shared_ptr<const varnoth::rdap::Stored>> FKept;
    std::deque<std::string> FKeptOrder;
    std::map<std::string, std::shared_ptr<Request>> FPending; // by key: asked once
    std::map<std::string, Host> FHosts;
    std::map<uint64_t, std::pair<std::string, std::shared_ptr<Request>>> FUnderWay; // id -> host, request
    uint64_t FNextId = 1;
    Counts FCounts;
    const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
};

} // namespace cli
