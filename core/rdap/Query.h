#pragma once

#include "core/Address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::rdap {

enum class QueryKind {
    Domain,
    Address, // one IPv4 or IPv6 address
    Prefix,  // ADDRESS/LENGTH
    Asn,
    Entity,     // a handle: OPS4-RIPE
    Nameserver, // a host name asked as a name server
    Url,        // a whole https:// RDAP URL, fetched as given
    BareNumber, // a usage error: the AS form is meant
    Invalid,    // a usage error: Why says what is wrong
};

// What the user says a query is (--type); Any tells it from its form.
enum class QueryType { Any, Domain, Ip, Autnum, Entity, Nameserver, Help };

// "domain", "ip", "autnum", "entity", "nameserver", "help"; nothing else.
std::optional<QueryType> ParseQueryType(std::string_view text);

struct Query
{
    QueryKind Kind = QueryKind::Invalid;
    // What is asked for: the domain's A-label form in lower case without a
    // trailing dot, the address or prefix as typed, "AS64496" as 64496, a
    // handle or URL as typed.
    std::string Name;
    bool Converted = false; // the domain was sent in its IDNA form
    bool Ipv4 = false;
    Ipv6Bytes Address{}; // an IPv4 address in the first four bytes
    int Length = 0;      // of the prefix; 32 or 128 for one address
    uint32_t Asn = 0;
    // An entity's object tag (RFC 8521): what follows the handle's last
    // hyphen, as typed; empty when it has none.
    std::string Tag;
    // The server's help is asked; the rest of the query names the server.
    bool Help = false;
    std::string Why;

    // The RDAP path under a base URL: "domain/example.com", "ip/192.0.2.0/24",
    // "autnum/64496", "entity/OPS4-RIPE", "nameserver/ns1.example.com",
    // "help"; empty for a URL.
    std::string Path() const;
};

// One query as the user typed it. Told apart as RDAP clients do: a whole
// https:// URL; "AS" and digits; an address or prefix; a name with a dot is a
// domain; a name without one but with a hyphen is a handle, to be checked
// against the registries' object tags. A single label, "-" and a leading
// hyphen are refused with the reason. `type` says the kind outright.
Query ParseQuery(std::string_view typed, QueryType type = QueryType::Any);

// The request URL: `base` with a "/" added when it lacks one, then the path;
// a URL query as it is.
std::string RequestUrl(std::string_view base, const Query &query);

} // namespace varnoth::rdap
