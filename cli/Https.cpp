#include "cli/Https.h"

#include "core/Version.h"
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

namespace cli {

using namespace varnoth;
using namespace varnoth::rdap;
using net::Endpoint;

// libcurl's functions, with the types its header gives them.
struct Https::Curl
{
    SharedLibrary Library{"libcurl.so.4"};
    decltype(&curl_global_init) GlobalInit = nullptr;
    decltype(&curl_global_cleanup) GlobalCleanup = nullptr;
    bool Started = false;
    decltype(&curl_easy_init) Init = nullptr;
    decltype(&curl_easy_setopt) SetOpt = nullptr;
    decltype(&curl_easy_perform) Perform = nullptr;
    decltype(&curl_easy_getinfo) GetInfo = nullptr;
    decltype(&curl_easy_cleanup) Cleanup = nullptr;
    decltype(&curl_easy_strerror) StrError = nullptr;
    decltype(&curl_slist_append) SlistAppend = nullptr;
    decltype(&curl_slist_free_all) SlistFree = nullptr;

    bool Load()
    {
        return Library.Resolve("curl_global_init", GlobalInit)
            && Library.Resolve("curl_global_cleanup", GlobalCleanup) && Library.Resolve("curl_easy_init", Init)
            && Library.Resolve("curl_easy_setopt", SetOpt) && Library.Resolve("curl_easy_perform", Perform)
            && Library.Resolve("curl_easy_getinfo", GetInfo) && Library.Resolve("curl_easy_cleanup", Cleanup)
            && Library.Resolve("curl_easy_strerror", StrError) && Library.Resolve("curl_slist_append", SlistAppend)
            && Library.Resolve("curl_slist_free_all", SlistFree);
    }
};

namespace {

struct Received
{
    std::string Body;
    std::string RetryAfter;
    bool TooLarge = false;
    size_t HeaderBytes = 0;
    bool HeadersTooLarge = false;
};

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *received = static_cast<Received *>(user);
    const size_t bytes = size * count;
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
    const std::string_view line(data, bytes);
    constexpr std::string_view name = "retry-after:";
    if (line.size() > 5 && (line.substr(0, 5) == "HTTP/" || line.substr(0, 5) == "http/")) {
        received->RetryAfter.clear(); // a new response's headers
        received->HeaderBytes = 0;
    }
    received->HeaderBytes += bytes;
    if (received->HeaderBytes > MaxHeaders) {
        received->HeadersTooLarge = true;
        return 0; // ends the transfer
    }
    if (line.size() >= name.size() && received->RetryAfter.size() < 200) {
        std::string head(line.substr(0, name.size()));
        for (char &c : head)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (head == name) {
            std::string_view value = line.substr(name.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
                value.remove_suffix(1);
            received->RetryAfter = std::string(value.substr(0, 100));
        }
    }
    return bytes;
}

std::string Bracketed(const Endpoint &address)
{
    return address.Family() == AF_INET6 ? '[' + address.Text() + ']' : address.Text();
}


} // namespace

Https::Https(HttpsSettings settings)
    : FSettings(std::move(settings)), FCurl(std::make_unique<Curl>())
{
    if (!FCurl->Library.Loaded() || !FCurl->Load()) {
        FUnusable = "cannot load libcurl: " + FCurl->Library.Error();
        return;
    }
    FCurl->Started = FCurl->GlobalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!FCurl->Started)
        FUnusable = "cannot start libcurl";
}

Https::~Https()
{
    // Before the library is closed.
    if (FCurl->Started)
        FCurl->GlobalCleanup();
}

std::vector<Endpoint> Https::Resolve(const HttpsUrl &where, std::string &error)
{
    return net::Resolve(FSettings.Resolve, where.Host, where.Port, error);
}

bool Https::Pinned(const HttpsUrl &where) const
{
    for (const net::Override &entry : FSettings.Resolve) {
        if (entry.Host == where.Host)
            return true;
    }
    return false;
}

Response Https::Get(const std::string &url, const HttpsUrl &where, const std::vector<Endpoint> &addresses,
                    Milliseconds limit)
{
    Response response;
    if (!FUnusable.empty()) {
        response.Failed = Response::Failure::Network;
        response.Error = FUnusable;
        return response;
    }
    Curl &curl = *FCurl;
    CURL *handle = curl.Init();
    if (!handle) {
        response.Failed = Response::Failure::Network;
        response.Error = "cannot start a libcurl request";
        return response;
    }

    // Connect to the addresses checked by the caller and to no other: the
    // host's name stays in the request and the certificate check.
    curl_slist *pinned = nullptr, *connectTo = nullptr, *headers = nullptr;
    const std::string hostPort = (where.Host.find(':') != std::string::npos ? '[' + where.Host + ']' : where.Host)
        + ':' + std::to_string(where.Port);
    const bool numeric = Endpoint::Parse(where.Host, where.Port).has_value();
    bool samePort = true;
    for (const Endpoint &address : addresses)
        samePort = samePort && address.Port() == where.Port;
    if (!addresses.empty() && !samePort) {
        const std::string entry = hostPort + ':' + Bracketed(addresses.front()) + ':'
            + std::to_string(addresses.front().Port());
        connectTo = curl.SlistAppend(nullptr, entry.c_str());
    } else if (!addresses.empty() && !numeric) {
        std::string entry = hostPort + ':';
        for (size_t i = 0; i < addresses.size(); ++i)
            entry += (i ? "," : "") + Bracketed(addresses[i]);
        pinned = curl.SlistAppend(nullptr, entry.c_str());
    }
    headers = curl.SlistAppend(nullptr, "Accept: application/rdap+json, application/json");

    Received received;
    char error[CURL_ERROR_SIZE] = {};
    const std::string userAgent = std::string("varnoth-cli/") + VarnothVersion;
    auto set = [&](CURLoption option, auto value) { curl.SetOpt(handle, option, value); };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    const Milliseconds total = std::min(FSettings.TotalTimeout, limit);
    set(CURLOPT_CONNECTTIMEOUT_MS, long(std::min(FSettings.ConnectTimeout, total).count()));
    set(CURLOPT_TIMEOUT_MS, long(total.count()));
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxBody));
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&received));
    set(CURLOPT_HEADERFUNCTION, &WriteHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&received));
    set(CURLOPT_ERRORBUFFER, error);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_RESOLVE, pinned);
    set(CURLOPT_CONNECT_TO, connectTo);
    if (!FSettings.CaFile.empty()) {
        // These certificates instead of the system's, not beside them.
        set(CURLOPT_CAINFO, FSettings.CaFile.c_str());
        set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }

    const CURLcode code = curl.Perform(handle);
    if (code == CURLE_OK) {
        long status = 0;
        curl.GetInfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response.Status = status;
        char *location = nullptr;
        if (curl.GetInfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
            response.Location = location;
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
            + net::SecondsText(std::min(FSettings.ConnectTimeout, total)) + " s)";
    } else {
        response.Failed = Response::Failure::Network;
        response.Error = error[0] ? error : curl.StrError(code);
    }
    char *peer = nullptr;
    long peerPort = 0;
    if (curl.GetInfo(handle, CURLINFO_PRIMARY_IP, &peer) == CURLE_OK && peer && peer[0]
        && curl.GetInfo(handle, CURLINFO_PRIMARY_PORT, &peerPort) == CURLE_OK)
        response.Peer = Endpoint::Parse(peer, uint16_t(peerPort));

    curl.Cleanup(handle);
    curl.SlistFree(pinned);
    curl.SlistFree(connectTo);
    curl.SlistFree(headers);
    return response;
}

} // namespace cli
