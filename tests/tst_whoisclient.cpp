#include "platform/Resolver.h"
#include "platform/WhoisClient.h"

#include "WhoisPeer.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

quint16 UnusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray AllByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Runs `step` from the event loop as soon as the client waits.
void DuringWait(std::function<void()> step)
{
    QTimer::singleShot(0, step);
}

} // namespace

class TestWhoisClient : public QObject
{
    Q_OBJECT

private:
    TTableResolver FResolver;

    // Test time-outs: short enough that a fault fails instead of hanging.
    std::unique_ptr<TIdWhois> Client(quint16 port, const QString &host = QStringLiteral("whois.test"))
    {
        auto client = std::make_unique<TIdWhois>(&FResolver);
        client->Host = host;
        client->Port = port;
        client->ConnectTimeoutMs = 10000;
        client->ReadTimeoutMs = 10000;
        return client;
    }

private slots:
    void initTestCase()
    {
        FResolver.Addresses.insert(QStringLiteral("whois.test"), QStringLiteral("127.0.0.1"));
    }

    void defaultsArePort43AndTwoMinutes()
    {
        TIdWhois client(&FResolver);
        QCOMPARE(client.Port, quint16(43));
        QCOMPARE(client.ConnectTimeoutMs, 120000);
        QCOMPARE(client.ReadTimeoutMs, 120000);
        QCOMPARE(client.ExchangeTimeoutMs, 600000);
        QVERIFY(!client.Connected());
        // The window shows answers of 100 MB.
        QVERIFY(client.MaxAnswerBytes >= 200 * 1000 * 1000);
        QVERIFY(client.MaxAnswerBytes <= 512 * 1000 * 1000);
    }

    // A server that sends more than the client holds fails the exchange with
    // a message naming it and the bound; an answer of just the bound passes.
    void answerPastTheBound_data()
    {
        QTest::addColumn<qint64>("sent"); // -1: without end
        QTest::addColumn<qint64>("bound"); // 0: the client's own
        QTest::addColumn<bool>("fits");

        QTest::newRow("exactly the bound") << qint64(1 << 20) << qint64(1 << 20) << true;
        QTest::newRow("a byte more") << qint64((1 << 20) + 1) << qint64(1 << 20) << false;
        QTest::newRow("without end") << qint64(-1) << qint64(1 << 20) << false;
        QTest::newRow("100 MB under the client's own bound") << qint64(100'000'000) << qint64(0) << true;
    }

    void answerPastTheBound()
    {
        QFETCH(qint64, sent);
        QFETCH(qint64, bound);
        QFETCH(bool, fits);
        TWhoisPeer peer;
        peer.Answer = QByteArray(1000, 'x') + "\r\n";
        peer.Flood = sent;
        auto client = Client(peer.Port());
        if (bound)
            client->MaxAnswerBytes = bound;

        QString failure;
        QByteArray answer;
        try {
            answer = client->WhoIs(QStringLiteral("example.com"));
        } catch (const EWhoisError &e) {
            failure = e.Message();
        }

        if (fits) {
            QCOMPARE(failure, QString());
            QCOMPARE(answer.size(), sent);
        } else {
            QCOMPARE(failure, QStringLiteral("The answer of whois.test:%1 is longer than 1048576 bytes, the most the "
                                             "client holds")
                                  .arg(peer.Port()));
        }
        QVERIFY(!client->Connected());
    }

    void exchange_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("answer");

        QTest::newRow("registry answer")
            << "whois.test" << "example.com"
            << QByteArray("   Domain Name: EXAMPLE.COM\r\n   Registrar WHOIS Server: whois.example.net\r\n");
        QTest::newRow("every byte value, NULs and high bytes")
            << "whois.test" << "192.0.2.1" << AllByteValues() + AllByteValues();
        QTest::newRow("empty answer") << "whois.test" << "192.0.2.1" << QByteArray();
        QTest::newRow("query sent unchanged, blank included") << "whois.test" << " 192.0.2.1 " << QByteArray("x");
        QTest::newRow("non-ASCII query goes as UTF-8")
            << "whois.test" << QString::fromUtf8("b\u00fccher.example") << QByteArray("ok\n");
        QTest::newRow("dotted host needs no resolver")
            << "127.0.0.1" << "example.com" << QByteArray("answer\n");
    }

    void exchange()
    {
        QFETCH(QString, host);
        QFETCH(QString, query);
        QFETCH(QByteArray, answer);
        TWhoisPeer peer;
        peer.Answer = answer;
        auto client = Client(peer.Port(), host);

        QCOMPARE(client->WhoIs(query), answer);

        QCOMPARE(peer.Received, QList<QByteArray>{query.toUtf8() + "\r\n"});
        QVERIFY(!client->Connected());
    }

    void longAnswerArrivesWhole()
    {
        QByteArray answer(6 * 1024 * 1024 + 7, Qt::Uninitialized);
        QRandomGenerator generator(43);
        for (char &c : answer)
            c = char(generator.generate());
        TWhoisPeer peer;
        peer.Answer = answer;
        auto client = Client(peer.Port());

        const QByteArray got = client->WhoIs(QStringLiteral("example.com"));

        QCOMPARE(got.size(), answer.size());
        QVERIFY(got == answer);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("listening");

        QTest::newRow("connection refused") << "whois.test" << false;
        QTest::newRow("host not resolvable") << "whois.unknown.test" << true;
        QTest::newRow("server never answers") << "whois.test" << true;
    }

    void failures()
    {
        QFETCH(QString, host);
        QFETCH(bool, listening);
        TWhoisPeer silent;
        silent.Silent = true;
        auto client = Client(listening ? silent.Port() : UnusedPort(), host);
        client->ReadTimeoutMs = 50;

        QVERIFY_THROWS_EXCEPTION(EWhoisError, client->WhoIs(QStringLiteral("example.com")));
        QVERIFY(!client->Connected());

        // Nothing of the failed attempt is left behind: the next one works.
        TWhoisPeer peer;
        peer.Answer = "fine";
        client->Host = QStringLiteral("whois.test");
        client->Port = peer.Port();
        QCOMPARE(client->WhoIs(QStringLiteral("example.com")), QByteArray("fine"));
    }

    // A reset is a failure, not the end of the answer, however much came before.
    void resetFailsTheExchange_data()
    {
        QTest::addColumn<QByteArray>("sentBeforeReset");
        QTest::newRow("reset at once") << QByteArray();
        QTest::newRow("reset after two lines") << QByteArray("Domain Name: EXAMPLE.COM\r\nRegistrar: Example\r\n");
    }

    void resetFailsTheExchange()
    {
        QFETCH(QByteArray, sentBeforeReset);
        TWhoisPeer peer;
        peer.Answer = sentBeforeReset;
        peer.Reset = true;
        auto client = Client(peer.Port());

        QVERIFY_THROWS_EXCEPTION(EWhoisError, client->WhoIs(QStringLiteral("example.com")));

        QCOMPARE(peer.Received, QList<QByteArray>{"example.com\r\n"});
        QVERIFY(!client->Connected());
    }

    // A listening socket with backlog 0 whose one queue slot is taken drops
    // further handshakes, so the connect neither succeeds nor fails.
    void connectThatNeverCompletesTimesOut()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);

        int fillers[2];
        for (int &filler : fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        }
        pollfd first{fillers[0], POLLOUT, 0};
        const bool queueFull = ::poll(&first, 1, 5000) == 1;

        QString message;
        if (queueFull) {
            auto client = Client(ntohs(address.sin_port), QStringLiteral("127.0.0.1"));
            client->ConnectTimeoutMs = 100;
            try {
                client->WhoIs(QStringLiteral("example.com"));
            } catch (const EWhoisError &e) {
                message = e.Message();
            }
            QVERIFY(!client->Connected());
        }
        for (int filler : fillers)
            ::close(filler);
        ::close(listener);

        if (!queueFull)
            QSKIP("could not fill the listen queue");
        QVERIFY2(message.contains(QStringLiteral("Timed out connecting")), qPrintable(message));
    }

    void dataThatKeepsComingKeepsTheExchangeGoing()
    {
        TWhoisPeer peer;
        peer.Hold = true;
        auto client = Client(peer.Port());
        client->ReadTimeoutMs = 1500;
        // 40 pieces 50 ms apart: longer than the time-out in all, far below it
        // between two pieces.
        QTimer trickle;
        int sent = 0;
        connect(&trickle, &QTimer::timeout, [&] {
            if (!peer.Waiting)
                return;
            if (sent == 40) {
                peer.Release();
                trickle.stop();
                return;
            }
            peer.Waiting->write(QByteArray::number(sent++) + ',');
        });
        trickle.start(50);

        const QByteArray answer = client->WhoIs(QStringLiteral("example.com"));

        QByteArray expected;
        for (int i = 0; i < 40; ++i)
            expected += QByteArray::number(i) + ',';
        QCOMPARE(answer, expected);
    }

    // Each wait is measured from a moment that the peer saw, which comes after
    // the client started that clock: a busy machine may make the failure late,
    // but never early. A coarse timer misses by a few ms either way, about
    // every other time, so a few attempts show it.
    void timeOutsNeverFireEarly_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("no byte within the read time-out") << false;
        QTest::newRow("bytes keep coming past the exchange's bound") << true;
    }

    void timeOutsNeverFireEarly()
    {
        QFETCH(bool, trickle);
        const int limitMs = 150;
        for (int attempt = 0; attempt < 8; ++attempt) {
            TWhoisPeer peer;
            peer.Hold = true;
            auto client = Client(peer.Port());
            (trickle ? client->ExchangeTimeoutMs : client->ReadTimeoutMs) = limitMs;
            // One byte every 10 ms, well within the read time-out, then an
            // orderly end that only an unbounded exchange would reach.
            QTimer pieces;
            int sent = 0;
            connect(&pieces, &QTimer::timeout, [&] {
                if (!peer.Waiting)
                    return;
                if (++sent > 100) {
                    pieces.stop();
                    peer.Release();
                    return;
                }
                peer.Waiting->write("x");
            });
            if (trickle)
                pieces.start(10);

            // Timed from before the exchange starts its own clock: the wait
            // seen here is never shorter than the real one.
            QElapsedTimer clock;
            clock.start();
            QVERIFY_THROWS_EXCEPTION(EWhoisError, client->WhoIs(QStringLiteral("example.com")));
            const qint64 waitedNs = clock.nsecsElapsed();
            QVERIFY2(waitedNs >= qint64(limitMs) * 1000000,
                     qPrintable(QStringLiteral("failed after %1 ns").arg(waitedNs)));
            QVERIFY(!client->Connected());
        }
    }

    // While the first exchange waits, events run; a second WhoIs on the same
    // client fails at once without touching the network, and the first
    // completes.
    void secondWhoIsDuringWaitFailsAlone()
    {
        TWhoisPeer peer;
        peer.Hold = true;
        peer.Answer = "first answer";
        auto client = Client(peer.Port());
        bool nestedRan = false;
        bool connectedDuringWait = false;
        QString secondFailure;
        // Polls until the first query has arrived, so the wait is surely under way.
        QTimer nested;
        connect(&nested, &QTimer::timeout, [&] {
            if (!peer.Waiting)
                return;
            nested.stop();
            nestedRan = true;
            connectedDuringWait = client->Connected();
            try {
                client->WhoIs(QStringLiteral("second"));
            } catch (const EWhoisError &e) {
                secondFailure = e.Message();
            }
            peer.Release();
        });
        nested.start(1);

        QCOMPARE(client->WhoIs(QStringLiteral("first")), QByteArray("first answer"));

        QVERIFY(nestedRan);
        QVERIFY(connectedDuringWait);
        QVERIFY(!secondFailure.isEmpty());
        QCOMPARE(peer.Received, QList<QByteArray>{"first\r\n"});
        QVERIFY(!client->Connected());
    }

    void clientDestroyedDuringWait()
    {
        TWhoisPeer peer;
        peer.Silent = true;
        TIdWhois *client = Client(peer.Port()).release();
        DuringWait([&client] {
            delete client;
            client = nullptr;
        });

        QVERIFY_THROWS_EXCEPTION(EWhoisError, client->WhoIs(QStringLiteral("example.com")));
        QVERIFY(!client);
    }
};

QTEST_GUILESS_MAIN(TestWhoisClient)
#include "tst_whoisclient.moc"
