/*
 * Runs many HTTPS GETs at once on one libcurl multi handle. The constructor loads libcurl and
 * makes the multi handle, Start builds one easy handle per request and adds it, and Run drives
 * them all and hands back each finished one as a Done carrying the caller's id. Each Transfer owns
 * its easy handle and three lists that the handle points to, so Run and the destructor free the
 * lists only after the handle is removed and cleaned up. A request that got no handle stays in
 * FTransfers with a null Handle, and the next Run reports it as a network failure.
 */
#include "cli/HttpsMulti.h"

#include "cli/CurlApi.h"
#include "cli/HttpsReceive.h"

#include "core/SharedLibrary.h"
#include "core/net/Internal.h"
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"
#include "core/Version.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace cli {

using namespace varnoth;
using namespace varnoth::rdap;
using net::Endpoint;

// One request under way, with what it has received.
struct HttpsMulti::Transfer
{
    // The caller's id, given back in Done; a null Handle marks a request that could not start.
    uint64_t Id = 0;
    CURL *Handle = nullptr;
    // Each list is set as an option on Handle and must live until Handle is cleaned up; it is null
    // when PinsFor gave no entry of its kind.
    curl_slist *Pinned = nullptr;
    curl_slist *ConnectTo = nullptr;
    curl_slist *Headers = nullptr;
    // WriteBody and WriteHeader fill this through the WRITEDATA and HEADERDATA pointers, so its
    // address must not change while the handle runs; the unique_ptr in FTransfers keeps it fixed
    // as the vector grows.
    cli::Received Received;
    // libcurl writes its detailed message here; a zero first byte means it wrote none, and Run
    // then uses StrError instead.
    char Error[CURL_ERROR_SIZE] = {};
};

HttpsMulti::HttpsMulti(HttpsSettings settings) : FSettings(std::move(settings)), FCurl(std::make_unique<CurlApi>())
{
    // Every failure here leaves FUnusable set and FMulti null, so Start queues requests without
    // handles and Run reports them.
    if (!FCurl->Library.Loaded() || !FCurl->Load()) {
        FUnusable = "cannot load libcurl: " + FCurl->Library.Error();
        return;
    }
    // Started records whether global init worked, so the destructor calls GlobalCleanup only then.
    FCurl->Started = FCurl->GlobalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    FMulti = FCurl->Started ? FCurl->MultiInit() : nullptr;
    if (!FMulti) {
        FUnusable = "cannot start libcurl";
        return;
    }
    // The cap counts connections to all hosts together, not per host.
    FCurl->MultiSetOpt(FMulti, CURLMOPT_MAX_TOTAL_CONNECTIONS, MaxConnections);
    // Several requests to one host share an HTTP/2 connection where offered.
    FCurl->MultiSetOpt(FMulti, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
}

// Easy handles are detached from the multi handle before they are cleaned up and their lists
// freed, and the multi handle goes before global cleanup.
HttpsMulti::~HttpsMulti()
{
    for (auto &transfer : FTransfers) {
        FCurl->Remove(FMulti, transfer->Handle);
        FCurl->Cleanup(transfer->Handle);
        FCurl->SlistFree(transfer->Pinned);
        FCurl->SlistFree(transfer->ConnectTo);
        FCurl->SlistFree(transfer->Headers);
    }
    if (FMulti)
        FCurl->MultiCleanup(FMulti);
    if (FCurl->Started)
        FCurl->GlobalCleanup();
}

std::vector<Endpoint> HttpsMulti::Resolve(const HttpsUrl &where, std::string &error)
{
    return net::Resolve(FSettings.Resolve, where.Host, where.Port, error);
}

void HttpsMulti::Start(uint64_t id, const std::string &url, const HttpsUrl &where, const std::vector<Endpoint> &addresses)
{
    CurlApi &curl = *FCurl;
    auto transfer = std::make_unique<Transfer>();
    transfer->Id = id;
    // No handle is made once libcurl is unusable; a failed Init takes the same path.
    transfer->Handle = FUnusable.empty() ? curl.Init() : nullptr;
    if (!transfer->Handle) {
        // Reported by the next Run.
        FTransfers.push_back(std::move(transfer));
        return;
    }
    CURL *handle = transfer->Handle;
    // Connect to the addresses checked by the caller and to no other: the
    // host's name stays in the request and the certificate check.
    const Pins pins = PinsFor(where, addresses);
    if (!pins.Resolve.empty())
        transfer->Pinned = curl.SlistAppend(nullptr, pins.Resolve.c_str());
    if (!pins.ConnectTo.empty())
        transfer->ConnectTo = curl.SlistAppend(nullptr, pins.ConnectTo.c_str());
    transfer->Headers = curl.SlistAppend(nullptr, "Accept: application/rdap+json, application/json");
    // Built once for the process, since it never changes.
    static const std::string userAgent = std::string("varnoth-cli/") + VarnothVersion;
    // Both the request and any redirect are limited to https, and redirects are not followed: the
    // Location comes back in the Response for the caller. NOSIGNAL keeps libcurl's timeouts from
    // relying on signals.
    auto set = [&](CURLoption option, auto value) { curl.SetOpt(handle, option, value); };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // A request waits for a reused or multiplexed connection rather than
    // opening one more.
    set(CURLOPT_PIPEWAIT, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, long(FSettings.ConnectTimeout.count()));
    set(CURLOPT_TIMEOUT_MS, long(FSettings.TotalTimeout.count()));
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxBody));
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&transfer->Received));
    set(CURLOPT_HEADERFUNCTION, &WriteHeader);
    set(CURLOPT_HEADERDATA, static_cast<void *>(&transfer->Received));
    set(CURLOPT_ERRORBUFFER, transfer->Error);
    set(CURLOPT_HTTPHEADER, transfer->Headers);
    set(CURLOPT_USERAGENT, userAgent.c_str());
    set(CURLOPT_RESOLVE, transfer->Pinned);
    set(CURLOPT_CONNECT_TO, transfer->ConnectTo);
    set(CURLOPT_PRIVATE, static_cast<void *>(transfer.get()));
    // With a CA file given, the CA path is cleared so that verification uses that file alone.
    if (!FSettings.CaFile.empty()) {
        set(CURLOPT_CAINFO, FSettings.CaFile.c_str());
        set(CURLOPT_CAPATH, static_cast<const char *>(nullptr));
    }
    // The Transfer's address, already given as PRIVATE and callback data, stays the same after the
    // move into FTransfers.
    curl.Add(FMulti, handle);
    FTransfers.push_back(std::move(transfer));
}

std::vector<HttpsMulti::Done> HttpsMulti::Run(std::chrono::milliseconds wait)
{
    std::vector<Done> done;
    // Requests that could not even start.
    for (auto at = FTransfers.begin(); at != FTransfers.end();) {
        if ((*at)->Handle) {
            ++at;
            continue;
        }
        Response response;
        response.Failed = Response::Failure::Network;
        response.Error = FUnusable.empty() ? "cannot start a libcurl request" : FUnusable;
        done.push_back({(*at)->Id, std::move(response)});
        at = FTransfers.erase(at);
    }
    if (!done.empty() || !FMulti)
        return done;
    CurlApi &curl = *FCurl;
    int running = 0;
    // A first Perform advances transfers without waiting; Poll then waits up to `wait` for
    // activity, and a second Perform handles what arrived. With no transfers and no wait, the Poll
    // is skipped.
    curl.Perform(FMulti, &running);
    if (!FTransfers.empty() || wait.count() > 0) {
        int ready = 0;
        // A negative wait is clamped to zero.
        curl.Poll(FMulti, nullptr, 0, int(std::max<int64_t>(0, wait.count())), &ready);
        curl.Perform(FMulti, &running);
    }
    int left = 0;
    // Drains every message queued so far; only DONE messages end a transfer.
    while (CURLMsg *message = curl.InfoRead(FMulti, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *handle = message->easy_handle;
        const CURLcode code = message->data.result;
        Transfer *transfer = nullptr;
        // The PRIVATE pointer set in Start maps the finished easy handle back to its Transfer.
        curl.GetInfo(handle, CURLINFO_PRIVATE, reinterpret_cast<char **>(&transfer));
        Response response = Ended(code, transfer->Received, transfer->Error[0] ? transfer->Error : curl.StrError(code),
                                  FSettings.TotalTimeout, FSettings.ConnectTimeout);
        AddTransferInfo(curl, handle, code, response);
        long connects = 0;
        // NUM_CONNECTS counts the new connections this transfer opened, zero when it reused one.
        if (curl.GetInfo(handle, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK)
            FConnections += connects;
        done.push_back({transfer->Id, std::move(response)});
        // The handle is removed and cleaned up before the lists it points to are freed; the erase
        // then destroys the Transfer, whose body Ended has already moved out.
        curl.Remove(FMulti, handle);
        curl.Cleanup(handle);
        curl.SlistFree(transfer->Pinned);
        curl.SlistFree(transfer->ConnectTo);
        curl.SlistFree(transfer->Headers);
        FTransfers.erase(std::find_if(FTransfers.begin(), FTransfers.end(),
                                      [transfer](const auto &each) { return each.get() == transfer; }));
    }
    return done;
}

} // namespace cli
