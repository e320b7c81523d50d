/*
 * Holds one IPv4 or IPv6 socket address in a sockaddr_storage and reads or writes it through the
 * sockaddr_in or sockaddr_in6 view its family selects, treating every family but AF_INET6 as IPv4.
 * Parse fills one from numeric text, From copies a raw socket address, and ResolveHost builds them
 * from getaddrinfo's list, setting the port on each afterwards.
 */
#include "core/net/Endpoint.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace varnoth::net {

uint16_t Endpoint::Port() const
{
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
    // IPv4 is tried first, so text inet_pton accepts as dotted IPv4 never becomes IPv6.
    if (inet_pton(AF_INET, copy.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // Length tells connect() how much of Storage holds the address.
        e.Length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, copy.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        e.Length = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    // Set after the family, since SetPort picks the port field by it.
    e.SetPort(port);
    return e;
}

Endpoint Endpoint::From(const sockaddr *address, socklen_t length)
{
    Endpoint e;
    // A longer address is cut to what Storage holds.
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
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list each address once per type; SOCK_STREAM keeps one
    // entry each.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // No service is asked for, so each address comes with port 0 and the port is set below.
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0) {
        error = gai_strerror(rc);
        return found;
    }
    for (const addrinfo *a = list; a; a = a->ai_next) {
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

} // namespace varnoth::net
