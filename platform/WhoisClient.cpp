#include "platform/WhoisClient.h"

#include "platform/Resolver.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <utility>

// What one exchange's signal handlers share with WhoIs. Lives on WhoIs's
// stack; the first outcome wins and ends the nested loop.
struct TIdWhois::TExchange
{
    QEventLoop Loop;
    QTimer Timer; // connect time-out, then the time-out between two arrivals
    QByteArray Answer;
    QString Failure;
    bool Connected = false;
    bool Finished = false;
    bool Abandoned = false; // the client was destroyed while we waited

    void Finish(const QString &failure = QString())
    {
        if (Finished)
            return;
        Finished = true;
        Failure = failure;
        Timer.stop();
        Loop.quit();
    }
};

namespace {

// Appends what the socket holds straight into the answer. The capacity at
// least doubles when it runs out, so a long answer costs linear time.
void AppendAvailable(QIODevice *socket, QByteArray &answer)
{
    for (;;) {
        const qint64 available = socket->bytesAvailable();
        if (available <= 0)
            return;
        const qsizetype old = answer.size();
        if (answer.capacity() - old < available)
            answer.reserve(std::max<qsizetype>(2 * answer.capacity(), old + available));
        answer.resize(old + available);
        const qint64 got = socket->read(answer.data() + old, available);
        answer.resize(old + std::max<qint64>(got, 0));
        if (got <= 0)
            return;
    }
}

} // namespace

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
    CloseSocket();
}

void TIdWhois::SetResolver(TResolver *resolver)
{
    FResolver = resolver;
}

bool TIdWhois::Connected() const
{
    return FSocket != nullptr;
}

void TIdWhois::CloseSocket()
{
    FExchange = nullptr;
    QTcpSocket *socket = std::exchange(FSocket, nullptr);
    if (!socket)
        return;
    // Cut the handlers first: abort() and the destructor still emit signals.
    socket->disconnect();
    socket->abort();
    delete socket;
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
    const QHostAddress peer(address);
    if (peer.protocol() != QAbstractSocket::IPv4Protocol)
        throw EWhoisError(QStringLiteral("Resolver gave no IPv4 address for %1: \"%2\"").arg(server, address));

    const QByteArray request = query.toUtf8() + "\r\n";
    const int readTimeoutMs = std::max(0, ReadTimeoutMs);
    const int connectTimeoutMs = std::max(0, ConnectTimeoutMs);

    TExchange x;
    x.Timer.setSingleShot(true);
    auto *socket = new QTcpSocket;
    FSocket = socket;
    FExchange = &x;

    // Closes on every way out, exceptions included, unless the client is gone.
    struct TCloser
    {
        TIdWhois *Client;
        TExchange &X;
        ~TCloser()
        {
            if (!X.Abandoned)
                Client->CloseSocket();
        }
    } closer{this, x};

    // Handlers run inside Qt's signal delivery: nothing may be thrown there.
    auto guarded = [&x](auto &&step) {
        try {
            step();
        } catch (const std::exception &e) {
            x.Finish(QString::fromLocal8Bit(e.what()));
        }
    };

    connect(socket, &QTcpSocket::connected, &x.Loop, [&, socket] {
        x.Connected = true;
        if (socket->write(request) != request.size()) {
            x.Finish(QStringLiteral("Cannot send the query to %1: %2").arg(server, socket->errorString()));
            return;
        }
        x.Timer.start(readTimeoutMs);
    });
    connect(socket, &QTcpSocket::readyRead, &x.Loop, [&, socket] {
        guarded([&] { AppendAvailable(socket, x.Answer); });
        if (!x.Finished)
            x.Timer.start(readTimeoutMs);
    });
    connect(socket, &QTcpSocket::disconnected, &x.Loop, [&, socket] {
        guarded([&] { AppendAvailable(socket, x.Answer); });
        x.Finish();
    });
    connect(socket, &QTcpSocket::errorOccurred, &x.Loop, [&, socket](QAbstractSocket::SocketError error) {
        // The peer closing is how a WHOIS answer ends.
        if (x.Connected && error == QAbstractSocket::RemoteHostClosedError) {
            guarded([&] { AppendAvailable(socket, x.Answer); });
            x.Finish();
        } else {
            x.Finish(QStringLiteral("%1 with %2: %3")
                         .arg(x.Connected ? QStringLiteral("Exchange failed") : QStringLiteral("Cannot connect"),
                              server, socket->errorString()));
        }
    });
    connect(&x.Timer, &QTimer::timeout, &x.Loop, [&] {
        x.Finish(x.Connected
                     ? QStringLiteral("No data from %1 for %2 ms").arg(server).arg(readTimeoutMs)
                     : QStringLiteral("Timed out connecting to %1 after %2 ms").arg(server).arg(connectTimeoutMs));
    });

    x.Timer.start(connectTimeoutMs);
    socket->connectToHost(peer, Port);
    // A loopback connect or a refusal can be reported inside connectToHost,
    // and a quit() before exec() would be lost.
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
