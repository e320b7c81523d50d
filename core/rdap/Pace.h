#pragma once

#include <chrono>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::rdap {

// Times on a monotonic clock, counted from any start; the caller passes the
// time, so the rules below can be run against a made-up clock.
using Moment = std::chrono::milliseconds;

// At most Count requests started in any Period.
struct Rate
{
    int Count = 1;
    Moment Period{2000};
    bool operator==(const Rate &) const = default;
};

// A 429 or 503 asking for a wait up to this long is waited for and the
// request sent once more; a longer one ends asking the host in this run.
inline constexpr Moment MaxRetryWait{60'000};
// The wait taken when a 429 names none.
inline constexpr Moment DefaultRetryWait{10'000};

// What a registry publishes for its RDAP service, else a careful default: one
// request every two seconds. LACNIC allows about 10 queries a minute.
Rate DefaultRate(std::string_view host);

// --rate HOST=N/SECONDS: N from 1 to 1000 requests per SECONDS (0.1 to
// 86400); nothing, with the reason in `why`, otherwise.
struct HostRate
{
    std::string Host;
    Rate Limit;
};
std::optional<HostRate> ParseRate(std::string_view text, std::string &why);

// A Retry-After value: seconds, or an HTTP date (`now` is the wall clock's
// time of the answer). Nothing when it is neither.
std::optional<Moment> ParseRetryAfter(std::string_view value, std::time_t now);

// The pace of one server host: requests answered in the last period, those
// in flight (counted as in the period too), and a time before which nothing
// may start.
class HostPace
{
public:
    explicit HostPace(Rate rate = {}, int inFlight = 1) : FRate(rate), FMaxInFlight(inFlight) {}

    // The earliest time a request may start, `now` or later; nothing while
    // all the requests allowed are in flight.
    std::optional<Moment> NextStart(Moment now) const;
    bool MayStart(Moment now) const
    {
        const auto next = NextStart(now);
        return next && *next <= now;
    }
    void Started() { ++FInFlight; }
    // A request's answer came at `now`: the server saw it no later, so the
    // period counts from here, whatever the network's delays.
    void Finished(Moment now);
    // Nothing starts before `until` (a server's Retry-After).
    void HoldUntil(Moment until) { FHold = std::max(FHold, until); }
    int InFlight() const { return FInFlight; }
    const Rate &Limit() const { return FRate; }

private:
    Rate FRate;
    int FMaxInFlight;
    int FInFlight = 0;
    Moment FHold{0};
    std::deque<Moment> FAnswered; // the last Count answers' times, oldest first
};

} // namespace varnoth::rdap
