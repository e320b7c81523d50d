#include "platform/WhoisClient.h"

#include "platform/Resolver.h"

#include "core/whois/Exchange.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>

namespace {

using namespace varnoth::whois;

// The answer grows inside the QByteArray that WhoIs returns, without a copy,
// up to its limit.
class TAnswerSink : public AnswerSink
{
public:
    TAnswerSink(QByteArray &answer, qsizetype limit) : FAnswer(answer), FLimit(limit) {}

    char *Room(std::size_t size) override
    {
        FKept = FAnswer.size();
        if (FAnswer.capacity() - FKept < qsizetype(size))
            FAnswer.reserve(std::min(std::max(2 * FAnswer.capacity(), FKept + qsizetype(size)),
                                     std::max(FLimit, FKept) + qsizetype(size)));
        FAnswer.resize(FKept + qsizetype(size));
        return FAnswer.data() + FKept;
    }

    bool Grow(std::size_t size, std::string &why) override
    {
        FAnswer.resize(FKept + qsizetype(size));
        if (FAnswer.size() <= FLimit)
            return true;
        why = "longer than " + std::to_string(FLimit) + " bytes, the most the client holds";
        FAnswer.clear();
        FAnswer.squeeze();
        return false;
    }

private:
    QByteArray &FAnswer;
    const qsizetype FLimit;
    qsizetype FKept = 0;
};

} // namespace

// One exchange of the shared core (a socket of its own, since QTcpSocket
// reports a reset while reading as an orderly end of stream and would pass a
// cut-off answer for a whole one), driven by a nested QEventLoop: socket
// notifiers for what it waits for, one precise timer for its nearest
// deadline. Lives on WhoIs's stack; ends the loop once the exchange is done.
//
// The core checks its deadlines against the clock whenever the timer fires,
// so they never end a wait early, and an arrival only moves a deadline
// instead of restarting a timer.
class TIdWhois::TExchange
{
public:
    TExchange(const QString &server, const QByteArray &request, int connectMs, int readMs, int wholeMs,
              qsizetype maxAnswer)
        : FServer(server), FSink(Answer, maxAnswer),
          FCore(FSink, request.toStdString(),
                Timeouts{Milliseconds(connectMs), Milliseconds(readMs), Milliseconds(wholeMs)})
    {
        FTimer.setSingleShot(true);
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, &Loop, [this] {
            FCore.OnTime();
            Sync();
        });
        // A notifier must never watch a closed descriptor.
        FCore.BeforeClose = [this] { DropNotifiers(); };
    }

    // The notifiers go before the core closes its socket.
    ~TExchange()
    {
        DropNotifiers();
        FCore.BeforeClose = nullptr;
    }

    QEventLoop Loop;
    QByteArray Answer;
    QString Failure;
    bool Finished = false;
    bool Abandoned = false; // the client was destroyed while we waited

    // Starts the connection attempt; a refusal may finish the exchange at once.
    void Start(const sockaddr_in &peer)
    {
        FCore.Start({Endpoint::From(reinterpret_cast<const sockaddr *>(&peer), sizeof peer)});
        Sync();
    }

    // Ends the exchange with the caller's own reason.
    void Finish(const QString &failure)
    {
        if (Finished)
            return;
        FCore.Abort();
        Done(failure);
    }

private:
    // Follows the core after every step: done, or watching what it waits for
    // until its nearest deadline.
    void Sync()
    {
        if (Finished)
            return;
        if (FCore.Finished())
            return Done(FailureText());
        if (FCore.Attempt() != FAttempt) {
            DropNotifiers();
            FAttempt = FCore.Attempt();
            FReadable.emplace(FCore.Socket(), QSocketNotifier::Read);
            FWritable.emplace(FCore.Socket(), QSocketNotifier::Write);
            QObject::connect(&*FReadable, &QSocketNotifier::activated, &Loop, [this] {
                FCore.OnReadable();
                Sync();
            });
            QObject::connect(&*FWritable, &QSocketNotifier::activated, &Loop, [this] {
                FCore.OnWritable();
                Sync();
            });
        }
        FReadable->setEnabled(FCore.WantsRead());
        FWritable->setEnabled(FCore.WantsWrite());
        ArmTimer();
    }

    void Done(const QString &failure)
    {
        Finished = true;
        Failure = failure;
        FTimer.stop();
        DropNotifiers();
        Loop.quit();
    }

    void DropNotifiers()
    {
        if (FReadable)
            FReadable->setEnabled(false);
        if (FWritable)
            FWritable->setEnabled(false);
    }

    // Waits for the nearest deadline. The kernel may end a long poll late by
    // up to 1 % of its time-out (at most 100 ms), so a far deadline is first
    // approached to within that margin and the short rest waited out then.
    void ArmTimer()
    {
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(FCore.Deadline() - Clock::now())
                              .count();
        const qint64 waitNs = ns - std::clamp<qint64>(ns / 50, 0, 100'000'000);
        FTimer.start(int(std::clamp<qint64>((waitNs + 999999) / 1000000, 0, INT_MAX)));
    }

    QString FailureText() const
    {
        const QString reason = qt_error_string(FCore.Error());
        const Timeouts &t = FCore.Bounds();
        switch (FCore.Failed()) {
        case varnoth::whois::Failure::None:
            return QString();
        case varnoth::whois::Failure::Socket:
            return QStringLiteral("Cannot open a socket for %1: %2").arg(FServer, reason);
        case varnoth::whois::Failure::Connect:
            return QStringLiteral("Cannot connect to %1: %2").arg(FServer, reason);
        case varnoth::whois::Failure::ConnectTimeout:
            return QStringLiteral("Timed out connecting to %1 after %2 ms").arg(FServer).arg(t.Connect.count());
        case varnoth::whois::Failure::Send:
            return QStringLiteral("Cannot send the query to %1: %2").arg(FServer, reason);
        case varnoth::whois::Failure::Receive:
            return QStringLiteral("Exchange failed with %1: %2").arg(FServer, reason);
        case varnoth::whois::Failure::IdleTimeout:
            return QStringLiteral("No data from %1 for %2 ms").arg(FServer).arg(t.Idle.count());
        case varnoth::whois::Failure::WholeTimeout:
            return QStringLiteral("Exchange with %1 not done after %2 ms").arg(FServer).arg(t.Whole.count());
        case varnoth::whois::Failure::Memory:
            return QStringLiteral("Cannot hold the answer of %1: %2")
                .arg(FServer, QString::fromLocal8Bit(FCore.Detail().c_str()));
        case varnoth::whois::Failure::Refused:
            return QStringLiteral("The answer of %1 is %2").arg(FServer, QString::fromStdString(FCore.Detail()));
        case varnoth::whois::Failure::Aborted:
            break;
        }
        return QStringLiteral("Exchange with %1 interrupted").arg(FServer);
    }

    const QString FServer;
    TAnswerSink FSink;
    Exchange FCore;
    unsigned FAttempt = 0;
    std::optional<QSocketNotifier> FReadable, FWritable;
    QTimer FTimer;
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
                std::max(0, ExchangeTimeoutMs), std::max<qsizetype>(0, MaxAnswerBytes));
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
