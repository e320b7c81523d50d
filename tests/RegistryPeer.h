#pragma once

// An HTTPS server on a loopback address that acts as a registry does for a
// list of queries: it answers an address with the network that holds it, an
// AS number with its range, keeps connections open (or closes them after
// each answer), can be slow, and answers 429 with Retry-After beyond a number
// of requests in a period, counting every request it saw.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <deque>

class TRegistryPeer : public QObject
{
public:
    struct Network
    {
        quint32 First, Last; // IPv4
        QByteArray Handle;
    };
    QList<Network> Networks;
    int Limit = 0;             // requests allowed per Period; 0: no limit
    int PeriodMs = 1000;
    QByteArray RetryAfter = "1"; // sent with a 429
    int DelayMs = 0;           // before each answer
    bool CloseEach = false;    // close the connection after each answer

    QList<QByteArray> Requested; // paths, in order, 429s included
    int Connections = 0;
    int Limited = 0;           // 429s sent

    TRegistryPeer(const QHostAddress &address, const QSslConfiguration &config)
    {
        FServer.setSslConfiguration(config);
        FServer.listen(address, 0);
        FClock.start();
        connect(&FServer, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection())
                Serve(static_cast<QSslSocket *>(socket));
        });
    }

    quint16 Port() const { return FServer.serverPort(); }

    // Forgets what it saw and how it was set.
    void Reset()
    {
        Requested.clear();
        Connections = Limited = Limit = DelayMs = 0;
        PeriodMs = 1000;
        RetryAfter = "1";
        CloseEach = false;
        FSeen.clear();
    }

    static QByteArray Dotted(quint32 address)
    {
        return QHostAddress(address).toString().toLatin1();
    }

    // The body for a path: a network's, an autnum's, or nothing (404).
    QByteArray Body(const QByteArray &path) const
    {
        if (path.startsWith("/ip/")) {
            QHostAddress address;
            if (!address.setAddress(QString::fromLatin1(path.mid(4))))
                return {};
            const quint32 wanted = address.toIPv4Address();
            for (const Network &net : Networks) {
                if (wanted >= net.First && wanted <= net.Last)
                    return "{\"objectClassName\":\"ip network\",\"handle\":\"" + net.Handle + "\",\"startAddress\":\""
                        + Dotted(net.First) + "\",\"endAddress\":\"" + Dotted(net.Last)
                        + "\",\"ipVersion\":\"v4\",\"name\":\"" + net.Handle
                        + "\",\"country\":\"ZZ\",\"entities\":[{\"objectClassName\":\"entity\",\"roles\":[\"abuse\"],"
                          "\"vcardArray\":[\"vcard\",[[\"version\",{},\"text\",\"4.0\"],[\"fn\",{},\"text\",\"Abuse\"],"
                          "[\"email\",{},\"text\",\"abuse@"
                        + net.Handle.toLower() + ".example\"]]]}]}";
            }
        }
        if (path.startsWith("/autnum/"))
            return "{\"objectClassName\":\"autnum\",\"handle\":\"AS" + path.mid(8) + "\",\"startAutnum\":64496,"
                   "\"endAutnum\":64511,\"name\":\"EXAMPLE-AS\"}";
        return {};
    }

private:
    void Serve(QSslSocket *socket)
    {
        ++Connections;
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            for (qsizetype end; (end = buffer->indexOf("\r\n\r\n")) >= 0;) {
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
                Answer(socket, path);
            }
        });
    }

    void Answer(QSslSocket *socket, const QByteArray &path)
    {
        Requested.append(path);
        const qint64 now = FClock.elapsed();
        while (!FSeen.empty() && FSeen.front() + PeriodMs <= now)
            FSeen.pop_front();
        FSeen.push_back(now);
        QByteArray head, body;
        if (Limit > 0 && int(FSeen.size()) > Limit) {
            ++Limited;
            head = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: " + RetryAfter + "\r\n";
        } else {
            body = Body(path);
            head = body.isEmpty() ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n";
            head += "Content-Type: application/rdap+json\r\n";
        }
        const QByteArray response = head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n"
            + (CloseEach ? "Connection: close\r\n" : "") + "\r\n" + body;
        const auto send = [this, socket, response] {
            socket->write(response);
            if (CloseEach)
                socket->disconnectFromHost();
        };
        if (DelayMs > 0)
            QTimer::singleShot(DelayMs, socket, send);
        else
            send();
    }

    QSslServer FServer;
    QElapsedTimer FClock;
    std::deque<qint64> FSeen; // arrival times in the last period
};
