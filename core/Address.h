#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace varnoth {

// An IPv6 address, most significant byte first.
using Ipv6Bytes = std::array<uint8_t, 16>;

// An IPv4 address in dotted form: four decimal parts of 0 to 255, none with
// a leading zero (which some readers take for octal). The first part is the
// most significant byte. The forms inet_pton accepts, and only those.
std::optional<uint32_t> ParseIPv4(std::string_view text);

// An IPv6 address in any text form RFC 4291 gives: eight groups of one to
// four hexadecimal digits in either case, one run of zero groups written as
// "::", the last two groups as a dotted IPv4 address. The forms inet_pton
// accepts, and only those (no zone index, no brackets).
std::optional<Ipv6Bytes> ParseIPv6(std::string_view text);

// ::ffff:a.b.c.d, an IPv4 address in IPv6 form.
bool IsIPv4Mapped(const Ipv6Bytes &address);
// The IPv4 address of an IPv4-mapped address.
uint32_t MappedIPv4(const Ipv6Bytes &address);

} // namespace varnoth
