#pragma once

#include "core/Address.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace varnoth::rdap {

enum class QueryKind {
    Domain,
    Address, // one IPv4 or IPv6 address
    Prefix,  // ADDRESS/LENGTH
    Asn,
    BareNumber, // a usage error: the AS form is meant
    Invalid,    // a usage error: Why says what is wrong
};

struct Query
{
    QueryKind Kind = QueryKind::Invalid;
    // What is asked for: the domain's A-label form in lower case without a
    // trailing dot, the address or prefix as typed, "AS64496" as 64496.
    std::string Name;
    bool Converted = false; // the domain was sent in its IDNA form
    bool Ipv4 = false;
    Ipv6Bytes Address{}; // an IPv4 address in the first four bytes
    int Length = 0;      // of the prefix; 32 or 128 for one address
    uint32_t Asn = 0;
    std::string Why;

    // The RDAP path under a base URL: "domain/example.com", "ip/192.0.2.0/24",
    // "autnum/64496".
    std::string Path() const;
};

// One query as the user typed it.
Query ParseQuery(std::string_view typed);

// The request URL: `base` with a "/" added when it lacks one, then the path.
std::string RequestUrl(std::string_view base, const Query &query);

} // namespace varnoth::rdap
