#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct addrinfo;

namespace varnoth::net {

// One IPv4 or IPv6 address with its port, ready for connect().
struct Endpoint
{
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    int Family() const { return Storage.ss_family; }
    const sockaddr *Address() const { return reinterpret_cast<const sockaddr *>(&Storage); }
    uint16_t Port() const;
    void SetPort(uint16_t port);
    // "192.0.2.1" or "2001:db8::1", without the port.
    std::string Text() const;

    // A numeric address only (dotted IPv4 strictly, IPv6 in any RFC 4291
    // form, without brackets); never asks a resolver.
    static std::optional<Endpoint> Parse(std::string_view text, uint16_t port);
    static Endpoint From(const sockaddr *address, socklen_t length);
};

// The addresses of a host name or a numeric address, in the order the system
// resolver gives them (getaddrinfo, any family). Empty on failure, with the
// resolver's reason in `error`.
std::vector<Endpoint> ResolveHost(const std::string &host, uint16_t port, std::string &error);

} // namespace varnoth::net
