#pragma once

#include "core/net/Endpoint.h"
#include "core/net/Seconds.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::whois {

using net::Clock;
using net::Endpoint;
using net::Milliseconds;

// Where an answer's bytes go, in order. Room(n) gives space for n more bytes
// (a store grows at least twofold when it runs out, so that a long answer
// costs linear time; a sink that passes the bytes on may give the same space
// each time); the Grow(k) that always follows takes the first k <= n of them.
// Room may throw (std::bad_alloc); the exchange then fails (Failure::Memory).
// Grow gives false, with the reason in `why`, to refuse the bytes: the
// exchange then ends (Failure::Refused).
class AnswerSink
{
public:
    virtual ~AnswerSink() = default;
    virtual char *Room(std::size_t size) = 0;
    virtual bool Grow(std::size_t size, std::string &why) = 0;
};

// An answer in plain memory. realloc moves a large block by remapping its
// pages, not by copying them.
class AnswerBuffer : public AnswerSink
{
public:
    AnswerBuffer() = default;
    AnswerBuffer(const AnswerBuffer &) = delete;
    AnswerBuffer &operator=(const AnswerBuffer &) = delete;
    ~AnswerBuffer() override;

    char *Room(std::size_t size) override;
    bool Grow(std::size_t size, std::string &why) override;
    std::string_view View() const { return {FData, FSize}; }

private:
    char *FData = nullptr;
    std::size_t FSize = 0, FCapacity = 0;
};

// The three bounds of one exchange. None ends a wait early.
struct Timeouts
{
    Milliseconds Connect{15000}; // one connection attempt
    Milliseconds Idle{30000};    // connected, without a single byte; each arrival restarts it
    Milliseconds Whole{120000};  // everything, from the first connection attempt on
};

enum class Failure {
    None,
    Socket,         // no socket could be opened
    Connect,        // refused, unreachable, ...
    ConnectTimeout, // no connection within Timeouts::Connect
    Send,           // the query could not be sent
    Receive,        // a reset or another error while reading
    IdleTimeout,    // no byte within Timeouts::Idle
    WholeTimeout,   // not done within Timeouts::Whole
    Memory,         // the answer did not fit
    Refused,        // the sink refused the answer (too long, or it cannot pass it on)
    Aborted,        // the caller ended it
};

// One WHOIS exchange on a non-blocking socket: connect (to each address in
// turn until one takes the connection), send the request, read until the
// peer closes in order. 0 from recv is that close, the end of the answer; a
// reset or any other error fails the exchange, whatever arrived before.
//
// It never waits itself: the caller watches Socket() for what WantsRead()
// and WantsWrite() say, calls OnReadable()/OnWritable() when it is ready and
// OnTime() once Deadline() has come, until Finished(). A Qt event loop or a
// plain poll() (RunWithPoll) can drive it alike. Nothing here throws.
class Exchange
{
public:
    // `request` is sent as it is: the caller adds the CR LF.
    Exchange(AnswerSink &answer, std::string request, Timeouts timeouts);
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;
    ~Exchange();

    // Called just before the exchange closes its socket, so that whatever
    // watches the descriptor can let it go first.
    std::function<void()> BeforeClose;

    // Starts the first connection attempt; may finish at once.
    void Start(std::vector<Endpoint> addresses);

    bool Finished() const { return FFinished; }
    Failure Failed() const { return FFailure; }
    int Error() const { return FError; }               // errno of the failure, or 0
    const std::string &Detail() const { return FDetail; } // what a memory failure or a refusal said
    const Timeouts &Bounds() const { return FTimeouts; }
    // The address of the connection, once there is one.
    const Endpoint *Peer() const;

    int Socket() const { return FSocket; }
    // Changes whenever a new socket is opened (the next address is tried).
    unsigned Attempt() const { return FAttempts; }
    bool WantsRead() const { return !FFinished && FConnected; }
    bool WantsWrite() const;
    // The nearest deadline of what is under way; time_point::max() once done.
    Clock::time_point Deadline() const;

    void OnReadable();
    void OnWritable();
    // Fails the exchange if a deadline has passed; an early call does nothing.
    void OnTime();
    void Abort();

private:
    void TryNext();
    void AttemptFailed(Failure failure, int error);
    void ConnectDone();
    void Connected();
    void Send();
    void Receive();
    void Finish(Failure failure, int error = 0);
    void Close();

    AnswerSink &FAnswer;
    const std::string FRequest;
    const Timeouts FTimeouts;
    std::vector<Endpoint> FAddresses;
    std::size_t FNext = 0;
    int FSocket = -1;
    unsigned FAttempts = 0;
    bool FConnecting = false, FConnected = false, FHadConnection = false, FFinished = false;
    std::size_t FSent = 0;
    Failure FFailure = Failure::None;
    int FError = 0;
    std::string FDetail;
    Clock::time_point FConnectDeadline, FIdleDeadline, FWholeDeadline;
};

// Drives the exchange to its end with poll(), for a program without an event
// loop. A poll() that fails for another reason than EINTR aborts it.
void RunWithPoll(Exchange &exchange);

// The failure in a few plain words, e.g. "Connection refused" or "no data
// for 30 s"; empty after success.
std::string Describe(const Exchange &exchange);

} // namespace varnoth::whois
