/*
 * Tests the resolver classes: the strict dotted-IPv4 check, a resolver that answers from two
 * in-memory tables, and the system resolver. A forward lookup passes a strict dotted address
 * through unchanged and looks any other text up in Addresses, throwing EResolveError when it is
 * missing. A reverse lookup reads the address the way inet_addr does and looks its dotted form up
 * in HostNames. The system checks use localhost, and the check that needs a name with no answer
 * runs only when every configured name server is on this machine.
 */
#include "platform/Resolver.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTest>

namespace {

// Only a resolver on this machine may be asked about names that do not
// exist: no name server line, or loopback ones only.
bool ResolverIsLocal()
{
    // A missing or unreadable file counts as local, so the test that depends on it still runs.
    QFile file(QStringLiteral("/etc/resolv.conf"));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QRegularExpression line(QStringLiteral("^\\s*nameserver\\s+(\\S+)"));
    while (!file.atEnd()) {
        const auto match = line.match(QString::fromUtf8(file.readLine()));
        // Any nameserver entry that is not a loopback address, including one QHostAddress cannot
        // parse, makes the machine's resolver count as remote.
        if (match.hasMatch() && !QHostAddress(match.captured(1)).isLoopback())
            return false;
    }
    return true;
}

} // namespace

class TestResolver : public QObject
{
    Q_OBJECT

private slots:
    void dottedAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dotted");

        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("all ones") << "255.255.255.255" << true;
        QTest::newRow("zeros") << "0.0.0.0" << true;
        QTest::newRow("part above 255") << "256.1.1.1" << false;
        QTest::newRow("three parts") << "127.0.1" << false;
        QTest::newRow("leading zero") << "010.0.0.1" << false;
        QTest::newRow("hex part") << "0x7f.0.0.1" << false;
        QTest::newRow("trailing blank") << "1.2.3.4 " << false;
        QTest::newRow("leading blank") << " 1.2.3.4" << false;
        QTest::newRow("trailing dot") << "1.2.3.4." << false;
        // The NUL sits inside the string, so the whole text must be checked and not only the part
        // before the NUL.
        QTest::newRow("NUL then more") << QStringLiteral("1.2.3.4") + QChar(0) + "x" << false;
        QTest::newRow("name") << "whois.arin.net" << false;
        QTest::newRow("empty") << "" << false;
    }

    void dottedAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, dotted);
        QCOMPARE(TResolver::IsDottedIPv4(text), dotted);
    }

    void tableForward()
    {
        TTableResolver resolver;
        resolver.Addresses.insert(QStringLiteral("whois.test"), QStringLiteral("192.0.2.7"));

        QCOMPARE(resolver.ForwardLookup(QStringLiteral("whois.test")), QStringLiteral("192.0.2.7"));
        // A dotted address never reaches the table.
        QCOMPARE(resolver.ForwardLookup(QStringLiteral("198.51.100.1")), QStringLiteral("198.51.100.1"));
        QVERIFY_THROWS_EXCEPTION(EResolveError, resolver.ForwardLookup(QStringLiteral("other.test")));
        // "127.1" is not in strict dotted form, so it is looked up as a name, and the table has no
        // entry for it.
        QVERIFY_THROWS_EXCEPTION(EResolveError, resolver.ForwardLookup(QStringLiteral("127.1")));
    }

    void tableReverse_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name"); // empty: fails

        QTest::newRow("dotted") << "192.0.2.7" << "host.test";
        QTest::newRow("short form as inet_addr reads it") << "192.0.519" << "host.test";
        QTest::newRow("trailing blank, as inet_addr allows") << "192.0.2.7 " << "host.test";
        QTest::newRow("no entry") << "192.0.2.8" << "";
        QTest::newRow("all ones is INADDR_NONE") << "255.255.255.255" << "";
        QTest::newRow("not an address") << "host.test" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("NUL then more") << QStringLiteral("192.0.2.7") + QChar(0) + "x" << "";
    }

    void tableReverse()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        TTableResolver resolver;
        resolver.HostNames.insert(QStringLiteral("192.0.2.7"), QStringLiteral("host.test"));
        // The all-ones entry exists, so the failure of that row comes from reading the address,
        // which inet_addr reports as INADDR_NONE, and not from a missing entry.
        resolver.HostNames.insert(QStringLiteral("255.255.255.255"), QStringLiteral("broadcast.test"));

        // An empty expected name means that the lookup must throw.
        if (name.isEmpty())
            QVERIFY_THROWS_EXCEPTION(EResolveError, resolver.ReverseLookup(address));
        else
            QCOMPARE(resolver.ReverseLookup(address), name);
    }

    void systemResolver()
    {
        TSystemResolver resolver;
        QCOMPARE(resolver.ForwardLookup(QStringLiteral("127.0.0.1")), QStringLiteral("127.0.0.1"));
        QCOMPARE(resolver.ForwardLookup(QStringLiteral("localhost")), QStringLiteral("127.0.0.1"));
        QVERIFY(!resolver.ReverseLookup(QStringLiteral("127.0.0.1")).isEmpty());
        QVERIFY_THROWS_EXCEPTION(EResolveError, resolver.ForwardLookup(QString()));
    }

    void systemResolverWithoutAnswer()
    {
        if (!ResolverIsLocal())
            QSKIP("the name server is not on this machine");
        TSystemResolver resolver;
        QVERIFY_THROWS_EXCEPTION(EResolveError, resolver.ForwardLookup(QStringLiteral("nonexistent.invalid")));
    }
};

QTEST_GUILESS_MAIN(TestResolver)
#include "tst_resolver.moc"
