/*
 * Turns address text into numbers by hand, accepting each form strictly and returning nullopt for
 * anything else, with no partial result. ParseIPv6 reads hexadecimal groups and one "::" gap, and
 * it hands a trailing dotted part to ParseIPv4. The two mapped-address helpers read the bytes that
 * ParseIPv6 produces.
 */
#include "core/Address.h"

#include <algorithm>

namespace varnoth {

namespace {

// The value of each hexadecimal digit, -1 for other characters.
constexpr auto HexDigits = [] {
    std::array<int8_t, 256> digits{};
    for (int c = 0; c < 256; ++c)
        digits[size_t(c)] = c >= '0' && c <= '9' ? int8_t(c - '0')
            : c >= 'a' && c <= 'f'              ? int8_t(c - 'a' + 10)
            : c >= 'A' && c <= 'F'              ? int8_t(c - 'A' + 10)
                                                : int8_t(-1);
    return digits;
}();

int HexDigit(char c)
{
    return HexDigits[static_cast<unsigned char>(c)];
}

unsigned Digit(char c)
{
    // The subtraction is unsigned, so every byte below '0' wraps to a huge value and one test
    // against 9 rejects all non-digits.
    return unsigned(static_cast<unsigned char>(c)) - '0';
}

} // namespace

std::optional<uint32_t> ParseIPv4(std::string_view text)
{
    const char *at = text.data();
    const char *const end = at + text.size();
    uint32_t number = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (at == end || *at++ != '.'))
            return std::nullopt;
        if (at == end || Digit(*at) > 9)
            return std::nullopt;
        unsigned value = Digit(*at++);
        if (at != end && Digit(*at) <= 9) {
            // A second digit after a first 0 is refused, so "01" fails while "0" alone passes.
            if (value == 0) // a leading zero
                return std::nullopt;
            value = value * 10 + Digit(*at++);
            if (at != end && Digit(*at) <= 9) {
                value = value * 10 + Digit(*at++);
                // Only a three-digit part can pass 255. A fourth digit is left for the next step,
                // where it fails as not being a dot or, in the last part, as trailing text.
                if (value > 255)
                    return std::nullopt;
            }
        }
        number = number << 8 | value;
    }
    if (at != end)
        return std::nullopt;
    return number;
}

std::optional<Ipv6Bytes> ParseIPv6(std::string_view text)
{
    uint16_t groups[8];
    int count = 0;
    int gap = -1; // the group count where "::" stands
    size_t i = 0;
    const size_t n = text.size();
    if (n == 0)
        return std::nullopt;
    if (text[0] == ':') {
        if (n < 2 || text[1] != ':')
            return std::nullopt;
        gap = 0;
        i = 2;
    }
    while (i < n) {
        const size_t start = i;
        uint32_t value = 0;
        int digit;
        // Up to five digits are read, one more than a group may hold, so the length test below
        // catches a group that is too long.
        while (i < n && (digit = HexDigit(text[i])) >= 0 && i - start < 5) {
            value = value << 4 | uint32_t(digit);
            ++i;
        }
        if (i < n && text[i] == '.') {
            // The last 32 bits in dotted form.
            const std::optional<uint32_t> ipv4 = ParseIPv4(text.substr(start));
            // The dotted part fills two groups, so at most six may come before it. ParseIPv4 only
            // succeeds at the end of the text, so i jumps to n.
            if (!ipv4 || count > 6)
                return std::nullopt;
            groups[count++] = uint16_t(*ipv4 >> 16);
            groups[count++] = uint16_t(*ipv4);
            i = n;
            break;
        }
        const size_t digits = i - start;
        if (digits == 0 || digits > 4 || count == 8)
            return std::nullopt;
        groups[count++] = uint16_t(value);
        if (i == n)
            break;
        // A single colon must be followed by more text, so a trailing ":" fails while a trailing
        // "::" is kept.
        if (text[i] != ':' || ++i == n)
            return std::nullopt;
        if (text[i] == ':') {
            if (gap >= 0)
                return std::nullopt;
            gap = count;
            ++i;
        }
    }
    // "::" stands for one zero group at least.
    if (gap < 0 ? count != 8 : count > 7)
        return std::nullopt;

    Ipv6Bytes address{};
    const int zeros = 8 - count;
    // Groups after the gap shift right by the missing count. "1::2" has two groups and gap 1, so
    // the 2 lands in group 7, bytes 14 and 15. With a trailing "::" the gap is never met, and the
    // zero-initialized tail stays.
    for (int g = 0, at = 0; g < count; ++g, ++at) {
        if (g == gap)
            at += zeros;
        address[2 * at] = uint8_t(groups[g] >> 8);
        address[2 * at + 1] = uint8_t(groups[g]);
    }
    return address;
}

bool IsIPv4Mapped(const Ipv6Bytes &address)
{
    return std::all_of(address.begin(), address.begin() + 10, [](uint8_t b) { return b == 0; })
        && address[10] == 0xFF && address[11] == 0xFF;
}

uint32_t MappedIPv4(const Ipv6Bytes &address)
{
    return uint32_t(address[12]) << 24 | uint32_t(address[13]) << 16 | uint32_t(address[14]) << 8 | address[15];
}

} // namespace varnoth
