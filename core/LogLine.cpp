#include "core/LogLine.h"

namespace varnoth {

namespace {

// A bare IPv6 address.
LogAddress BareIPv6(std::string_view text)
{
    LogAddress found;
    if (text.find(':') == std::string_view::npos)
        return found;
    if (const std::optional<Ipv6Bytes> ipv6 = ParseIPv6(text)) {
        found.Kind = LogAddress::Family::IPv6;
        found.Text = text;
        found.IPv6 = *ipv6;
    }
    return found;
}

// A bare address of either family.
LogAddress Bare(std::string_view text)
{
    if (const std::optional<uint32_t> ipv4 = ParseIPv4(text)) {
        LogAddress found;
        found.Kind = LogAddress::Family::IPv4;
        found.Text = text;
        found.IPv4 = *ipv4;
        return found;
    }
    return BareIPv6(text);
}

// An IPv6 address, with or without a zone index ("%eth0", not empty).
LogAddress WithZone(std::string_view text)
{
    const size_t percent = text.find('%');
    if (percent != std::string_view::npos && percent + 1 == text.size())
        return {};
    return BareIPv6(text.substr(0, percent));
}

// A port number: 1 to 5 digits, at most 65535.
bool IsPort(std::string_view text)
{
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= 65535;
}

} // namespace

namespace detail {

LogAddress FindOtherAddress(std::string_view field)
{
    LogAddress found;
    // A forwarded-for list: the first entry is the client.
    const size_t comma = field.find(',');
    if (comma != std::string_view::npos) {
        field = field.substr(0, comma);
        found = Bare(field);
        if (found.Kind != LogAddress::Family::None)
            return found;
    }

    if (!field.empty() && field.front() == '[') {
        const size_t close = field.find(']');
        if (close == std::string_view::npos)
            return {};
        const std::string_view rest = field.substr(close + 1);
        if (!rest.empty() && !(rest.front() == ':' && IsPort(rest.substr(1))))
            return {};
        return WithZone(field.substr(1, close - 1));
    }
    if (field.find('%') != std::string_view::npos)
        return WithZone(field);

    // IPv4:PORT. With more than one colon the field is an IPv6 address or
    // nothing: a port after an IPv6 address needs brackets.
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos || field.find(':', colon + 1) != std::string_view::npos
        || !IsPort(field.substr(colon + 1)))
        return {};
    found = Bare(field.substr(0, colon));
    if (found.Kind != LogAddress::Family::IPv4)
        return {};
    return found;
}

} // namespace detail

} // namespace varnoth
