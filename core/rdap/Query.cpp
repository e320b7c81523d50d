/*
 * Turns typed text and an optional type into a Query. ParseQuery refuses control characters, empty
 * text and a leading hyphen, and takes https URLs as they are. It then either guesses the form
 * (ByForm: bare number, AS number, address or prefix, hyphenated handle, else domain) or parses
 * the type it was given. A failure is a Query from Invalid that holds the reason in Why.
 * Query::Path builds the RDAP path for the kind, and RequestUrl joins that path to a server base
 * or returns a typed URL as is.
 */
#include "core/rdap/Query.h"

#include "core/Idna.h"

#include <cctype>
#include <charconv>

namespace varnoth::rdap {

namespace {

bool AllDigits(std::string_view text)
{
    // Empty text is not all digits, so callers need not test the length first.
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
            // An empty label, from a leading dot or from "a..b", is refused; a trailing dot fails
            // at the final return, which is why ParseName strips one first.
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
        // The full width is stored so that ParseIp can bound the prefix length against it.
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

bool HandleCharacters(std::string_view text)
{
    for (const char c : text) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return !text.empty();
}

bool StartsHttps(std::string_view typed)
{
    std::string head(typed.substr(0, 8));
    for (char &c : head)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return head == "https://" || head.rfind("http://", 0) == 0;
}

// "AS64496" (or "64496" when the type says so) into the query.
bool ParseAsn(std::string_view typed, bool bare, Query &query)
{
    std::string_view digits = typed;
    // "AS" must have something after it; "AS" alone, or bare digits when `bare` is false, is not
    // read as an AS number.
    if (typed.size() > 2 && (typed[0] == 'A' || typed[0] == 'a') && (typed[1] == 'S' || typed[1] == 's'))
        digits = typed.substr(2);
    else if (!bare)
        return false;
    if (!AllDigits(digits))
        return false;
    uint32_t asn = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), asn);
    // All the digits are valid here, so the only possible failure is overflow, as with
    // AS4294967296. Returning true with an Invalid query stops callers from trying other forms.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        query = Invalid("is past the last AS number, AS4294967295");
        return true;
    }
    query.Kind = QueryKind::Asn;
    query.Asn = asn;
    // The name is normalised: "as064496" becomes "AS64496".
    query.Name = "AS" + std::to_string(asn);
    return true;
}

// An address or ADDRESS/LENGTH into the query.
bool ParseIp(std::string_view typed, Query &query)
{
    if (ParseAddress(typed, query)) {
        query.Kind = QueryKind::Address;
        query.Name = std::string(typed);
        return true;
    }
    const size_t slash = typed.find('/');
    if (slash == typed.npos || !ParseAddress(typed.substr(0, slash), query))
        return false;
    const auto digits = typed.substr(slash + 1);
    int length = -1;
    // At most three digits are read, so from_chars cannot overflow; otherwise the length stays -1
    // and is rejected.
    if (AllDigits(digits) && digits.size() <= 3)
        std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (length < 0 || length > query.Length) {
        query = Invalid("has a prefix length that is not 0 to " + std::to_string(query.Length));
        return true;
    }
    query.Kind = QueryKind::Prefix;
    // The address bits past the prefix are not cleared, and Name keeps the text as typed.
    query.Length = length;
    query.Name = std::string(typed);
    return true;
}

// A host name in its A-label form, lower case, no trailing dot.
Query ParseName(std::string_view typed, QueryKind kind)
{
    Query query;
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
    // One trailing dot is dropped: "example.com." becomes "example.com".
    if (!ascii.empty() && ascii.back() == '.')
        ascii.pop_back();
    if (!IsHostName(ascii))
        return Invalid(kind == QueryKind::Nameserver ? "is no host name" : "is no domain name");
    query.Kind = kind;
    query.Name = ascii;
    return query;
}

Query Entity(std::string_view typed)
{
    Query query;
    query.Kind = QueryKind::Entity;
    query.Name = std::string(typed);
    // Tag is the text after the last hyphen: "ABC123-ARIN" gives "ARIN". With no hyphen, Tag is
    // left as it was.
    const size_t hyphen = typed.rfind('-');
    if (hyphen != typed.npos)
        query.Tag = std::string(typed.substr(hyphen + 1));
    return query;
}

Query ByForm(std::string_view typed)
{
    // A bare number could be either an AS number or something else, so it returns BareNumber with
    // no Name and the caller decides.
    if (AllDigits(typed)) {
        Query query;
        query.Kind = QueryKind::BareNumber;
        return query;
    }
    Query query;
    // The AS form is tried before the IP form and before the name forms, so "as64496" is never
    // read as a domain. A true result may still carry an Invalid query.
    if (ParseAsn(typed, false, query) || ParseIp(typed, query))
        return query;
    // A handle is guessed when the text has no dot, has a hyphen, holds only handle characters and
    // does not end in a hyphen.
    if (typed.find('.') == typed.npos && typed.find('-') != typed.npos && HandleCharacters(typed)
        && typed.back() != '-')
        return Entity(typed);
    query = ParseName(typed, QueryKind::Domain);
    if (query.Kind == QueryKind::Invalid)
        return Invalid("is neither a domain name, an address, an address prefix, an AS number nor a handle");
    // The name is checked after conversion, so a single-label name is refused even when it is
    // valid.
    if (query.Name.find('.') == query.Name.npos)
        return Invalid("is a single label: a domain is asked with its top-level domain (example.com), a "
                       "top-level domain alone with --type domain, a handle with --type entity");
    return query;
}

} // namespace

std::optional<QueryType> ParseQueryType(std::string_view text)
{
    static const std::pair<const char *, QueryType> names[] = {
        {"domain", QueryType::Domain}, {"ip", QueryType::Ip}, {"autnum", QueryType::Autnum},
        {"entity", QueryType::Entity}, {"nameserver", QueryType::Nameserver}, {"help", QueryType::Help}};
    // Matches are exact and case-sensitive, so "IP" is not a known type.
    for (const auto &[name, type] : names) {
        if (text == name)
            return type;
    }
    return std::nullopt;
}

std::string Query::Path() const
{
    // Help overrides the kind, so any help query asks the path "help".
    if (Help)
        return "help";
    switch (Kind) {
    case QueryKind::Domain:
        return "domain/" + Name;
    case QueryKind::Address:
    case QueryKind::Prefix:
        return "ip/" + Name;
    case QueryKind::Asn:
        return "autnum/" + std::to_string(Asn);
    case QueryKind::Nameserver:
        return "nameserver/" + Name;
    case QueryKind::Entity: {
        // Any byte outside the unreserved set is sent percent-encoded.
        std::string path = "entity/";
        for (const char c : Name) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == '~') {
                path += c;
            } else {
                static const char hex[] = "0123456789ABCDEF";
                const auto byte = static_cast<unsigned char>(c);
                // Example: a space becomes "%20", and each byte of a UTF-8 character is encoded
                // separately.
                path += {'%', hex[byte >> 4], hex[byte & 15]};
            }
        }
        return path;
    }
    case QueryKind::Url:
    case QueryKind::BareNumber:
    case QueryKind::Invalid:
        break;
    }
    // Url, BareNumber and Invalid have no path and give an empty string.
    return {};
}

Query ParseQuery(std::string_view typed, QueryType type)
{
    for (const char c : typed) {
        // Bytes of 0x80 and above pass this check, so UTF-8 names reach the IDNA conversion.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return Invalid("holds a control character");
    }
    if (typed.empty())
        return Invalid("is empty");
    if (typed == "-")
        return Invalid("is \"-\": queries are not read from standard input; give them as arguments");
    if (typed.front() == '-')
        return Invalid("starts with a hyphen, as no domain, address or handle does");

    // A URL is taken as one only without a type or with help; under any other type the text goes
    // to that type's parser and fails there.
    if (StartsHttps(typed) && (type == QueryType::Any || type == QueryType::Help)) {
        std::string head(typed.substr(0, 8));
        for (char &c : head)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (head != "https://")
            return Invalid("is an http:// URL: RDAP is asked over https:// only");
        Query query;
        query.Kind = QueryKind::Url;
        query.Name = std::string(typed);
        query.Help = type == QueryType::Help;
        return query;
    }

    Query query;
    switch (type) {
    case QueryType::Any:
        return ByForm(typed);
    case QueryType::Help:
        query = ByForm(typed);
        if (query.Kind == QueryKind::BareNumber)
            ParseAsn(typed, true, query);
        // Every valid form is marked as a help query, so Path returns "help" for it.
        query.Help = query.Kind != QueryKind::Invalid;
        return query;
    case QueryType::Domain:
        query = ParseName(typed, QueryKind::Domain);
        return query;
    case QueryType::Nameserver:
        return ParseName(typed, QueryKind::Nameserver);
    case QueryType::Ip:
        if (ParseIp(typed, query))
            return query;
        return Invalid("is no IPv4 or IPv6 address or prefix");
    case QueryType::Autnum:
        if (ParseAsn(typed, true, query))
            return query;
        return Invalid("is no AS number (AS64496 or 64496)");
    case QueryType::Entity:
        // The length limit applies only when the entity type is given; guessed handles have no
        // such limit.
        if (typed.size() > 255)
            return Invalid("is longer than 255 bytes, more than any handle");
        return Entity(typed);
    }
    return Invalid("is of no known type");
}

std::string RequestUrl(std::string_view base, const Query &query)
{
    // A typed URL is asked exactly as given. A help URL serves as the base, so "help" is added to
    // it after a slash.
    if (query.Kind == QueryKind::Url && !query.Help)
        return query.Name;
    std::string url(query.Kind == QueryKind::Url ? std::string_view(query.Name) : base);
    // A base without a trailing slash gets one, so a base plus the domain example.com ends in
    // "/domain/example.com".
    if (url.empty() || url.back() != '/')
        url += '/';
    return url + query.Path();
}

} // namespace varnoth::rdap
