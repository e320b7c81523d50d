/*
 * Parses --resolve entries and picks the addresses to connect to, in order: the first override
 * whose Host equals host, then host as a numeric address, then the system resolver.
 */
#include "core/net/Resolve.h"

#include "core/net/Host.h"

#include <algorithm>

namespace varnoth::net {

std::optional<Override> ParseResolve(std::string_view text)
{
    // The host ends at the first colon: "whois.example:[2001:db8::1]:4343" gives host
    // "whois.example", address 2001:db8::1 and port 4343.
    const size_t colon = text.find(':');
    if (colon == text.npos)
        return std::nullopt;
    const auto host = NormalHost(text.substr(0, colon));
    if (!host || host->find(':') != host->npos)
        return std::nullopt;
    std::string_view rest = text.substr(colon + 1);
    std::optional<Endpoint> address;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == rest.npos)
            return std::nullopt;
        address = Endpoint::Parse(rest.substr(1, close - 1), 0);
        if (!address || address->Family() != AF_INET6)
            return std::nullopt;
        rest.remove_prefix(close + 1);
    } else {
        // Without brackets the IPv4 address runs to the next colon or the end.
        const size_t end = std::min(rest.find(':'), rest.size());
        address = Endpoint::Parse(rest.substr(0, end), 0);
        if (!address || address->Family() != AF_INET)
            return std::nullopt;
        rest.remove_prefix(end);
    }
    Override entry{*host, *address, std::nullopt};
    if (!rest.empty()) {
        // What remains must be ':' and a port; a lone ":" leaves an empty port text and is
        // refused.
        const auto port = ParsePort(rest.substr(1));
        if (rest.front() != ':' || !port)
            return std::nullopt;
        entry.Port = *port;
    }
    return entry;
}

std::vector<Endpoint> Resolve(const std::vector<Override> &overrides, const std::string &host, uint16_t port,
                              std::string &error)
{
    for (const Override &entry : overrides) {
        // Compared exactly, so host matches only in the lower-cased NormalHost form the entries
        // keep.
        if (entry.Host == host) {
            Endpoint address = entry.Address;
            address.SetPort(entry.Port.value_or(port));
            return {address};
        }
    }
    if (const auto numeric = Endpoint::Parse(host, port))
        return {*numeric};
    return ResolveHost(host, port, error);
}

} // namespace varnoth::net
