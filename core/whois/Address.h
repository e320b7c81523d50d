#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct addrinfo;

namespace varnoth::whois {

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

// True for addresses of the user's own machine and networks: unspecified
// (0.0.0.0/8, ::), loopback (127.0.0.0/8, ::1), private (10.0.0.0/8,
// 172.16.0.0/12, 192.168.0.0/16, fc00::/7 unique local, fec0::/10 the old
// site-local), shared carrier space (100.64.0.0/10), link-local
// (169.254.0.0/16, fe80::/10), and the IPv6 forms of the IPv4 ones:
// IPv4-mapped (::ffff:a.b.c.d), IPv4-compatible (::a.b.c.d), NAT64
// (64:ff9b::a.b.c.d) and 6to4 (2002:AABB:CCDD::/48).
bool IsInternal(const Endpoint &address);

// Whether a chain may go on to `next`, the addresses of a server that an
// answer named, when that answer came from `namedBy`: an answer from the
// internet must not send us into the user's own network, while a chain that
// started on a local server may stay there. Gives the first internal address
// in `refused` when it may not.
bool MayFollow(const Endpoint &namedBy, const std::vector<Endpoint> &next, const Endpoint **refused = nullptr);

} // namespace varnoth::whois
