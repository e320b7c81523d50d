#pragma once

#include "core/net/Endpoint.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::rdap {

using Milliseconds = std::chrono::milliseconds;

inline constexpr uint16_t HttpsPort = 443;
// Redirects followed for one request, as the regional registries hand a
// query on between themselves.
inline constexpr int MaxRedirects = 5;
// The largest body read; RDAP objects are a few KiB, the largest real ones
// (networks with many contacts) some hundred KiB.
inline constexpr size_t MaxBody = 4 * 1024 * 1024;
// Arrays and objects nested deeper than this are refused before parsing: a
// domain with nested entities needs a dozen levels.
inline constexpr size_t MaxDepth = 64;
inline constexpr Milliseconds DefaultConnectTimeout{10'000};
inline constexpr Milliseconds DefaultTotalTimeout{30'000};
// One query, its redirects and the registrar's answer together, ends within
// this, or within twice the time-out of one request when that is longer.
inline constexpr Milliseconds DefaultQueryTimeout{60'000};
inline constexpr char IanaBootstrapUrl[] = "https://data.iana.org/rdap/";

// The parts of an https:// URL that a request needs.
struct HttpsUrl
{
    std::string Host; // lower case; an IPv6 address without brackets
    uint16_t Port = HttpsPort;
    // "host", "host:8443", "[2001:db8::1]:8443": the port only when not 443.
    std::string Display() const;
};

// An absolute https:// URL (scheme in any case) with a host name or numeric
// address, an optional port, and no user name or password; nothing else,
// with the reason in `why`.
std::optional<HttpsUrl> ParseHttpsUrl(std::string_view url, std::string &why);

bool IsRedirect(long status);

// Whether no array or object in `json` is nested deeper than `max` levels,
// brackets inside strings not counted; checked before a parser recurses.
bool DepthWithin(std::string_view json, size_t max);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view text);

// What one HTTPS exchange gave.
struct Response
{
    enum class Failure {
        None,     // Status and Body hold the answer
        Network,  // no answer: Error says why (resolver, connection, TLS)
        TimedOut,
        TooLarge, // the body passed MaxBody, or a header its limit
    };
    Failure Failed = Failure::None;
    std::string Error;
    long Status = 0;
    std::string Body;
    std::string Location;   // of a redirect, made absolute
    std::string RetryAfter; // of a 429 or 503, as sent
    std::optional<net::Endpoint> Peer; // the address that answered
};

// The program's HTTPS client and resolver.
class Transport
{
public:
    virtual ~Transport() = default;
    // The addresses to connect to for the URL's host; none, with the reason
    // in `error`, when it has none.
    virtual std::vector<net::Endpoint> Resolve(const HttpsUrl &where, std::string &error) = 0;
    // One GET of `url`, connecting only to `addresses`, ended after `limit`
    // at most; redirects are not followed.
    virtual Response Get(const std::string &url, const HttpsUrl &where,
                         const std::vector<net::Endpoint> &addresses, Milliseconds limit) = 0;
    // Whether the user gave the host's address (--resolve): then it is the
    // user's choice, internal or not.
    virtual bool Pinned(const HttpsUrl &) const { return false; }
};

// The end of a fetch: the last response, at the URL that gave it.
struct Fetched
{
    std::string Url;
    std::string Server; // the host of Url, as HttpsUrl::Display gives it
    Response Last;
    // Why the fetch stopped short of a response (a URL or redirect refused,
    // too many redirects, no address); empty when Last holds it.
    std::string Refused;
};

// Where a URL to fetch came from, and until when it may take.
struct FetchRules
{
    // The address of the answer that named the URL; empty for a URL the
    // user or a bootstrap file gave.
    std::optional<net::Endpoint> NamedBy;
    // The URL came from the program's own data (IANA's files, IANA's
    // server), not from the user: its host may not have an internal address
    // unless the user pinned it.
    bool PublicOnly = false;
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
};

// GETs `url`, following up to MaxRedirects redirects. Every URL must be
// https://; one named by an answer from a public address (`NamedBy`, then each
// redirecting server) is refused when its host has an internal address, as
// the WHOIS chain's MayFollow rule says. Nothing is asked past the deadline.
Fetched Fetch(Transport &transport, const std::string &url, const FetchRules &rules);

// A URL in the form two spellings of one place share: scheme and host in
// lower case, no default port, no trailing slash.
std::string NormalUrl(std::string_view url);

} // namespace varnoth::rdap
