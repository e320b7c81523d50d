/*
 * Turns numeric addresses and host names into Endpoint values that hold a sockaddr of either
 * family, and judges whether an address belongs to the user's own machine or networks. Parse and
 * ResolveHost produce endpoints, and Port, SetPort and Text read and write them by family.
 * IsInternal and MayFollow build on those readings to decide whether a server named from outside
 * may be reached.
 */
#include "core/whois/Address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace varnoth::whois {

uint16_t Endpoint::Port() const
{
    // Any family other than AF_INET6 is read as IPv4, including the 0 of an endpoint that was
    // never filled.
    if (Family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&Storage)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in *>(&Storage)->sin_port);
}

void Endpoint::SetPort(uint16_t port)
{
    if (Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&Storage)->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in *>(&Storage)->sin_port = htons(port);
}

std::string Endpoint::Text() const
{
    // Sized for the longest IPv6 text, so IPv4 text always fits as well.
    char text[INET6_ADDRSTRLEN] = {};
    if (Family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&Storage)->sin6_addr, text, sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&Storage)->sin_addr, text, sizeof text);
    return text;
}

std::optional<Endpoint> Endpoint::Parse(std::string_view text, uint16_t port)
{
    // inet_pton stops at nothing but a NUL: a copy keeps "1.2.3.4\0x" out.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != text.npos)
        return std::nullopt;
    const std::string copy(text);
    Endpoint e;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&e.Storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&e.Storage);
    if (inet_pton(AF_INET, copy.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        e.Length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, copy.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        e.Length = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    e.SetPort(port);
    return e;
}

Endpoint Endpoint::From(const sockaddr *address, socklen_t length)
{
    Endpoint e;
    // A longer address is cut to the size of the storage, so Length never exceeds sizeof Storage.
    if (length > sizeof e.Storage)
        length = sizeof e.Storage;
    std::memcpy(&e.Storage, address, length);
    e.Length = length;
    return e;
}

std::vector<Endpoint> ResolveHost(const std::string &host, uint16_t port, std::string &error)
{
    std::vector<Endpoint> found;
    if (host.empty() || host.find('\0') != host.npos) {
        error = "not a host name";
        return found;
    }
    addrinfo hints{};
    // Any family, stream sockets only, so each address comes back once per family instead of once
    // per socket type. No service is asked for; the port is set on each result instead.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        error = gai_strerror(rc);
        return found;
    }
    for (const addrinfo *a = list; a; a = a->ai_next) {
        // Entries of other families are skipped. If none remain, error tells why the result is
        // empty.
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        Endpoint e = Endpoint::From(a->ai_addr, a->ai_addrlen);
        e.SetPort(port);
        found.push_back(e);
    }
    freeaddrinfo(list);
    if (found.empty())
        error = "no IPv4 or IPv6 address";
    return found;
}

namespace {

bool InternalV4(uint32_t a)
{
    const auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8)       // 0.0.0.0/8, "this network"
           || in(0x7F000000, 8)    // 127.0.0.0/8
           || in(0x0A000000, 8)    // 10.0.0.0/8
           || in(0xAC100000, 12)   // 172.16.0.0/12
           || in(0xC0A80000, 16)   // 192.168.0.0/16
           || in(0x64400000, 10)   // 100.64.0.0/10, carrier-grade NAT
           || in(0xA9FE0000, 16);  // 169.254.0.0/16
}

uint32_t V4At(const unsigned char *bytes)
{
    // Reads four bytes in network order as a host-order number, the form that InternalV4 compares.
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

bool IsInternal(const Endpoint &address)
{
    if (address.Family() == AF_INET)
        return InternalV4(ntohl(reinterpret_cast<const sockaddr_in *>(&address.Storage)->sin_addr.s_addr));
    if (address.Family() != AF_INET6)
        return false;
    const unsigned char *b = reinterpret_cast<const sockaddr_in6 *>(&address.Storage)->sin6_addr.s6_addr;
    static const unsigned char Zeros[10] = {};
    if (std::memcmp(b, Zeros, 10) == 0) {
        // ::ffff:a.b.c.d reaches the IPv4 address; ::a.b.c.d (:: and ::1
        // among them) is judged by it too.
        if ((b[10] == 0xFF && b[11] == 0xFF) || (b[10] == 0 && b[11] == 0))
            return InternalV4(V4At(b + 12));
        // Any other address with ten leading zero bytes is not internal.
        return false;
    }
    // NAT64's well-known prefix 64:ff9b::/96 and 6to4's 2002::/16 reach the
    // IPv4 address they carry.
    static const unsigned char Nat64[12] = {0x00, 0x64, 0xFF, 0x9B};
    if (std::memcmp(b, Nat64, 12) == 0)
        return InternalV4(V4At(b + 12));
    // 6to4 carries its IPv4 address in bytes 2 to 5, right after the 2002 prefix.
    if (b[0] == 0x20 && b[1] == 0x02)
        return InternalV4(V4At(b + 2));
    // fc00::/7 covers the first bytes 0xFC and 0xFD. fe80::/10 and fec0::/10 differ in the top two
    // bits of the second byte: 10 for fe80 and 11 for fec0.
    return (b[0] & 0xFE) == 0xFC                         // fc00::/7
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)    // fe80::/10
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0);   // fec0::/10
}

bool MayFollow(const Endpoint &namedBy, const std::vector<Endpoint> &next, const Endpoint **refused)
{
    // An internal namedBy allows any next, so a chain begun on a local server may stay local.
    // Otherwise a single internal address among next refuses them all, and refused points into
    // next, so it is valid only while next lives.
    if (IsInternal(namedBy))
        return true;
    for (const Endpoint &e : next) {
        if (IsInternal(e)) {
            if (refused)
                *refused = &e;
            return false;
        }
    }
    return true;
}

} // namespace varnoth::whois
