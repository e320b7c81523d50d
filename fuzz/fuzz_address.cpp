// An input line as locate reads it: ParseIPv4 and ParseIPv6 must accept
// exactly what the C library's inet_pton accepts, with the same bytes; an
// IPv4-mapped address must give back the IPv4 address it holds. The address
// that FindAddress takes out of a log's field (port, brackets, zone, list)
// is a piece of the field that inet_pton reads the same.
#include "core/Address.h"
#include "core/LogLine.h"

#include "FuzzCheck.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool IsSpace(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == 0;
}

void CompareWithPton(std::string_view text)
{
    // inet_pton reads up to a NUL; the parsers never stop early.
    const bool nul = text.find('\0') != text.npos;
    const std::string copy(text);

    unsigned char four[4];
    const bool pton4 = !nul && inet_pton(AF_INET, copy.c_str(), four) == 1;
    const std::optional<uint32_t> ipv4 = varnoth::ParseIPv4(text);
    Check(ipv4.has_value() == pton4);
    if (ipv4) {
        const uint32_t number = uint32_t(four[0]) << 24 | uint32_t(four[1]) << 16 | uint32_t(four[2]) << 8 | four[3];
        Check(*ipv4 == number);
    }

    unsigned char six[16];
    const bool pton6 = !nul && inet_pton(AF_INET6, copy.c_str(), six) == 1;
    const std::optional<varnoth::Ipv6Bytes> ipv6 = varnoth::ParseIPv6(text);
    Check(ipv6.has_value() == pton6);
    if (ipv6) {
        Check(std::memcmp(ipv6->data(), six, 16) == 0);
        static const unsigned char Prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        Check(varnoth::IsIPv4Mapped(*ipv6) == (std::memcmp(six, Prefix, 12) == 0));
        if (varnoth::IsIPv4Mapped(*ipv6)) {
            const uint32_t number = uint32_t(six[12]) << 24 | uint32_t(six[13]) << 16 | uint32_t(six[14]) << 8 | six[15];
            Check(varnoth::MappedIPv4(*ipv6) == number);
        }
    }
    Check(!(ipv4 && ipv6));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The whole input as one address, as an argument of locate gives it.
    const std::string_view whole(reinterpret_cast<const char *>(data), size);
    CompareWithPton(whole);

    // The whole input as one line (without its line feeds), as standard
    // input gives it: the field is a piece of the line with only blanks
    // before it and a blank or the end after it.
    const char *begin = whole.data();
    const char *end = begin + whole.size();
    if (const void *newline = std::memchr(begin, '\n', size))
        end = static_cast<const char *>(newline);
    const std::string_view field = varnoth::FirstField({begin, size_t(end - begin)});
    if (field.empty()) {
        for (const char *c = begin; c < end; ++c)
            Check(IsSpace(uint8_t(*c)));
        return 0;
    }
    Check(field.data() >= begin && field.data() + field.size() <= end);
    for (const char *c = begin; c < field.data(); ++c)
        Check(IsSpace(uint8_t(*c)));
    for (const char c : field)
        Check(!IsSpace(uint8_t(c)));
    const char *after = field.data() + field.size();
    Check(after == end || IsSpace(uint8_t(*after)));
    CompareWithPton(field);

    const varnoth::LogAddress found = varnoth::FindAddress(field);
    if (found.Kind == varnoth::LogAddress::Family::None)
        return 0;
    Check(found.Text.data() >= field.data() && found.Text.data() + found.Text.size() <= after);
    if (found.Kind == varnoth::LogAddress::Family::IPv4) {
        const std::optional<uint32_t> ipv4 = varnoth::ParseIPv4(found.Text);
        Check(ipv4 && *ipv4 == found.IPv4);
    } else {
        const std::optional<varnoth::Ipv6Bytes> ipv6 = varnoth::ParseIPv6(found.Text);
        Check(ipv6 && *ipv6 == found.IPv6);
    }
    CompareWithPton(found.Text);
    return 0;
}
