/*
 * Paces requests per RDAP host. DefaultRate supplies a built-in limit, ParseRate reads a user's
 * HOST=N/SECONDS, and ParseRetryAfter turns a server's Retry-After into a wait. HostPace keeps a
 * sliding window: the caller asks NextStart or MayStart, calls Started when it sends, Finished
 * when the answer arrives, and HoldUntil after a Retry-After. In-flight requests count against the
 * window together with the times of the last Count answers.
 */
#include "core/rdap/Pace.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace varnoth::rdap {

Rate DefaultRate(std::string_view host)
{
    // LACNIC: "10 queries per minute" per address, then a block of minutes.
    if (host == "rdap.lacnic.net")
        return {10, Moment{60'000}};
    // Every other host gets Rate's default of one request per 2000 ms.
    return {};
}

std::optional<HostRate> ParseRate(std::string_view text, std::string &why)
{
    // The rightmost '=' and '/' are used, and the '/' must follow the '='. Example:
    // "Rdap.Example=5/1.5" gives host "rdap.example", count 5 and period 1500 ms.
    const size_t equals = text.rfind('=');
    const size_t slash = text.rfind('/');
    if (equals == text.npos || equals == 0 || slash == text.npos || slash < equals) {
        why = "is not HOST=N/SECONDS";
        return std::nullopt;
    }
    HostRate rate;
    for (const char c : text.substr(0, equals))
        rate.Host += char(std::tolower(static_cast<unsigned char>(c)));
    const std::string_view count = text.substr(equals + 1, slash - equals - 1);
    const std::string seconds(text.substr(slash + 1));
    // The whole count must be consumed, so "5x" and an empty count are refused.
    const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), rate.Limit.Count);
    if (error != std::errc() || end != count.data() + count.size() || rate.Limit.Count < 1 || rate.Limit.Count > 1000) {
        why = "has a count that is not 1 to 1000";
        return std::nullopt;
    }
    char *stop = nullptr;
    // A leading digit is required, so strtod never sees a sign, spaces, "inf", "nan" or ".5"; any
    // of these gives -1, which the range test below rejects.
    const double value = seconds.empty() || !(std::isdigit(static_cast<unsigned char>(seconds[0])))
        ? -1
        : std::strtod(seconds.c_str(), &stop);
    // `stop` must reach the end, so trailing text such as "1.5s" is refused.
    if (value < 0.1 || value > 86400 || !stop || *stop != '\0') {
        why = "has a period that is not 0.1 to 86400 seconds";
        return std::nullopt;
    }
    rate.Limit.Period = Moment{std::llround(value * 1000)};
    return rate;
}

std::optional<Moment> ParseRetryAfter(std::string_view value, std::time_t now)
{
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    if (value.empty())
        return std::nullopt;
    uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Whole seconds are capped at one year; "120" gives 120000 ms.
    if (error == std::errc() && end == value.data() + value.size())
        return Moment{std::min<uint64_t>(seconds, 365ull * 86400) * 1000};
    // A digit string too long for 64 bits is also read as one year.
    if (error == std::errc::result_out_of_range)
        return Moment{365ll * 86400 * 1000};
    // IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT".
    std::tm tm{};
    const std::string text(value);
    const char *rest = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!rest || *rest != '\0')
        return std::nullopt;
    // timegm reads the broken-down time as UTC; a date at or before `now` gives a zero wait.
    const std::time_t at = ::timegm(&tm);
    return Moment{at > now ? int64_t(at - now) * 1000 : 0};
}

std::optional<Moment> HostPace::NextStart(Moment now) const
{
    // No start while the in-flight count has reached either cap.
    if (FInFlight >= FMaxInFlight || FInFlight >= FRate.Count)
        return std::nullopt;
    Moment next = std::max(now, FHold);
    size_t recent = 0;
    // Counts the kept answers that are still inside the period ending at `now`; the recent ones
    // are the last `recent` entries because times are pushed in increasing order.
    for (const Moment at : FAnswered)
        recent += at + FRate.Period > now ? 1 : 0;
    const size_t used = size_t(FInFlight) + recent;
    if (used >= size_t(FRate.Count)) {
        // The answers that must leave the period first make room.
        const size_t leaving = used - size_t(FRate.Count);
        // Because FInFlight is below Count here, `leaving` is below `recent` and the index stays
        // inside the deque. Example: Count 10, 2 in flight, 9 recent gives used 11 and leaving 1,
        // so the second-oldest recent answer must leave; the next start is its time plus Period.
        const Moment oldest = FAnswered[FAnswered.size() - recent + leaving];
        next = std::max(next, oldest + FRate.Period);
    }
    return next;
}

void HostPace::Finished(Moment now)
{
    // Must follow a matching Started, or the in-flight count goes negative.
    --FInFlight;
    FAnswered.push_back(now);
    // NextStart never needs more than Count past answers, so older ones are dropped.
    while (FAnswered.size() > size_t(FRate.Count))
        FAnswered.pop_front();
}

} // namespace varnoth::rdap
