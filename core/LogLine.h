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
    uint32_t IPv4 = 0;
    Ipv6Bytes IPv6{};
};

// The first field of a line: its leading blanks (space, TAB, VT, FF, CR) and
// NUL bytes skipped, up to the next one. Empty for a blank line.
std::string_view FirstField(std::string_view line);

// The address a field names. Besides a bare address (ParseIPv4, ParseIPv6):
// "IPv4:PORT", "[IPv6]:PORT", "[IPv6]", an IPv6 address with a zone index
// ("fe80::1%eth0", in brackets too), and the first entry of a forwarded-for
// list ("a,b", "a," with the rest of the list in the next field). Forms that
// could be read more than one way (octal or short IPv4 forms, a port after an
// IPv6 address without brackets) name no address.
LogAddress FindAddress(std::string_view field);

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
    const char *lf = next(begin, '\n');
    const char *cr = next(begin, '\r');
    for (;;) {
        if (lf < begin)
            lf = next(begin, '\n');
        if (cr < begin)
            cr = next(begin, '\r');
        const char *const stop = lf < cr ? lf : cr;
        if (stop == end)
            return begin;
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
