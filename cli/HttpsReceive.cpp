/*
 * Collects and interprets what one libcurl transfer returns. WriteBody and WriteHeader gather a
 * response into a Received within MaxBody and MaxHeaders, ending the transfer by returning 0 when
 * a cap is passed; the flags they set let Ended tell that cause apart from libcurl's own codes.
 * PinsFor turns checked addresses into one resolve or connect-to entry, and Ended with
 * AddTransferInfo turn a finished transfer into a Response.
 */
#include "cli/HttpsReceive.h"

#include "cli/Https.h"
#include "core/net/Seconds.h"

#include <cctype>
#include <string_view>

namespace cli {

using namespace varnoth;
using namespace varnoth::rdap;
using net::Endpoint;

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *received = static_cast<Received *>(user);
    const size_t bytes = size * count;
    // Compared against the room left rather than summing sizes, so the test cannot overflow; a
    // chunk that would pass MaxBody is refused whole and none of it is kept.
    if (bytes > MaxBody - received->Body.size()) {
        received->TooLarge = true;
        return 0; // ends the transfer
    }
    received->Body.append(data, bytes);
    return bytes;
}

size_t WriteHeader(char *data, size_t size, size_t count, void *user)
{
    auto *received = static_cast<Received *>(user);
    const size_t bytes = size * count;
    std::string_view line(data, bytes);
    constexpr std::string_view name = "retry-after:";
    // A status line starts the headers of each response libcurl passes on, such as an interim 1xx
    // before the final one, so Retry-After and the byte count restart per response.
    if (line.size() > 5 && (line.substr(0, 5) == "HTTP/" || line.substr(0, 5) == "http/")) {
        received->RetryAfter.clear(); // a new response's headers
        received->HeaderBytes = 0;
    }
    received->HeaderBytes += bytes;
    // The count includes the status line and every header line of this response.
    if (received->HeaderBytes > MaxHeaders) {
        received->HeadersTooLarge = true;
        return 0; // ends the transfer
    }
    if (line.size() < name.size())
        return bytes;
    // Only a copy of the name's length is lowered, so the comparison ignores case without touching
    // the value.
    std::string head(line.substr(0, name.size()));
    for (char &c : head)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (head != name)
        return bytes;
    line.remove_prefix(name.size());
    // Leading blanks and trailing CR, LF and spaces are trimmed: "Retry-After:  120\r\n" gives
    // "120", kept to at most 100 characters.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    received->RetryAfter = std::string(line.substr(0, 100));
    return bytes;
}

namespace {

std::string Bracketed(const Endpoint &address)
{
    return address.Family() == AF_INET6 ? '[' + address.Text() + ']' : address.Text();
}

} // namespace

Pins PinsFor(const HttpsUrl &where, const std::vector<Endpoint> &addresses)
{
    Pins pins;
    if (addresses.empty())
        return pins;
    // A host holding a colon is an IPv6 literal and is bracketed: [2001:db8::1]:443.
    const std::string hostPort = (where.Host.find(':') != std::string::npos ? '[' + where.Host + ']' : where.Host)
        + ':' + std::to_string(where.Port);
    bool samePort = true;
    for (const Endpoint &address : addresses)
        samePort = samePort && address.Port() == where.Port;
    if (!samePort) {
        pins.ConnectTo = hostPort + ':' + Bracketed(addresses.front()) + ':'
            + std::to_string(addresses.front().Port());
    } else if (!Endpoint::Parse(where.Host, where.Port).has_value()) {
        pins.Resolve = hostPort + ':';
        for (size_t i = 0; i < addresses.size(); ++i)
            pins.Resolve += (i ? "," : "") + Bracketed(addresses[i]);
    }
    return pins;
}

Response Ended(CURLcode code, Received &received, const std::string &error, Milliseconds total, Milliseconds connect)
{
    Response response;
    // The checks run from the flags the callbacks set to libcurl's codes, since a callback's 0
    // reaches here as a plain write error.
    if (code == CURLE_OK) {
        response.Body = std::move(received.Body);
        response.RetryAfter = std::move(received.RetryAfter);
    } else if (received.TooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.Failed = Response::Failure::TooLarge;
        response.Error = "the answer is larger than " + std::to_string(MaxBody / (1024 * 1024)) + " MiB";
    } else if (received.HeadersTooLarge || code == CURLE_OUT_OF_MEMORY) {
        // libcurl reports a single header line past its own limit as out of
        // memory, before our count sees it.
        response.Failed = Response::Failure::TooLarge;
        response.Error = "the answer's headers are larger than " + std::to_string(MaxHeaders / 1024) + " KiB";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        response.Failed = Response::Failure::TimedOut;
        response.Error = "no complete answer within " + net::SecondsText(total) + " s (connect "
            + net::SecondsText(connect) + " s)";
    } else {
        response.Failed = Response::Failure::Network;
        response.Error = error;
    }
    return response;
}

void AddTransferInfo(CurlApi &curl, CURL *handle, CURLcode code, Response &response)
{
    // Status and Location are read only on success, while the peer is read either way; an empty IP
    // text leaves Peer unset.
    if (code == CURLE_OK) {
        curl.GetInfo(handle, CURLINFO_RESPONSE_CODE, &response.Status);
        char *location = nullptr;
        if (curl.GetInfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            response.Location = location;
    }
    char *peer = nullptr;
    long peerPort = 0;
    if (curl.GetInfo(handle, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer && peer[0]
        && curl.GetInfo(handle, CURLINFO_PRIMARY_PORT, &peerPort) == CURLE_OK)
        response.Peer = varnoth::net::Endpoint::Parse(peer, uint16_t(peerPort));
}

} // namespace cli
