#pragma once

#include "core/Address.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::rdap {

// IANA's bootstrap registries, each one file: the four of RFC 9224 and the
// object tags of RFC 8521, whose services name contacts before their tags.
enum class Registry { Dns, Asn, Ipv4, Ipv6, ObjectTags };

inline constexpr Registry AllRegistries[] = {Registry::Dns, Registry::Asn, Registry::Ipv4, Registry::Ipv6,
                                             Registry::ObjectTags};

// "dns.json", "asn.json", "ipv4.json", "ipv6.json", "object-tags.json".
const char *FileName(Registry registry);

// One service of a bootstrap file: the keys it answers for (labels, address
// prefixes or AS ranges) and its base URLs, in the file's order.
struct Service
{
    std::vector<std::string> Keys;
    std::vector<std::string> Urls;
};

struct BootstrapFile
{
    std::string Publication; // as the file gives it, e.g. "2026-07-23T02:00:03Z"
    std::vector<Service> Services;
};

// A bootstrap file of the given registry: a JSON object with "version",
// "publication" and "services", each service two arrays of strings, each key
// of the registry's form. Nothing, with the reason in `error`, otherwise.
std::optional<BootstrapFile> ParseBootstrap(std::string_view text, Registry registry, std::string &error);

// Whether `a` is a later publication than `b` (both in RFC 3339 form).
bool PublishedAfter(const std::string &a, const std::string &b);

enum class Found {
    Server,   // Url holds the first https:// base URL of the entry
    HttpOnly, // the entry lists no https:// URL: never asked over plain HTTP
    None,     // no entry matches
};

struct Match
{
    Found Kind = Found::None;
    std::string Url;
    std::string Key; // the entry's key that matched
};

// The entry with the longest matching label suffix of `domain` (lower case,
// ASCII, no trailing dot).
Match FindDomain(const BootstrapFile &file, std::string_view domain);
// The entry with the longest prefix holding the address block `address` /
// `length`; for an IPv4 file the address is in the first four bytes and the
// length counts IPv4 bits.
Match FindAddress(const BootstrapFile &file, bool ipv4, const Ipv6Bytes &address, int length);
// The entry whose range holds `asn`.
Match FindAsn(const BootstrapFile &file, uint32_t asn);
// The entry of an object tag ("RIPE"), in any case.
Match FindTag(const BootstrapFile &file, std::string_view tag);

// Whether any service of the file lists an https:// URL.
bool HasHttpsServer(const BootstrapFile &file);

} // namespace varnoth::rdap
