#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::net {

// The host in its compared form: labels of letters, digits, '-' and '_' of
// 1 to 63 bytes joined by dots, 253 bytes at most, not starting with '-'
// (an option, never a server), one trailing dot dropped, lower-cased; or a
// numeric IPv6 address. Nothing else is a host.
std::optional<std::string> NormalHost(std::string_view text);

// A port number: decimal digits, 1 to 65535.
std::optional<uint16_t> ParsePort(std::string_view text);

// A numeric IPv6 address (no brackets) in its shortest text form.
std::optional<std::string> NumericIPv6(std::string_view text);

} // namespace varnoth::net
