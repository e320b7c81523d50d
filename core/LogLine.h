#pragma once

// Reading addresses out of log lines, as varnoth-cli locate does for each line
// of its input: where lines end, which field holds the address, and the
// address forms that servers and proxies write around it.

#include "core/Address.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace varnoth {

// An address found in a field, or none.
struct LogAddress
{
    enum class Family : uint8_t { None, IPv4, IPv6 };

    Family Kind = Family::None;
    // The address itself, a part of the field: without port, brackets, zone
    // index or the rest of a list.
    std::string_view Text;
    uint32_t IPv4 = 0;  // when Kind is IPv4
    Ipv6Bytes IPv6;     // when Kind is IPv6 (left unset otherwise: this is per line)
};

namespace detail {

// Space, TAB, VT, FF, CR and NUL, which end a field: one comparison for the
// characters of an address.
inline bool IsBlank(char c)
{
    constexpr uint64_t Blanks = 1ull << ' ' | 1ull << '\t' | 1ull << '\v' | 1ull << '\f' | 1ull << '\r' | 1ull << 0;
    const auto byte = static_cast<unsigned char>(c);
    return byte <= ' ' && (Blanks >> byte & 1) != 0;
}

// FindAddress for fields that are not a bare address.
LogAddress FindOtherAddress(std::string_view field);

} // namespace detail

// The first field of a line: its leading blanks (space, TAB, VT, FF, CR) and
// NUL bytes skipped, up to the next one. Empty for a blank line.
inline std::string_view FirstField(std::string_view line)
{
    const char *at = line.data();
    const char *const end = at + line.size();
    while (at < end && detail::IsBlank(*at))
        ++at;
    const char *const field = at;
    while (at < end && !detail::IsBlank(*at))
        ++at;
    return {field, size_t(at - field)};
}

// The address a field names. Besides a bare address (ParseIPv4, ParseIPv6):
// "IPv4:PORT", "[IPv6]:PORT", "[IPv6]", an IPv6 address with a zone index
// ("fe80::1%eth0", in brackets too), and the first entry of a forwarded-for
// list ("a,b", "a," with the rest of the list in the next field). Forms that
// could be read more than one way (octal or short IPv4 forms, a port after an
// IPv6 address without brackets) name no address.
inline LogAddress FindAddress(std::string_view field)
{
    // Bare addresses first, dotted IPv4 before IPv6: most fields are one
    // (inline: this runs once a line).
    LogAddress found;
    if (const std::optional<uint32_t> ipv4 = ParseIPv4(field)) {
        found.Kind = LogAddress::Family::IPv4;
        found.Text = field;
        found.IPv4 = *ipv4;
        return found;
    }
    if (const std::optional<Ipv6Bytes> ipv6 = ParseIPv6(field)) {
        found.Kind = LogAddress::Family::IPv6;
        found.Text = field;
        found.IPv6 = *ipv6;
        return found;
    }
    return detail::FindOtherAddress(field);
}

// Splits text into lines ended by LF, CR LF or a lone CR, calling
// line(begin, end) for each ended line, and returns where the unended rest
// begins. `afterCr` carries a CR that ended the text before over to this call,
// so that a CR LF split between two calls ends one line; it is updated for
// the next call. Each byte is looked at by memchr about once.
template <class Line>
const char *SplitLines(const char *begin, const char *end, bool &afterCr, Line &&line)
{
    if (begin == end)
        return begin;
    if (afterCr && *begin == '\n')
        ++begin;
    afterCr = false;
    const auto next = [end](const char *from, char c) {
        const void *found = std::memchr(from, c, size_t(end - from));
        return found ? static_cast<const char *>(found) : end;
    };
    // The next LF and the next CR, each looked for again only once passed.
    const char *lf = nullptr;
    const char *cr = next(begin, '\r');
    for (;;) {
        if (cr < begin)
            cr = next(begin, '\r');
        if (cr == end) {
            // No CR in the rest: the plain loop of LF ends.
            while (const void *found = std::memchr(begin, '\n', size_t(end - begin))) {
                line(begin, static_cast<const char *>(found));
                begin = static_cast<const char *>(found) + 1;
            }
            return begin;
        }
        if (!lf || lf < begin)
            lf = next(begin, '\n');
        const char *const stop = lf < cr ? lf : cr;
        line(begin, stop);
        begin = stop + 1;
        if (stop == cr) {
            if (begin == end) {
                afterCr = true;
                return begin;
            }
            if (*begin == '\n')
                ++begin;
        }
    }
}

} // namespace varnoth
