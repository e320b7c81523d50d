#include "core/rdap/Bootstrap.h"

#include "core/rdap/Request.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace varnoth::rdap {

namespace {

using Json = nlohmann::json;

bool IsHttps(std::string_view url)
{
    if (url.size() < 8)
        return false;
    std::string scheme(url.substr(0, 8));
    for (char &c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https://" && url.size() > 8;
}

// from_chars takes no sign, space or trailing text, so "12a", " 12" and "" all give nothing; a
// value above 4294967295 fails as out of range.
std::optional<uint32_t> Number(std::string_view text)
{
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// A parsed address prefix: IPv4 fills the first four bytes and leaves the rest zero, while IPv6
// fills all sixteen.
struct Prefix
{
    Ipv6Bytes Bytes{};
    int Length = 0;
};

std::optional<Prefix> ParsePrefix(std::string_view text, bool ipv4)
{
    // A key with no length, such as a bare address, is refused.
    const size_t slash = text.find('/');
    if (slash == text.npos)
        return std::nullopt;
    const auto length = Number(text.substr(slash + 1));
    if (!length || *length > (ipv4 ? 32u : 128u))
        return std::nullopt;
    Prefix prefix;
    prefix.Length = int(*length);
    if (ipv4) {
        const auto address = ParseIPv4(text.substr(0, slash));
        if (!address)
            return std::nullopt;
        for (int i = 0; i < 4; ++i)
            prefix.Bytes[size_t(i)] = uint8_t(*address >> (24 - 8 * i));
    } else {
        const auto address = ParseIPv6(text.substr(0, slash));
        if (!address)
            return std::nullopt;
        prefix.Bytes = *address;
    }
    return prefix;
}

// "64496-64511" or a single number.
std::optional<std::pair<uint32_t, uint32_t>> ParseRange(std::string_view text)
{
    // With no dash, substr(0, npos) takes the whole text and last equals first, so "64496" gives
    // (64496, 64496); a reversed range such as "10-5" is refused.
    const size_t dash = text.find('-');
    const auto first = Number(text.substr(0, dash));
    const auto last = dash == text.npos ? first : Number(text.substr(dash + 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    return std::pair(*first, *last);
}

bool ValidLabels(std::string_view key)
{
    // The root zone has "" for no entry; labels as in DNS, IDN TLDs as xn--.
    if (key.empty() || key.size() > 253)
        return false;
    // Counts the current label's length. An empty label (a leading or doubled dot) fails, as does
    // one over 63 characters, and the final check refuses a trailing dot.
    size_t label = 0;
    for (const char c : key) {
        if (c == '.') {
            if (label == 0)
                return false;
            label = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            if (++label > 63)
                return false;
        } else {
            return false;
        }
    }
    return label > 0;
}

// Whether a bootstrap key has its registry's form; an object tag must be 1 to 63 letters or
// digits. The return after the switch is reached only for a value outside the enumeration.
bool ValidKey(std::string_view key, Registry registry)
{
    switch (registry) {
    case Registry::Dns:
        return ValidLabels(key);
    case Registry::Asn:
        return ParseRange(key).has_value();
    case Registry::Ipv4:
        return ParsePrefix(key, true).has_value();
    case Registry::Ipv6:
        return ParsePrefix(key, false).has_value();
    case Registry::ObjectTags:
        return !key.empty() && key.size() <= 63
            && std::all_of(key.begin(), key.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    }
    return false;
}

bool PrefixHolds(const Prefix &prefix, const Ipv6Bytes &address, int length)
{
    if (prefix.Length > length)
        return false;
    for (int bit = 0; bit < prefix.Length; ++bit) {
        const uint8_t mask = uint8_t(0x80 >> (bit % 8));
        if ((prefix.Bytes[size_t(bit / 8)] & mask) != (address[size_t(bit / 8)] & mask))
            return false;
    }
    return true;
}

Match Chosen(const Service &service, const std::string &key)
{
    Match match;
    match.Key = key;
    match.Kind = Found::HttpOnly;
    for (const std::string &url : service.Urls) {
        if (IsHttps(url)) {
            match.Kind = Found::Server;
            match.Url = url;
            break;
        }
    }
    return match;
}

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

const char *FileName(Registry registry)
{
    switch (registry) {
    case Registry::Dns:
        return "dns.json";
    case Registry::Asn:
        return "asn.json";
    case Registry::Ipv4:
        return "ipv4.json";
    case Registry::Ipv6:
        return "ipv6.json";
    case Registry::ObjectTags:
        return "object-tags.json";
    }
    return "";
}

std::optional<BootstrapFile> ParseBootstrap(std::string_view text, Registry registry, std::string &error)
{
    // The files nest four levels deep; a deeper one is refused unparsed.
    if (!DepthWithin(text, 8)) {
        error = "nested too deep for a bootstrap file";
        return std::nullopt;
    }
    // With exceptions turned off, invalid JSON yields a discarded value instead of throwing.
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        error = "not JSON";
        return std::nullopt;
    }
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string()
        || !json.contains("publication") || !json["publication"].is_string() || !json.contains("services")
        || !json["services"].is_array()) {
        error = "not a bootstrap file (no version, publication or services)";
        return std::nullopt;
    }
    BootstrapFile file;
    file.Publication = json["publication"].get<std::string>();
    // An object tag's service starts with its registry's contacts.
    const size_t first = registry == Registry::ObjectTags ? 1 : 0;
    for (const Json &entry : json["services"]) {
        // Each service needs a key array (after the contacts for object tags) and a URL array; any
        // extra trailing members are ignored.
        if (!entry.is_array() || entry.size() < first + 2 || !entry[first].is_array()
            || !entry[first + 1].is_array()) {
            error = first ? "a service is not three lists" : "a service is not two lists";
            return std::nullopt;
        }
        Service service;
        for (const Json &key : entry[first]) {
            // One bad key rejects the whole file, not only its service.
            if (!key.is_string() || !ValidKey(key.get<std::string>(), registry)) {
                error = "a service's key is not a " + std::string(FileName(registry)) + " key: " + key.dump();
                return std::nullopt;
            }
            // Keys are stored in lower case so that FindDomain and FindTag can compare with ==.
            // FindTag lowers its own input; FindDomain expects it lowered already.
            service.Keys.push_back(Lower(key.get<std::string>()));
        }
        for (const Json &url : entry[first + 1]) {
            if (!url.is_string()) {
                error = "a service's URL is not a string";
                return std::nullopt;
            }
            // URLs are kept whatever their scheme; IsHttps filters them only when a match is
            // chosen.
            service.Urls.push_back(url.get<std::string>());
        }
        file.Services.push_back(std::move(service));
    }
    // A file whose services array is empty is refused.
    if (file.Services.empty()) {
        error = "no services";
        return std::nullopt;
    }
    return file;
}

// A plain text comparison, so it holds only while both strings share one layout.
bool PublishedAfter(const std::string &a, const std::string &b)
{
    // RFC 3339 in UTC sorts as text; the files all write it so.
    return a > b;
}

// Takes a key only when it is the whole domain or a suffix after a dot: for "a.example.org", "org"
// matches and "rg" does not. The strictly-longer test keeps the first of equally long keys; with
// no match, Kind stays None.
Match FindDomain(const BootstrapFile &file, std::string_view domain)
{
    Match best;
    size_t bestLength = 0;
    for (const Service &service : file.Services) {
        for (const std::string &key : service.Keys) {
            const bool matches = domain == key
                || (domain.size() > key.size() && domain.substr(domain.size() - key.size()) == key
                    && domain[domain.size() - key.size() - 1] == '.');
            if (matches && key.size() > bestLength) {
                bestLength = key.size();
                best = Chosen(service, key);
            }
        }
    }
    return best;
}

Match FindAddress(const BootstrapFile &file, bool ipv4, const Ipv6Bytes &address, int length)
{
    Match best;
    // Starts below zero so that a /0 key can still match; on equal lengths the earlier key stays.
    int bestLength = -1;
    for (const Service &service : file.Services) {
        for (const std::string &key : service.Keys) {
            // Keys are re-parsed on every call, and a key that does not parse for this family is
            // skipped.
            const auto prefix = ParsePrefix(key, ipv4);
            if (prefix && prefix->Length > bestLength && PrefixHolds(*prefix, address, length)) {
                bestLength = prefix->Length;
                best = Chosen(service, key);
            }
        }
    }
    return best;
}

Match FindTag(const BootstrapFile &file, std::string_view tag)
{
    // Returns the first key equal to the lower-cased tag; keys were lowered when the file was
    // parsed.
    const std::string lower = Lower(tag);
    for (const Service &service : file.Services) {
        for (const std::string &key : service.Keys) {
            if (key == lower)
                return Chosen(service, key);
        }
    }
    return {};
}

bool HasHttpsServer(const BootstrapFile &file)
{
    for (const Service &service : file.Services) {
        for (const std::string &url : service.Urls) {
            if (IsHttps(url))
                return true;
        }
    }
    return false;
}

// Takes the first range in file order that holds asn, with both bounds inclusive and no preference
// for narrower ranges.
Match FindAsn(const BootstrapFile &file, uint32_t asn)
{
    for (const Service &service : file.Services) {
        for (const std::string &key : service.Keys) {
            const auto range = ParseRange(key);
            if (range && range->first <= asn && asn <= range->second)
                return Chosen(service, key);
        }
    }
    return {};
}

} // namespace varnoth::rdap
