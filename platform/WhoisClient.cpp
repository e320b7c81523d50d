#include "platform/WhoisClient.h"

#include "platform/Resolver.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>
#include <optional>
#include <utility>

namespace {

// Bytes asked of the socket at a time, and taken per wake-up before the
// windows get their turn again.
constexpr qsizetype ReadChunk = 64 * 1024;
constexpr qsizetype ReadPerWakeup = 1024 * 1024;

} // namespace

// One exchange on a non-blocking socket of our own: QTcpSocket reports a
// connection reset while reading as an orderly end of stream, which would
// pass a cut-off answer for a whole one. Lives on WhoIs's stack; the first
// outcome wins, closes the socket and ends the nested loop.
//
// The time-outs are deadlines, checked whenever the one precise timer fires,
// so they never end a wait early, and an arrival only moves a deadline
// instead of restarting a timer.
class TIdWhois::TExchange
{
public:
    TExchange(const QString &server, const QByteArray &request, int connectMs, int readMs, int wholeMs)
        : FServer(server), FRequest(request), FConnectMs(connectMs), FReadMs(readMs), FWholeMs(wholeMs)
    {
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, &Loop, [this] { CheckDeadlines(); });
    }

    ~TExchange() { Close(); }

    QEventLoop Loop;
    QByteArray Answer;
    QString Failure;
    bool Finished = false;
    bool Abandoned = false; // the client was destroyed while we waited

    // Starts the connection attempt; a refusal may finish the exchange at once.
    void Start(const sockaddr_in &peer)
    {
        FConnectDeadline.setRemainingTime(FConnectMs, Qt::PreciseTimer);
        FWholeDeadline.setRemainingTime(FWholeMs, Qt::PreciseTimer);
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FSocket < 0)
            return Finish(QStringLiteral("Cannot open a socket for %1: %2").arg(FServer, qt_error_string(errno)));
        FWritable.emplace(FSocket, QSocketNotifier::Write);
        FWritable->setEnabled(false);
        QObject::connect(&*FWritable, &QSocketNotifier::activated, &Loop, [this] {
            if (FConnected)
                Send();
            else
                ConnectDone();
        });

        if (::connect(FSocket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0)
            return Connected();
        if (errno != EINPROGRESS)
            return Finish(QStringLiteral("Cannot connect to %1: %2").arg(FServer, qt_error_string(errno)));
        FWritable->setEnabled(true);
        ArmTimer();
    }

    void Finish(const QString &failure = QString())
    {
        if (Finished)
            return;
        Finished = true;
        Failure = failure;
        FTimer.stop();
        Close();
        Loop.quit();
    }

private:
    void ConnectDone()
    {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0)
            return Finish(QStringLiteral("Cannot connect to %1: %2").arg(FServer, qt_error_string(error)));
        Connected();
    }

    void Connected()
    {
        FConnected = true;
        FWritable->setEnabled(false);
        FReadDeadline.setRemainingTime(FReadMs, Qt::PreciseTimer);
        // Read from the start: a server may answer before it has read all.
        FReadable.emplace(FSocket, QSocketNotifier::Read);
        QObject::connect(&*FReadable, &QSocketNotifier::activated, &Loop, [this] { Receive(); });
        Send();
        if (!Finished)
            ArmTimer();
    }

    void Send()
    {
        while (FSent < FRequest.size()) {
            const ssize_t sent = ::send(FSocket, FRequest.constData() + FSent, size_t(FRequest.size() - FSent),
                                        MSG_NOSIGNAL);
            if (sent >= 0) {
                FSent += sent;
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                FWritable->setEnabled(true);
                return;
            } else if (errno != EINTR) {
                return Finish(QStringLiteral("Cannot send the query to %1: %2").arg(FServer, qt_error_string(errno)));
            }
        }
        FWritable->setEnabled(false);
    }

    // Appends straight into the answer; its capacity at least doubles when it
    // runs out, so a long answer costs linear time. 0 from recv is the
    // server's orderly close, the end of the answer; an error such as
    // ECONNRESET fails the exchange.
    void Receive()
    {
        try {
            for (qsizetype taken = 0; taken < ReadPerWakeup;) {
                const qsizetype old = Answer.size();
                if (Answer.capacity() - old < ReadChunk)
                    Answer.reserve(std::max(2 * Answer.capacity(), old + ReadChunk));
                Answer.resize(old + ReadChunk);
                const ssize_t got = ::recv(FSocket, Answer.data() + old, size_t(ReadChunk), 0);
                const int error = errno;
                Answer.resize(old + std::max<ssize_t>(got, 0));
                if (got > 0) {
                    taken += got;
                    FReadDeadline.setRemainingTime(FReadMs, Qt::PreciseTimer);
                } else if (got == 0) {
                    return Finish();
                } else if (error == EAGAIN || error == EWOULDBLOCK) {
                    return;
                } else if (error != EINTR) {
                    return Finish(QStringLiteral("Exchange failed with %1: %2").arg(FServer, qt_error_string(error)));
                }
            }
        } catch (const std::exception &e) {
            // Runs inside Qt's signal delivery: nothing may be thrown there.
            Finish(QStringLiteral("Cannot hold the answer of %1: %2").arg(FServer, QString::fromLocal8Bit(e.what())));
        }
    }

    // Waits for the nearest deadline of this phase. The kernel may end a long
    // poll late by up to 1 % of its time-out (at most 100 ms), so a far
    // deadline is first approached to within that margin and the short rest
    // waited out then.
    void ArmTimer()
    {
        const QDeadlineTimer &phase = FConnected ? FReadDeadline : FConnectDeadline;
        const qint64 ns = std::min(phase.remainingTimeNSecs(), FWholeDeadline.remainingTimeNSecs());
        const qint64 waitNs = ns - std::min<qint64>(ns / 50, 100'000'000);
        FTimer.start(int(std::clamp<qint64>((waitNs + 999999) / 1000000, 0, INT_MAX)));
    }

    void CheckDeadlines()
    {
        if (FWholeDeadline.hasExpired())
            Finish(QStringLiteral("Exchange with %1 not done after %2 ms").arg(FServer).arg(FWholeMs));
        else if (!FConnected && FConnectDeadline.hasExpired())
            Finish(QStringLiteral("Timed out connecting to %1 after %2 ms").arg(FServer).arg(FConnectMs));
        else if (FConnected && FReadDeadline.hasExpired())
            Finish(QStringLiteral("No data from %1 for %2 ms").arg(FServer).arg(FReadMs));
        else
            ArmTimer();
    }

    void Close()
    {
        // A notifier must never watch a closed descriptor.
        if (FReadable)
            FReadable->setEnabled(false);
        if (FWritable)
            FWritable->setEnabled(false);
        if (FSocket >= 0)
            ::close(std::exchange(FSocket, -1));
    }

    const QString FServer;
    const QByteArray FRequest;
    const int FConnectMs, FReadMs, FWholeMs;
    int FSocket = -1;
    bool FConnected = false;
    qsizetype FSent = 0;
    std::optional<QSocketNotifier> FReadable, FWritable;
    QTimer FTimer;
    QDeadlineTimer FConnectDeadline, FReadDeadline, FWholeDeadline;
};

TIdWhois::TIdWhois(TResolver *resolver, QObject *parent)
    : QObject(parent), FResolver(resolver)
{
}

TIdWhois::~TIdWhois()
{
    if (FExchange) {
        FExchange->Abandoned = true;
        FExchange->Finish(QStringLiteral("The WHOIS client was destroyed during the exchange"));
    }
}

void TIdWhois::SetResolver(TResolver *resolver)
{
    FResolver = resolver;
}

bool TIdWhois::Connected() const
{
    return FExchange != nullptr;
}

QByteArray TIdWhois::WhoIs(const QString &query)
{
    const QString server = QStringLiteral("%1:%2").arg(Host).arg(Port);
    if (Connected())
        throw EWhoisError(QStringLiteral("WHOIS client busy: another exchange is under way (asked %1)").arg(server));
    if (!FResolver)
        throw EWhoisError(QStringLiteral("WHOIS client has no resolver (asked %1)").arg(server));

    QString address;
    try {
        address = FResolver->ForwardLookup(Host);
    } catch (const EResolveError &e) {
        throw EWhoisError(QStringLiteral("Cannot resolve WHOIS server %1: %2").arg(server, e.Message()));
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(Port);
    if (!TResolver::IsDottedIPv4(address)
        || ::inet_pton(AF_INET, address.toLatin1().constData(), &target.sin_addr) != 1)
        throw EWhoisError(QStringLiteral("Resolver gave no IPv4 address for %1: \"%2\"").arg(server, address));

    TExchange x(server, query.toUtf8() + "\r\n", std::max(0, ConnectTimeoutMs), std::max(0, ReadTimeoutMs),
                std::max(0, ExchangeTimeoutMs));
    FExchange = &x;
    // Declared after x, so the client forgets the exchange before it closes,
    // on every way out, unless the client is gone.
    struct TForget
    {
        TIdWhois *Client;
        TExchange &X;
        ~TForget()
        {
            if (!X.Abandoned)
                Client->FExchange = nullptr;
        }
    } forget{this, x};

    x.Start(target);
    // A quit() before exec() would be lost.
    if (!x.Finished)
        x.Loop.exec();

    if (x.Abandoned)
        throw EWhoisError(x.Failure);
    if (!x.Finished)
        throw EWhoisError(QStringLiteral("Exchange with %1 interrupted: the application is quitting").arg(server));
    if (!x.Failure.isEmpty())
        throw EWhoisError(x.Failure);
    return std::move(x.Answer);
}
