#pragma once

#include "core/whois/Address.h"
#include "core/whois/Exchange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::whois {

// The values of varnoth-cli's network options, kept apart from the commands
// so that tests and fuzz targets reach them.

// A --resolve entry: HOST answered with Address (and Port, when given).
struct Override
{
    std::string Host;
    Endpoint Address;
    std::optional<uint16_t> Port;
};

// --timeout SECONDS: digits with at most three after a decimal point, from
// 0.001 to 2147483.647.
std::optional<Milliseconds> ParseSeconds(std::string_view text);

// --resolve HOST:ADDRESS[:PORT]: HOST a host name (NormalHost), ADDRESS a
// dotted IPv4 address or an IPv6 address in brackets, PORT 1 to 65535.
std::optional<Override> ParseResolve(std::string_view text);

} // namespace varnoth::whois
