#include "core/rdap/Request.h"

#include "core/Address.h"
#include "core/Utf8.h"
#include "core/net/Host.h"
#include "core/net/Internal.h"

#include <sys/socket.h>

#include <algorithm>

namespace varnoth::rdap {

using net::Endpoint;

std::string HttpsUrl::Display() const
{
    // A host with a colon can only be an IPv6 address, since ParseHttpsUrl refuses colons outside
    // brackets, so the brackets are put back.
    const std::string host = Host.find(':') != Host.npos ? '[' + Host + ']' : Host;
    return Port == HttpsPort ? host : host + ':' + std::to_string(Port);
}

std::optional<HttpsUrl> ParseHttpsUrl(std::string_view url, std::string &why)
{
    constexpr std::string_view scheme = "https://";
    std::string head(url.substr(0, scheme.size()));
    for (char &c : head)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (head != scheme) {
        why = "not an https:// URL";
        return std::nullopt;
    }
    std::string_view authority = url.substr(scheme.size());
    authority = authority.substr(0, std::min(authority.find_first_of("/?#"), authority.size()));
    // Any '@' marks user information and is refused, whether or not a password follows.
    if (authority.find('@') != authority.npos) {
        why = "a URL with a user name";
        return std::nullopt;
    }
    // The port, after the last colon outside brackets.
    std::string_view host = authority, port;
    // In "[2001:db8::1]:8443" the last colon comes after ']', so the port is 8443. In
    // "[2001:db8::1]" the last colon lies inside the brackets, so the whole text is the host.
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != authority.npos && (close == authority.npos || colon > close)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    HttpsUrl parsed;
    if (!port.empty()) {
        const auto number = net::ParsePort(port);
        if (!number) {
            why = "a URL with a bad port";
            return std::nullopt;
        }
        parsed.Port = *number;
    } else if (colon != authority.npos && (close == authority.npos || colon > close)) {
        why = "a URL with an empty port";
        return std::nullopt;
    }
    // The brackets are stripped before NormalHost, so Host holds the bare IPv6 text and Display
    // adds them back.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (!ParseIPv6(host)) {
            why = "a URL with a bad IPv6 address";
            return std::nullopt;
        }
    } else if (host.find(':') != host.npos) {
        why = "a URL with an IPv6 address outside brackets";
        return std::nullopt;
    }
    const auto normal = net::NormalHost(host);
    if (!normal) {
        why = "a URL without a valid host name";
        return std::nullopt;
    }
    parsed.Host = *normal;
    return parsed;
}

bool IsRedirect(long status)
{
    // Only these five statuses are followed. Others in the 3xx range, such as 300 or 304, come
    // back as answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool DepthWithin(std::string_view json, size_t max)
{
    // Scans once without parsing. Inside a string a backslash skips the next byte, so an escaped
    // quote does not end the string. A closing bracket never takes the depth below zero. With max
    // 2, "[[1]]" reaches depth 2 and passes, while "[[[1]]]" fails at the third '['. Unbalanced or
    // cut-off text is not refused here.
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string ReplaceInvalidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const size_t length = Utf8Sequence(text, code);
        // A zero length means the byte starts no valid sequence. Only that one byte is replaced
        // and the scan goes on at the next, so each bad byte becomes one U+FFFD.
        if (length == 0) {
            out += "\xef\xbf\xbd";
            text.remove_prefix(1);
        } else {
            out += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return out;
}

Fetched Fetch(Transport &transport, const std::string &url, const FetchRules &rules)
{
    using Clock = std::chrono::steady_clock;
    Fetched fetched;
    fetched.Url = url;
    // When set, from is the reference for every hop, checked with MayFollow in place of the
    // PublicOnly rule.
    std::optional<Endpoint> from = rules.NamedBy;
    for (int redirects = 0;; ++redirects) {
        std::string why;
        const auto where = ParseHttpsUrl(fetched.Url, why);
        if (!where) {
            // The message names where the URL came from: a redirect after the first hop, a link
            // when an answer named it, else the URL as given.
            fetched.Refused = std::string(redirects > 0 ? "redirect to " : rules.NamedBy ? "link to " : "URL ")
                + fetched.Url + " refused: " + why;
            return fetched;
        }
        fetched.Server = where->Display();
        const auto now = Clock::now();
        // Checked before each hop, so a redirect chain stops once the deadline has passed.
        if (now >= rules.Deadline) {
            fetched.Refused = "no time left for " + fetched.Url + " within the query's time limit";
            return fetched;
        }
        const std::vector<Endpoint> addresses = transport.Resolve(*where, why);
        if (addresses.empty()) {
            fetched.Refused = "cannot resolve " + where->Host + ": " + why;
            return fetched;
        }
        const Endpoint *internal = nullptr;
        // The message reads internal, which MayFollow receives by pointer.
        if (from && !net::MayFollow(*from, addresses, &internal)) {
            fetched.Refused = std::string(redirects > 0 ? "redirect" : "link") + " to " + fetched.Url
                + " refused: " + where->Host + " has the internal address " + internal->Text()
                + ", named by the public address " + from->Text();
            return fetched;
        }
        // With no naming answer, a URL from the program's own data is refused when any resolved
        // address is internal, unless the user pinned the host with --resolve.
        if (!from && rules.PublicOnly && !transport.Pinned(*where)) {
            for (const Endpoint &address : addresses) {
                if (net::IsInternal(address)) {
                    fetched.Refused = fetched.Url + " refused: " + where->Host + " has the internal address "
                        + address.Text() + " (name it with --resolve to ask it)";
                    return fetched;
                }
            }
        }
        // With no deadline the limit is the largest duration. Otherwise it is the time left,
        // floored at 1 ms, so Get is never handed zero or a negative limit when the clock passes
        // the deadline after the check above.
        const auto left = rules.Deadline == Clock::time_point::max()
            ? Milliseconds::max()
            : std::chrono::duration_cast<Milliseconds>(rules.Deadline - Clock::now());
        fetched.Last = transport.Get(fetched.Url, *where, addresses, std::max(left, Milliseconds(1)));
        if (fetched.Last.Failed != Response::Failure::None || !IsRedirect(fetched.Last.Status))
            return fetched;
        if (fetched.Last.Location.empty()) {
            fetched.Refused = "HTTP " + std::to_string(fetched.Last.Status) + " redirect without a Location";
            return fetched;
        }
        // redirects counts the hops already followed, so the first request and MaxRedirects
        // redirects are made before the next one is refused.
        if (redirects == MaxRedirects) {
            fetched.Refused = "more than " + std::to_string(MaxRedirects) + " redirects";
            return fetched;
        }
        // When the answer has no Peer, the previous reference address stays for the next hop.
        if (fetched.Last.Peer)
            from = fetched.Last.Peer;
        fetched.Url = fetched.Last.Location;
    }
}

std::string NormalUrl(std::string_view url)
{
    std::string why;
    const auto parsed = ParseHttpsUrl(url, why);
    if (!parsed)
        return std::string(url);
    std::string_view rest = url.substr(8);
    rest = rest.substr(std::min(rest.find_first_of("/?#"), rest.size()));
    std::string path(rest);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return "https://" + parsed->Display() + path;
}

} // namespace varnoth::rdap
