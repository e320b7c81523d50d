/*
 * Builds a throwaway certificate authority and loopback HTTPS servers that play RDAP services for
 * the tests. TTestCa runs openssl three times in its own temporary folder: a CA, then a server key
 * with a signing request, then a server certificate signed by that CA for the names and loopback
 * addresses in ext.cnf. A test makes one TTestCa, checks Made(), gives ServerConfiguration() to
 * each TRdapPeer, and points its client at CaFile(). Each TRdapPeer takes the first request line
 * of a connection, records it in Requested, and answers from Routes by exact path. The answer is
 * an ordinary reply, nothing at all, or an endless-looking body streamed by Pump.
 */
#pragma once

// HTTPS servers on loopback addresses for the RDAP tests, with a CA and a
// server certificate made by openssl when the test starts.

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

// A test CA and one certificate, signed by it, for every name and address the
// tests' servers use.
class TTestCa
{
public:
    TTestCa()
    {
        // If ext.cnf cannot be written the constructor returns early, so FMade stays false and no
        // openssl step runs.
        const QString ext = FDir.filePath("ext.cnf");
        QFile file(ext);
        if (!file.open(QIODevice::WriteOnly))
            return;
        // The server certificate must name every host and loopback address a test connects to, or
        // the client's name check fails; CA:FALSE keeps it from signing other certificates.
        file.write("subjectAltName=DNS:rdap.test,DNS:registrar.test,DNS:other.test,DNS:iana.test,"
                   "IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3\n"
                   "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        file.close();
        // A P-256 key with -nodes is written unencrypted, so QSslKey can load it without a
        // passphrase; ServerConfiguration reads it as QSsl::Ec, so the two must agree.
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // The && chain stops at the first failing step, so FMade is true only when all three
        // commands exited with 0; -CAcreateserial leaves a serial file beside the keys.
        FMade = Openssl(QStringList{"req", "-x509"} + ec
                        + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                      "/CN=Varnoth Test CA"})
            && Openssl(QStringList{"req"} + ec
                       + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=rdap.test"})
            && Openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                        "-days", "2", "-out", "server.pem", "-extfile", "ext.cnf"});
    }

    bool Made() const { return FMade; }
    QString CaFile() const { return FDir.filePath("ca.pem"); }

    // When either file cannot be opened, the configuration carries no certificate or key, and
    // handshakes with such a server fail.
    QSslConfiguration ServerConfiguration() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QFile cert(FDir.filePath("server.pem")), key(FDir.filePath("server.key"));
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            config.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
            config.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
        }
        // VerifyNone stops the server from asking clients for certificates.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }

private:
    // Relative names in args resolve inside FDir because of the working directory; a start failure
    // or a run past 60 s returns false, like a nonzero exit code.
    bool Openssl(const QStringList &args)
    {
        QProcess openssl;
        openssl.setWorkingDirectory(FDir.path());
        openssl.start("openssl", args);
        return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit
            && openssl.exitCode() == 0;
    }

    // The folder and its files go away with the object, so CaFile() paths stay valid only while
    // the TTestCa lives.
    QTemporaryDir FDir;
    bool FMade = false;
};

// What a path answers.
struct TReply
{
    // Silent reads the request and never answers or closes; Huge sends a head without
    // Content-Length, then about 100 MB through Pump.
    enum Kind { Normal, Silent, Huge };
    int Status = 200;
    QByteArray Body;
    QList<QByteArray> Headers; // "Name: value"
    Kind Mode = Normal;
};

// An HTTPS server that answers each GET with the reply of its path (404 with
// no body for an unknown one) and closes the connection; it records the
// request lines.
class TRdapPeer : public QObject
{
public:
    QMap<QByteArray, TReply> Routes;
    QList<QByteArray> Requested; // "GET /path"

    // Port 0 lets the system pick a free port, which Port() reports; a failed listen is not
    // checked, and Port() then gives 0.
    TRdapPeer(const QHostAddress &address, const QSslConfiguration &config)
    {
        FServer.setSslConfiguration(config);
        FServer.listen(address, 0);
        connect(&FServer, &QSslServer::pendingConnectionAvailable, this, [this] {
            // The loop drains every connection that is ready, since one signal can stand for
            // several.
            while (QTcpSocket *socket = FServer.nextPendingConnection())
                Serve(static_cast<QSslSocket *>(socket));
        });
    }

    quint16 Port() const { return FServer.serverPort(); }

private:
    // Only the reason phrase depends on this table; any other status, such as 500, goes out as
    // "500 Status".
    static QByteArray Reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        default: return "Status";
        }
    }

    void Serve(QSslSocket *socket)
    {
        // Each connection gets its own buffer on the heap; the destroyed hook frees it, and
        // deleteLater on disconnect triggers that.
        auto *request = new QByteArray;
        connect(socket, &QObject::destroyed, [request] { delete request; });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, request] {
            *request += socket->readAll();
            // Nothing is parsed until the blank line that ends the headers has arrived, however
            // the bytes are split across reads.
            if (!request->contains("\r\n\r\n") || request->isEmpty())
                return;
            // For "GET /domain/a.test HTTP/1.1", words is {"GET", "/domain/a.test", "HTTP/1.1"}; a
            // query string stays in the path, so a route must match it exactly.
            const QList<QByteArray> words = request->left(request->indexOf("\r\n")).split(' ');
            const QByteArray path = words.value(1);
            Requested.append(words.value(0) + ' ' + path);
            request->clear();
            request->append('\0'); // one request per connection
            // An unknown path falls back to a 404 with an empty body and the usual headers.
            const TReply reply = Routes.value(path, TReply{404, {}, {}, TReply::Normal});
            if (reply.Mode == TReply::Silent)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' + Reason(reply.Status) + "\r\n"
                            + "Content-Type: application/rdap+json\r\nConnection: close\r\n";
            for (const QByteArray &header : reply.Headers)
                head += header + "\r\n";
            // With no Content-Length and Connection: close, the body ends only when the connection
            // does; the JSON string opened here is never closed.
            if (reply.Mode == TReply::Huge) {
                socket->write(head + "\r\n" + "{\"objectClassName\":\"domain\",\"handle\":\"");
                Pump(socket);
                return;
            }
            // disconnectFromHost closes once the written bytes have gone out, so the client sees
            // the whole body before the end.
            socket->write(head + "Content-Length: " + QByteArray::number(reply.Body.size()) + "\r\n\r\n"
                          + reply.Body);
            socket->disconnectFromHost();
        });
    }

    // 100 MB of a string, written as the client takes it.
    void Pump(QSslSocket *socket)
    {
        // The counter lives as long as the socket and is freed with it, so each connection keeps
        // its own count.
        auto *sent = new qint64(0);
        connect(socket, &QObject::destroyed, [sent] { delete sent; });
        const auto more = [socket, sent] {
            static const QByteArray chunk(256 * 1024, 'a');
            // At most about 1 MiB, plus one chunk, waits encrypted at any time; refills come on
            // encryptedBytesWritten, and the loop stops at once if the client goes away.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->encryptedBytesToWrite() < 1024 * 1024
                   && *sent < 100 * 1000 * 1000) {
                socket->write(chunk);
                *sent += chunk.size();
            }
            // The limit is reached after 382 chunks, 100,139,008 bytes; the close waits until
            // nothing is left to write.
            if (*sent >= 100 * 1000 * 1000 && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        // Using the socket as context drops the connection when the socket is deleted.
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
        more();
    }

    QSslServer FServer;
};
