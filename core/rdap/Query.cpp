#include "core/rdap/Query.h"

#include "core/Idna.h"

#include <charconv>

namespace varnoth::rdap {

namespace {

bool AllDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Labels of letters, digits, '-' and '_' of 1 to 63 bytes, 253 bytes at most.
bool IsHostName(std::string_view name)
{
    if (name.empty() || name.size() > 253)
        return false;
    size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    return label > 0;
}

bool ParseAddress(std::string_view text, Query &query)
{
    if (const auto v4 = ParseIPv4(text)) {
        query.Ipv4 = true;
        for (int i = 0; i < 4; ++i)
            query.Address[size_t(i)] = uint8_t(*v4 >> (24 - 8 * i));
        query.Length = 32;
        return true;
    }
    if (const auto v6 = ParseIPv6(text)) {
        query.Ipv4 = false;
        query.Address = *v6;
        query.Length = 128;
        return true;
    }
    return false;
}

Query Invalid(std::string why)
{
    Query query;
    query.Why = std::move(why);
    return query;
}

} // namespace

std::string Query::Path() const
{
    switch (Kind) {
    case QueryKind::Domain:
        return "domain/" + Name;
    case QueryKind::Address:
    case QueryKind::Prefix:
        return "ip/" + Name;
    case QueryKind::Asn:
        return "autnum/" + std::to_string(Asn);
    case QueryKind::BareNumber:
    case QueryKind::Invalid:
        break;
    }
    return {};
}

Query ParseQuery(std::string_view typed)
{
    for (const char c : typed) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Invalid("holds a control character");
    }
    if (typed.empty())
        return Invalid("is empty");

    if (AllDigits(typed)) {
        Query query;
        query.Kind = QueryKind::BareNumber;
        return query;
    }
    if (typed.size() > 2 && (typed[0] == 'A' || typed[0] == 'a') && (typed[1] == 'S' || typed[1] == 's')
        && AllDigits(typed.substr(2))) {
        uint32_t asn = 0;
        const auto digits = typed.substr(2);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), asn);
        if (error != std::errc() || end != digits.data() + digits.size())
            return Invalid("is past the last AS number, AS4294967295");
        Query query;
        query.Kind = QueryKind::Asn;
        query.Asn = asn;
        query.Name = "AS" + std::to_string(asn);
        return query;
    }

    Query query;
    if (ParseAddress(typed, query)) {
        query.Kind = QueryKind::Address;
        query.Name = std::string(typed);
        return query;
    }
    const size_t slash = typed.find('/');
    if (slash != typed.npos && ParseAddress(typed.substr(0, slash), query)) {
        const auto digits = typed.substr(slash + 1);
        int length = -1;
        if (AllDigits(digits) && digits.size() <= 3)
            std::from_chars(digits.data(), digits.data() + digits.size(), length);
        if (length < 0 || length > query.Length)
            return Invalid("has a prefix length that is not 0 to " + std::to_string(query.Length));
        query.Kind = QueryKind::Prefix;
        query.Length = length;
        query.Name = std::string(typed);
        return query;
    }

    std::string ascii, why;
    switch (DomainToAscii(typed, ascii, why)) {
    case IdnaResult::InvalidUtf8:
        return Invalid("is not valid UTF-8");
    case IdnaResult::NotADomain:
        return Invalid("cannot be converted to its IDNA form: " + why);
    case IdnaResult::Converted:
        query.Converted = true;
        break;
    case IdnaResult::Unchanged:
        break;
    }
    for (char &c : ascii) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    if (!ascii.empty() && ascii.back() == '.')
        ascii.pop_back();
    if (!IsHostName(ascii))
        return Invalid("is neither a domain name, an address, an address prefix nor an AS number");
    query.Kind = QueryKind::Domain;
    query.Name = ascii;
    return query;
}

std::string RequestUrl(std::string_view base, const Query &query)
{
    std::string url(base);
    if (url.empty() || url.back() != '/')
        url += '/';
    return url + query.Path();
}

} // namespace varnoth::rdap
