#pragma once

#include "core/net/Endpoint.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::net {

// varnoth-cli's --resolve, the same for whois and rdap, kept apart from the
// commands so that tests and fuzz targets reach it.

// A --resolve entry: HOST answered with Address (and Port, when given).
struct Override
{
    std::string Host;
    Endpoint Address;
    std::optional<uint16_t> Port;
};

// --resolve HOST:ADDRESS[:PORT]: HOST a host name (NormalHost), ADDRESS a
// dotted IPv4 address or an IPv6 address in brackets, PORT 1 to 65535.
std::optional<Override> ParseResolve(std::string_view text);

// The addresses to connect to for HOST on PORT: a --resolve entry's when one
// names the host (its own port, if it gives one, in place of PORT), the
// address itself when HOST is numeric, else the system resolver's
// (ResolveHost), with its reason in `error` when there are none.
std::vector<Endpoint> Resolve(const std::vector<Override> &overrides, const std::string &host, uint16_t port,
                              std::string &error);

} // namespace varnoth::net
