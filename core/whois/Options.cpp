/*
 * Parses two option values: a count of seconds with at most three decimals into milliseconds, and
 * a HOST:ADDRESS[:PORT] override that pins a host name to one address.
 */
#include "core/whois/Options.h"

#include "core/whois/Chain.h"

#include <algorithm>

namespace varnoth::whois {

// Milliseconds are counted in a long long, stopped early past any bound.
std::optional<Milliseconds> ParseSeconds(std::string_view text)
{
    long long ms = 0;
    int fraction = -1;
    for (const char c : text) {
        if (c == '.' && fraction < 0) {
            fraction = 0;
        } else if (c >= '0' && c <= '9' && fraction < 3) {
            ms = ms * 10 + (c - '0');
            if (fraction >= 0)
                ++fraction;
            // Stops before the long long could overflow on a long run of digits.
            if (ms > 2'000'000'000'000LL)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Rejects empty text, ".", and a trailing dot; a leading dot is kept, so ".5" gives 500.
    if (text.empty() || text == "." || text.back() == '.')
        return std::nullopt;
    for (int i = fraction < 0 ? 0 : fraction; i < 3; ++i)
        ms *= 10;
    // Zero is refused, and the upper bound is the int range in milliseconds.
    if (ms < 1 || ms > 2'147'483'647)
        return std::nullopt;
    return Milliseconds(ms);
}

std::optional<Override> ParseResolve(std::string_view text)
{
    const size_t colon = text.find(':');
    if (colon == text.npos)
        return std::nullopt;
    const auto host = NormalHost(text.substr(0, colon));
    // A host with a colon is refused, since the colon separates the fields.
    if (!host || host->find(':') != host->npos)
        return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    std::optional<Endpoint> address;
    // The bracketed form takes only IPv6; the bare form below takes only IPv4, up to the next
    // colon.
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == rest.npos)
            return std::nullopt;
        address = Endpoint::Parse(rest.substr(1, close - 1), DefaultPort);
        if (!address || address->Family() != AF_INET6)
            return std::nullopt;
        rest.remove_prefix(close + 1);
    } else {
        const size_t end = std::min(rest.find(':'), rest.size());
        address = Endpoint::Parse(rest.substr(0, end), DefaultPort);
        if (!address || address->Family() != AF_INET)
            return std::nullopt;
        rest.remove_prefix(end);
    }
    Override entry{*host, *address, std::nullopt};
    if (!rest.empty()) {
        // The port goes through ParseServer with the placeholder host "x", so it follows
        // ParseServer's port rules; without a port, Port stays unset.
        const auto withPort = ParseServer("x:" + std::string(rest.substr(1)));
        if (rest.front() != ':' || !withPort)
            return std::nullopt;
        entry.Port = withPort->Port;
    }
    return entry;
}

} // namespace varnoth::whois
