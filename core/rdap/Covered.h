#pragma once

#include "core/Address.h"
#include "core/rdap/Query.h"

#include <nlohmann/json_fwd.hpp>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::rdap {

// A block of addresses of one family, or a range of AS numbers, first and
// last included. IPv4 addresses sit in the first four bytes; an AS number in
// the last four, most significant first.
struct Span
{
    enum class Family { Ipv4, Ipv6, Asn };
    Family Kind = Family::Ipv4;
    Ipv6Bytes First{};
    Ipv6Bytes Last{};
    bool operator==(const Span &) const = default;
};

bool Holds(const Span &outer, const Span &inner);

// What an answer covers: an IP network's startAddress to endAddress (or its
// cidr0 prefixes' bounds when those are missing), an autnum's startAutnum to
// endAutnum. Nothing for other objects or values that do not parse.
std::optional<Span> SpanOf(const nlohmann::ordered_json &object);

// What a query asks about: one address, a prefix's block, one AS number.
// Nothing for a domain.
std::optional<Span> SpanOf(const Query &query);

// "4 0a000000 0affffff", "6 ...", "A 0000fc00 0000fcff" and back: the form
// the cache keeps in its files.
std::string SpanText(const Span &span);
std::optional<Span> ParseSpanText(std::string_view text);

// The ranges answered so far, each with the key of its answer. Bounded: past
// MaxSpans the oldest are forgotten (their answers stay on disk).
class Coverage
{
public:
    static constexpr size_t MaxSpans = 100'000;

    explicit Coverage(size_t max = MaxSpans) : FMax(max) {}

    void Add(const Span &span, const std::string &key);
    // The key of the narrowest known range holding `span`, or nothing.
    std::optional<std::string> Find(const Span &span) const;
    void Forget(const std::string &key);
    size_t Size() const { return FSpans.size(); }

private:
    // By the range's family and first address; equal starts (a network and
    // a narrower one inside it) sit side by side.
    using Start = std::pair<int, Ipv6Bytes>;
    struct Entry
    {
        Ipv6Bytes Last;
        std::string Key;
    };
    std::multimap<Start, Entry> FSpans;
    std::deque<std::pair<Start, std::string>> FOrder; // oldest first
    size_t FMax;
};

} // namespace varnoth::rdap
