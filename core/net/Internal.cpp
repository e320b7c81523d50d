/*
 * Classifies an address as internal by IPv4 and IPv6 prefix tests, reducing IPv6 forms that carry
 * an IPv4 address to that address first; MayFollow applies the test to a referral's source and
 * targets.
 */
#include "core/net/Internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace varnoth::net {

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
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

bool IsInternal(const Endpoint &address)
{
    // s_addr is in network order; ntohl gives the order the prefixes above are written in.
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
        return false;
    }
    // NAT64's well-known prefix 64:ff9b::/96 and 6to4's 2002::/16 reach the
    // IPv4 address they carry.
    static const unsigned char Nat64[12] = {0x00, 0x64, 0xFF, 0x9B};
    // Nat64 is 00 64 FF 9B and eight zero bytes, the 96-bit prefix; the IPv4 address fills the
    // last four bytes.
    if (std::memcmp(b, Nat64, 12) == 0)
        return InternalV4(V4At(b + 12));
    // A 6to4 address carries its IPv4 address in bytes 2 to 5, right after 2002.
    if (b[0] == 0x20 && b[1] == 0x02)
        return InternalV4(V4At(b + 2));
    return (b[0] & 0xFE) == 0xFC                         // fc00::/7
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0x80)    // fe80::/10
           || (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0);   // fec0::/10
}

bool MayFollow(const Endpoint &namedBy, const std::vector<Endpoint> &next, const Endpoint **refused)
{
    // A chain from an internal server may go anywhere.
    if (IsInternal(namedBy))
        return true;
    for (const Endpoint &e : next) {
        if (IsInternal(e)) {
            // refused points into next, so it is valid only while that vector is.
            if (refused)
                *refused = &e;
            return false;
        }
    }
    return true;
}

} // namespace varnoth::net
