#pragma once

// A WHOIS server on a loopback address for the tests.

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <utility>

// Records what each connection sent and, once the query line is complete,
// sends Answer and closes, unless told to stay silent or to hold.
class TWhoisPeer : public QObject
{
public:
    QByteArray Answer;
    bool Silent = false;            // never answers, never closes
    bool Hold = false;              // answers only on Release()
    bool Reset = false;             // ends with a TCP reset instead of an orderly close
    // Answer sent over and over, as fast as the connection takes it, until
    // this many bytes have gone (the last copy cut short), then an orderly
    // close; -1: without end, the peer never closes. 0: Answer once.
    qint64 Flood = 0;
    qint64 Sent = 0;                // bytes of a flood sent so far
    QList<QByteArray> Received;     // one entry per connection
    QTcpSocket *Waiting = nullptr;  // a connection whose query is complete

    explicit TWhoisPeer(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        FServer.listen(address, port);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection()) {
                const qsizetype index = Received.size();
                Received.append(QByteArray());
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, index] {
                    Received[index] += socket->readAll();
                    if (Received[index].endsWith("\r\n") && !Silent) {
                        Waiting = socket;
                        if (!Hold)
                            Release();
                    }
                });
            }
        });
    }

    bool IsListening() const { return FServer.isListening(); }
    quint16 Port() const { return FServer.serverPort(); }

    void Release()
    {
        if (!Waiting)
            return;
        if (Flood != 0)
            return StartFlood(std::exchange(Waiting, nullptr));
        Waiting->write(Answer);
        if (Reset) {
            // The answer goes out first; a close with a zero linger time then
            // sends RST instead of FIN.
            Waiting->flush();
            const linger abortive{1, 0};
            ::setsockopt(int(Waiting->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            Waiting->abort();
        } else {
            Waiting->disconnectFromHost(); // once the answer has gone out
        }
        Waiting = nullptr;
    }

private:
    // Keeps a few megabytes queued, so the peer's memory stays small however
    // much it sends.
    void StartFlood(QTcpSocket *socket)
    {
        const auto more = [this, socket] {
            while (socket->bytesToWrite() < 4 * 1024 * 1024 && (Flood < 0 || Sent < Flood)) {
                const qint64 size = Flood < 0 ? Answer.size() : std::min<qint64>(Answer.size(), Flood - Sent);
                socket->write(Answer.constData(), size);
                Sent += size;
            }
            if (Flood >= 0 && Sent >= Flood)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
    }

    QTcpServer FServer;
};
