// Its own executable: once the application has been told to exit, every
// event loop in this process returns at once.

#include "platform/Resolver.h"
#include "platform/WhoisClient.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

class TestWhoisQuit : public QObject
{
    Q_OBJECT

private slots:
    void exitEndsTheWaitingExchange()
    {
        // Listening is enough: the kernel completes the handshake, and
        // nobody ever answers or closes.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        TTableResolver resolver;
        TIdWhois client(&resolver);
        client.Host = QStringLiteral("127.0.0.1");
        client.Port = silent.serverPort();
        bool connectedAtExit = false;
        QTimer::singleShot(50, [&] {
            connectedAtExit = client.Connected();
            QCoreApplication::exit(0);
        });

        // The default two-minute time-outs stay: only the exit can end this.
        QVERIFY_THROWS_EXCEPTION(EWhoisError, client.WhoIs(QStringLiteral("example.com")));
        QVERIFY(connectedAtExit);
        QVERIFY(!client.Connected());

        // Quitting goes on: a new exchange fails at once instead of waiting.
        QVERIFY_THROWS_EXCEPTION(EWhoisError, client.WhoIs(QStringLiteral("example.com")));
        QVERIFY(!client.Connected());
    }
};

QTEST_GUILESS_MAIN(TestWhoisQuit)
#include "tst_whoisquit.moc"
