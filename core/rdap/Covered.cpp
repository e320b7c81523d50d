/*
 * Turns RDAP objects, queries and stored text into Spans: inclusive ranges of 16-byte values
 * within one family. It also keeps a bounded index of which cached key covers which span. IPv4
 * sits in the first four bytes and an AS number in the last four, most significant byte first, so
 * comparing the byte arrays orders numbers and addresses. SpanText and ParseSpanText convert a
 * span to and from a one-line hex form. Coverage keys spans by family and first address; Find
 * walks back from a query's start to the narrowest holder, and Add evicts the oldest entries past
 * FMax.
 */
#include "core/rdap/Covered.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace varnoth::rdap {

namespace {

using Json = nlohmann::ordered_json;

// A missing or non-string member gives an empty string.
std::string Text(const Json &object, const char *member)
{
    const auto found = object.find(member);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only non-negative integers up to 0xFFFFFFFF count; a negative, fractional or larger value gives
// nothing.
std::optional<uint32_t> Number(const Json &object, const char *member)
{
    const auto found = object.find(member);
    if (found == object.end() || !found->is_number_unsigned() || found->get<uint64_t>() > 0xFFFFFFFFu)
        return std::nullopt;
    return uint32_t(found->get<uint64_t>());
}

// One address of either family, IPv4 in the first four bytes.
std::optional<std::pair<bool, Ipv6Bytes>> Address(std::string_view text)
{
    Ipv6Bytes bytes{};
    // IPv4 is tried first; the pair's bool is true for IPv4.
    if (const auto v4 = ParseIPv4(text)) {
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(*v4 >> (24 - 8 * i));
        return std::pair{true, bytes};
    }
    if (const auto v6 = ParseIPv6(text))
        return std::pair{false, *v6};
    return std::nullopt;
}

// The last address of the block `first`/`length` in a family of `bits`.
Ipv6Bytes BlockEnd(Ipv6Bytes first, int length, int bits)
{
    for (int bit = length; bit < bits; ++bit)
        first[size_t(bit / 8)] |= uint8_t(0x80 >> (bit % 8));
    return first;
}

Ipv6Bytes BlockStart(Ipv6Bytes address, int length, int bits)
{
    for (int bit = length; bit < bits; ++bit)
        address[size_t(bit / 8)] &= uint8_t(~(0x80 >> (bit % 8)));
    return address;
}

// Bytes 12 to 15 hold the number most significant byte first and the rest stay zero, so a larger
// AS number compares larger.
Ipv6Bytes AsnBytes(uint32_t asn)
{
    Ipv6Bytes bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[size_t(12 + i)] = uint8_t(asn >> (24 - 8 * i));
    return bytes;
}

// Writes two lower-case digits per byte, the high nibble first.
std::string Hex(const Ipv6Bytes &bytes, size_t from, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = from; i < from + count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Reads text.size()/2 byte pairs into bytes starting at from; any pair that is not two hex digits
// fails. The caller checks the text's length.
bool FromHex(std::string_view text, Ipv6Bytes &bytes, size_t from)
{
    for (size_t i = 0; i < text.size() / 2; ++i) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, value, 16);
        if (error != std::errc() || end != text.data() + 2 * i + 2)
            return false;
        bytes[from + i] = uint8_t(value);
    }
    return true;
}

} // namespace

// Containment is inclusive and within one family; spans of different families never hold each
// other.
bool Holds(const Span &outer, const Span &inner)
{
    return outer.Kind == inner.Kind && outer.First <= inner.First && inner.Last <= outer.Last;
}

std::optional<Span> SpanOf(const Json &object)
{
    if (!object.is_object())
        return std::nullopt;
    const std::string kind = Text(object, "objectClassName");
    // An autnum needs both ends as numbers, with the start not after the end.
    if (kind == "autnum") {
        const auto first = Number(object, "startAutnum");
        const auto last = Number(object, "endAutnum");
        if (!first || !last || *first > *last)
            return std::nullopt;
        return Span{Span::Family::Asn, AsnBytes(*first), AsnBytes(*last)};
    }
    if (kind != "ip network")
        return std::nullopt;
    const auto first = Address(Text(object, "startAddress"));
    const auto last = Address(Text(object, "endAddress"));
    // When both addresses parse in one family and are in order, they form the span; otherwise the
    // cidr0 prefixes are tried.
    if (first && last && first->first == last->first && first->second <= last->second)
        return Span{first->first ? Span::Family::Ipv4 : Span::Family::Ipv6, first->second, last->second};
    // The lowest start and highest end of the cidr0 prefixes.
    const auto cidrs = object.find("cidr0_cidrs");
    if (cidrs == object.end() || !cidrs->is_array() || cidrs->empty())
        return std::nullopt;
    std::optional<Span> span;
    // A malformed entry, a length beyond the family, or a mix of families refuses the whole
    // object. Disjoint prefixes give one span from the lowest start to the highest end, including
    // any gap between them.
    for (const Json &cidr : *cidrs) {
        if (!cidr.is_object())
            return std::nullopt;
        // The presence of v4prefix picks the family, and the parsed address must agree with it.
        const bool v4 = cidr.contains("v4prefix");
        const auto prefix = Address(Text(cidr, v4 ? "v4prefix" : "v6prefix"));
        const auto length = Number(cidr, "length");
        const int bits = v4 ? 32 : 128;
        if (!prefix || prefix->first != v4 || !length || int(*length) > bits)
            return std::nullopt;
        const Span block{v4 ? Span::Family::Ipv4 : Span::Family::Ipv6, BlockStart(prefix->second, int(*length), bits),
                         BlockEnd(prefix->second, int(*length), bits)};
        if (!span) {
            span = block;
        } else if (span->Kind != block.Kind) {
            return std::nullopt;
        } else {
            span->First = std::min(span->First, block.First);
            span->Last = std::max(span->Last, block.Last);
        }
    }
    return span;
}

std::optional<Span> SpanOf(const Query &query)
{
    switch (query.Kind) {
    case QueryKind::Address:
    case QueryKind::Prefix: {
        const int bits = query.Ipv4 ? 32 : 128;
        return Span{query.Ipv4 ? Span::Family::Ipv4 : Span::Family::Ipv6, BlockStart(query.Address, query.Length, bits),
                    BlockEnd(BlockStart(query.Address, query.Length, bits), query.Length, bits)};
    }
    case QueryKind::Asn:
        return Span{Span::Family::Asn, AsnBytes(query.Asn), AsnBytes(query.Asn)};
    default:
        return std::nullopt;
    }
}

std::string SpanText(const Span &span)
{
    switch (span.Kind) {
    case Span::Family::Ipv4:
        return "4 " + Hex(span.First, 0, 4) + ' ' + Hex(span.Last, 0, 4);
    case Span::Family::Ipv6:
        return "6 " + Hex(span.First, 0, 16) + ' ' + Hex(span.Last, 0, 16);
    case Span::Family::Asn:
        break;
    }
    // For Asn, only bytes 12 to 15 are written.
    return "A " + Hex(span.First, 12, 4) + ' ' + Hex(span.Last, 12, 4);
}

std::optional<Span> ParseSpanText(std::string_view text)
{
    if (text.size() < 2 || text[1] != ' ')
        return std::nullopt;
    Span span;
    size_t digits = 8, from = 0;
    if (text[0] == '4') {
        span.Kind = Span::Family::Ipv4;
    } else if (text[0] == '6') {
        span.Kind = Span::Family::Ipv6;
        digits = 32;
    } else if (text[0] == 'A') {
        span.Kind = Span::Family::Asn;
        from = 12;
    } else {
        return std::nullopt;
    }
    // The text must be exactly the letter, a space, two hex fields of digits characters each, and
    // a space between them. That makes 19 characters for IPv4 and ASN and 67 for IPv6; an end
    // before the start is refused.
    if (text.size() != 2 + 2 * digits + 1 || text[2 + digits] != ' '
        || !FromHex(text.substr(2, digits), span.First, from) || !FromHex(text.substr(3 + digits), span.Last, from)
        || span.Last < span.First)
        return std::nullopt;
    return span;
}

void Coverage::Add(const Span &span, const std::string &key)
{
    // Spans are keyed by family and first value, and several may share a start.
    const Start start{int(span.Kind), span.First};
    // A span already held with the same start and end just takes the new key in place; it adds no
    // record to FOrder and keeps its age.
    for (auto [at, end] = FSpans.equal_range(start); at != end; ++at) {
        if (at->second.Last == span.Last) {
            at->second.Key = key;
            return;
        }
    }
    FSpans.emplace(start, Entry{span.Last, key});
    FOrder.emplace_back(start, key);
    // Evicts in insertion order. The oldest record's span is sought by its key among the spans
    // sharing its start; if Forget already removed it, only the record is dropped.
    while (FOrder.size() > FMax) {
        const auto [oldest, oldKey] = FOrder.front();
        for (auto [at, end] = FSpans.equal_range(oldest); at != end; ++at) {
            if (at->second.Key == oldKey) {
                FSpans.erase(at);
                break;
            }
        }
        FOrder.pop_front();
    }
}

// Returns the key of the narrowest stored span that holds the whole of span, or nothing when none
// does.
std::optional<std::string> Coverage::Find(const Span &span) const
{
    // Ranges holding the span start at or before it; a few steps back find
    // every enclosing network in real data, where they nest a few deep.
    constexpr int MaxSteps = 256;
    // upper_bound gives the first entry that starts after span.First, so each step back meets an
    // earlier start, nearest first.
    auto at = FSpans.upper_bound(Start{int(span.Kind), span.First});
    const Entry *best = nullptr;
    Ipv6Bytes bestFirst{};
    // At most MaxSteps entries are examined, so a holder that lies further back is not found.
    for (int steps = 0; at != FSpans.begin() && steps < MaxSteps; ++steps) {
        --at;
        // Networks nest: the holder met first starts latest, so it is the
        // narrowest, save one of the same start that ends sooner.
        if (at->first.first != int(span.Kind) || (best && at->first.second != bestFirst))
            break;
        if (span.Last <= at->second.Last && (!best || bestFirst < at->first.second
                                             || (bestFirst == at->first.second && at->second.Last < best->Last))) {
            best = &at->second;
            bestFirst = at->first.second;
        }
    }
    return best ? std::optional<std::string>(best->Key) : std::nullopt;
}

// Removes every span with this key; their records in FOrder stay until eviction reaches them.
void Coverage::Forget(const std::string &key)
{
    for (auto at = FSpans.begin(); at != FSpans.end();)
        at = at->second.Key == key ? FSpans.erase(at) : std::next(at);
}

} // namespace varnoth::rdap
