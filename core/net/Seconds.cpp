/*
 * Converts --timeout text to milliseconds and back, working in whole milliseconds without floating
 * point.
 */
#include "core/net/Seconds.h"

#include <cstdio>

namespace varnoth::net {

// Milliseconds are counted in a long long, stopped early past any bound.
std::optional<Milliseconds> ParseSeconds(std::string_view text)
{
    long long ms = 0;
    int fraction = -1;
    for (const char c : text) {
        // A second point fails this test and is refused below.
        if (c == '.' && fraction < 0) {
            fraction = 0;
        } else if (c >= '0' && c <= '9' && fraction < 3) {
            ms = ms * 10 + (c - '0');
            if (fraction >= 0)
                ++fraction;
            if (ms > 2'000'000'000'000LL)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (text.empty() || text == "." || text.back() == '.')
        return std::nullopt;
    for (int i = fraction < 0 ? 0 : fraction; i < 3; ++i)
        ms *= 10;
    if (ms < 1 || ms > 2'147'483'647)
        return std::nullopt;
    return Milliseconds(ms);
}

std::string SecondsText(Milliseconds ms)
{
    const long long count = ms.count();
    std::string text = std::to_string(count / 1000);
    if (count % 1000) {
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03lld", count % 1000);
        text += fraction;
        // "2.250" becomes "2.25"; a nonzero remainder leaves a nonzero digit, so the loop stops
        // before the point.
        while (text.back() == '0')
            text.pop_back();
    }
    return text;
}

} // namespace varnoth::net
