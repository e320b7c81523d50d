/*
 * Checks and normalizes host and port text; NormalHost sends anything with a colon to NumericIPv6,
 * which parses through Endpoint and returns inet_ntop's form, so "2001:DB8:0:0::1" becomes
 * "2001:db8::1".
 */
#include "core/net/Host.h"

#include "core/net/Endpoint.h"

#include <sys/socket.h>

namespace varnoth::net {

namespace {

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::optional<uint16_t> ParsePort(std::string_view text)
{
    // Five digits at most keeps port within unsigned before the range check; leading zeros pass,
    // so "080" is 80.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = port * 10 + unsigned(c - '0');
    }
    if (port == 0 || port > 65535)
        return std::nullopt;
    return uint16_t(port);
}

std::optional<std::string> NumericIPv6(std::string_view text)
{
    const auto parsed = Endpoint::Parse(text, 0);
    if (!parsed || parsed->Family() != AF_INET6)
        return std::nullopt;
    return parsed->Text();
}

std::optional<std::string> NormalHost(std::string_view text)
{
    if (text.find(':') != text.npos)
        return NumericIPv6(text);
    if (!text.empty() && text.front() == '-')
        return std::nullopt;
    // Only one dot is dropped: "a.." leaves "a.", whose empty last label is refused below.
    if (!text.empty() && text.back() == '.')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 253)
        return std::nullopt;
    std::string host;
    size_t label = 0;
    for (const char c : text) {
        if (c == '.') {
            // An empty label, from a leading dot or two dots in a row, is refused.
            if (label == 0)
                return std::nullopt;
            label = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                   || c == '_') {
            if (++label > 63)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
        host += Lower(c);
    }
    if (label == 0)
        return std::nullopt;
    return host;
}

} // namespace varnoth::net
