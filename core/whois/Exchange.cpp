/*
 * Runs one WHOIS exchange on a non-blocking socket. Start records the addresses and the whole
 * deadline. TryNext, AttemptFailed and ConnectDone walk the addresses until one connects, then
 * Connected and Send push the request out, and Receive appends the answer to the sink until the
 * peer closes. Every way of ending goes through Finish, which keeps the first failure and closes
 * the socket, and after it each On* handler returns at once. RunWithPoll is one such driving loop,
 * and Describe turns the stored failure into text.
 */
#include "core/whois/Exchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace varnoth::whois {

namespace {

// Bytes asked of the socket at a time, and taken per call before the
// caller's loop gets its turn again (a window stays responsive).
constexpr std::size_t ReadChunk = 64 * 1024;
constexpr std::size_t ReadPerCall = 1024 * 1024;

} // namespace

AnswerBuffer::~AnswerBuffer()
{
    std::free(FData);
}

char *AnswerBuffer::Room(std::size_t size)
{
    // Grows only when the free part is short, and by at least double. For example, a 64 KiB store
    // holding 60 KiB that is asked for 64 KiB becomes max(128 KiB, 124 KiB) = 128 KiB, so repeated
    // calls stay linear overall.
    if (FCapacity - FSize < size) {
        const std::size_t capacity = std::max(2 * FCapacity, FSize + size);
        void *grown = std::realloc(FData, capacity);
        // A failed realloc leaves FData as it was; the bad_alloc is what Receive catches as
        // Failure::Memory.
        if (!grown)
            throw std::bad_alloc();
        FData = static_cast<char *>(grown);
        FCapacity = capacity;
    }
    return FData + FSize;
}

bool AnswerBuffer::Grow(std::size_t size, std::string &)
{
    // The count is taken unchecked: the sink contract has the caller pass at most what the last
    // Room gave.
    FSize += size;
    return true;
}

Exchange::Exchange(AnswerSink &answer, std::string request, Timeouts timeouts)
    : FAnswer(answer), FRequest(std::move(request)), FTimeouts(timeouts)
{
}

Exchange::~Exchange()
{
    Close();
}

const Endpoint *Exchange::Peer() const
{
    // TryNext advances FNext before each attempt, and no attempt follows a connection, so FNext -
    // 1 is the connected address.
    return FHadConnection ? &FAddresses[FNext - 1] : nullptr;
}

bool Exchange::WantsWrite() const
{
    // A pending non-blocking connect reports its result as writability, so write is wanted then,
    // and afterwards only while request bytes remain.
    return !FFinished && (FConnecting || (FConnected && FSent < FRequest.size()));
}

Clock::time_point Exchange::Deadline() const
{
    if (FFinished)
        return Clock::time_point::max();
    // Before a connection the per-attempt bound applies, after it the idle bound, and neither may
    // pass the whole bound.
    return std::min(FConnected ? FIdleDeadline : FConnectDeadline, FWholeDeadline);
}

void Exchange::Start(std::vector<Endpoint> addresses)
{
    FAddresses = std::move(addresses);
    // The whole bound starts here and spans every attempt.
    FWholeDeadline = Clock::now() + FTimeouts.Whole;
    if (FAddresses.empty())
        return Finish(Failure::Connect, EDESTADDRREQ);
    TryNext();
}

// Opens a socket for the next address and starts connecting; an attempt that
// fails at once moves on to the address after it.
void Exchange::TryNext()
{
    // The loop leaves only by connecting, by a pending connect, or by AttemptFailed finishing once
    // the addresses run out, so FNext never indexes past the end.
    while (!FFinished) {
        const Endpoint &peer = FAddresses[FNext++];
        FConnectDeadline = Clock::now() + FTimeouts.Connect;
        FSocket = ::socket(peer.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Counted for every try, even one whose socket fails to open, so Attempt() changes with
        // each address.
        ++FAttempts;
        if (FSocket < 0) {
            AttemptFailed(Failure::Socket, errno);
            continue;
        }
        if (::connect(FSocket, peer.Address(), peer.Length) == 0)
            return Connected();
        if (errno == EINPROGRESS) {
            FConnecting = true;
            return;
        }
        AttemptFailed(Failure::Connect, errno);
    }
}

// Only a failed connection moves on to the next address: once connected, the
// server has had the query.
void Exchange::AttemptFailed(Failure failure, int error)
{
    Close();
    FConnecting = false;
    // A passed whole deadline stops the walk even with addresses left.
    if (FNext >= FAddresses.size() || Clock::now() >= FWholeDeadline)
        Finish(failure, error);
}

void Exchange::ConnectDone()
{
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the pending result of the non-blocking connect.
    if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0)
        return Connected();
    AttemptFailed(Failure::Connect, error);
    // When addresses remain, AttemptFailed only closes, and the next attempt starts here.
    if (!FFinished)
        TryNext();
}

void Exchange::Connected()
{
    FConnecting = false;
    FConnected = true;
    FHadConnection = true;
    FIdleDeadline = Clock::now() + FTimeouts.Idle;
    Send();
}

void Exchange::Send()
{
    while (FSent < FRequest.size()) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of a SIGPIPE; a partial send loops
        // for the rest.
        const ssize_t sent = ::send(FSocket, FRequest.data() + FSent, FRequest.size() - FSent, MSG_NOSIGNAL);
        if (sent >= 0)
            FSent += std::size_t(sent);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        else if (errno != EINTR)
            return Finish(Failure::Send, errno);
    }
}

void Exchange::OnWritable()
{
    if (FFinished)
        return;
    if (FConnecting)
        ConnectDone();
    else if (FConnected)
        Send();
}

void Exchange::OnReadable()
{
    if (FFinished)
        return;
    if (FConnecting)
        return ConnectDone(); // an error shows as readable too
    if (FConnected)
        Receive();
}

// Appends straight into the answer's store.
void Exchange::Receive()
{
    try {
        // At most ReadPerCall bytes, 16 full chunks, per call; the socket stays readable, so the
        // next poll wakes again for the remainder.
        for (std::size_t taken = 0; taken < ReadPerCall;) {
            char *room = FAnswer.Room(ReadChunk);
            const ssize_t got = ::recv(FSocket, room, ReadChunk, 0);
            // errno is saved before Grow, which may change it.
            const int error = errno;
            // Grow follows every Room, with 0 after an end or an error, to keep the pair the sink
            // expects.
            if (!FAnswer.Grow(got > 0 ? std::size_t(got) : 0, FDetail))
                return Finish(Failure::Refused);
            if (got > 0) {
                taken += std::size_t(got);
                FIdleDeadline = Clock::now() + FTimeouts.Idle;
            } else if (got == 0) {
                // An orderly close is the end of the answer and a success.
                return Finish(Failure::None);
            } else if (error == EAGAIN || error == EWOULDBLOCK) {
                return;
            } else if (error != EINTR) {
                return Finish(Failure::Receive, error);
            }
        }
    } catch (const std::exception &e) {
        // Only Room is expected to throw here; its message becomes the Detail of the Memory
        // failure.
        FDetail = e.what();
        Finish(Failure::Memory);
    }
}

void Exchange::OnTime()
{
    if (FFinished)
        return;
    const Clock::time_point now = Clock::now();
    // The whole bound is checked first, so it wins when several deadlines have passed.
    if (now >= FWholeDeadline) {
        Finish(Failure::WholeTimeout, ETIMEDOUT);
    } else if (FConnecting && now >= FConnectDeadline) {
        // A connect timeout fails only this attempt; the next address follows if one is left and
        // time remains.
        AttemptFailed(Failure::ConnectTimeout, ETIMEDOUT);
        if (!FFinished)
            TryNext();
    } else if (FConnected && now >= FIdleDeadline) {
        Finish(Failure::IdleTimeout, ETIMEDOUT);
    }
}

void Exchange::Abort()
{
    if (!FFinished)
        Finish(Failure::Aborted);
}

void Exchange::Finish(Failure failure, int error)
{
    // Keeps the first failure; later calls change nothing.
    if (FFinished)
        return;
    FFinished = true;
    FFailure = failure;
    FError = error;
    Close();
    FConnecting = false;
    FConnected = false;
}

void Exchange::Close()
{
    if (FSocket < 0)
        return;
    // The watcher lets go of the descriptor before its number can be reused.
    if (BeforeClose)
        BeforeClose();
    ::close(FSocket);
    FSocket = -1;
}

void RunWithPoll(Exchange &exchange)
{
    while (!exchange.Finished()) {
        pollfd watched{exchange.Socket(), 0, 0};
        if (exchange.WantsRead())
            watched.events |= POLLIN;
        if (exchange.WantsWrite())
            watched.events |= POLLOUT;
        // Rounded up: poll() may wake late, never early, and a wake-up
        // before the deadline only goes round once more.
        const auto left = exchange.Deadline() - Clock::now();
        // Rounding up turns 0.2 ms left into 1 ms instead of a busy 0; the clamp makes a passed
        // deadline 0 and caps long waits at INT_MAX.
        const long long ms = std::chrono::ceil<Milliseconds>(left).count();
        const int rc = ::poll(&watched, 1, int(std::clamp<long long>(ms, 0, INT_MAX)));
        if (rc < 0 && errno != EINTR) {
            exchange.Abort();
            break;
        }
        if (rc > 0) {
            // If OnWritable failed the connection and opened the next socket, the events belong to
            // the old one, so OnReadable is skipped.
            const unsigned attempt = exchange.Attempt();
            if (watched.revents & (POLLOUT | POLLERR | POLLHUP))
                exchange.OnWritable();
            if (exchange.Attempt() == attempt && (watched.revents & (POLLIN | POLLERR | POLLHUP)))
                exchange.OnReadable();
        }
        // Runs every round, and an early call does nothing, so spurious wake-ups are harmless.
        exchange.OnTime();
    }
}

std::string Describe(const Exchange &exchange)
{
    const Timeouts &t = exchange.Bounds();
    switch (exchange.Failed()) {
    case Failure::None:
        return {};
    case Failure::ConnectTimeout:
        return "no connection within " + net::SecondsText(t.Connect) + " s";
    case Failure::IdleTimeout:
        return "no data for " + net::SecondsText(t.Idle) + " s";
    case Failure::WholeTimeout:
        return "not done within " + net::SecondsText(t.Whole) + " s";
    case Failure::Memory:
        return "cannot hold the answer: " + exchange.Detail();
    case Failure::Refused:
        return exchange.Detail();
    case Failure::Aborted:
        return "interrupted";
    case Failure::Socket:
        return std::string("cannot open a socket: ") + std::strerror(exchange.Error());
    case Failure::Send:
        return std::string("cannot send the query: ") + std::strerror(exchange.Error());
    case Failure::Receive:
        return std::string("answer cut off: ") + std::strerror(exchange.Error());
    case Failure::Connect:
        // A connect failure has no prefix: the plain strerror text below.
        break;
    }
    return std::strerror(exchange.Error());
}

} // namespace varnoth::whois
