/*
 * Checks ExtractReferral, which looks through a whois answer for a name starting with "whois." and
 * reports a TReferral outcome, the name and a position. The rows fix its rules: the prefix is
 * matched case-sensitively, even inside a word; the name ends at a space, tab, CR, LF, vertical
 * tab or form feed, while NUL, other control bytes and bytes above 127 stay in it; the first match
 * wins; and a name with no ending byte fails. A name of 999 bytes passes and one of 1000 fails.
 */
#include "app/Referral.h"

#include <QTest>

// Lets TReferral values be stored in a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(TReferral)

class TestReferral : public QObject
{
    Q_OBJECT

private slots:
    void extract_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<TReferral>("result");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<qsizetype>("position");

        // "whois." plus 993 letters is 6 + 993 = 999 bytes, so one more letter reaches the 1000
        // bytes that must fail.
        const QByteArray longName999 = "whois." + QByteArray(993, 'a');
        const QByteArray longName1000 = longName999 + 'a';

        // Positions are 1-based offsets of the match's first byte, and 0 when there is none. Here
        // the first line with its CR LF takes 29 bytes and the label 27, so "whois" starts at
        // offset 56, reported as 57.
        QTest::newRow("registry answer, CR LF after")
            << QByteArray("   Domain Name: EXAMPLE.COM\r\n   Registrar WHOIS Server: whois.example.net\r\n")
            << TReferral::Found << QByteArray("whois.example.net") << qsizetype(57);
        QTest::newRow("capitals only") << QByteArray("Registrar WHOIS Server: Whois.Example.net\r\n")
                                       << TReferral::None << QByteArray() << qsizetype(0);
        QTest::newRow("empty answer") << QByteArray() << TReferral::None << QByteArray() << qsizetype(0);
        QTest::newRow("inside a word") << QByteArray("see rwhois.example.net for more\n")
                                       << TReferral::Found << QByteArray("whois.example.net") << qsizetype(6);
        QTest::newRow("tab after") << QByteArray("whois.a.net\tnext") << TReferral::Found
                                   << QByteArray("whois.a.net") << qsizetype(1);
        QTest::newRow("vertical tab and form feed end it too")
            << QByteArray("whois.a\vb whois.c\fd") << TReferral::Found << QByteArray("whois.a") << qsizetype(1);
        QTest::newRow("other control bytes belong to the name")
            << QByteArray("whois.a\x01\x08\x0e\x7f ", 12) << TReferral::Found
            << QByteArray("whois.a\x01\x08\x0e\x7f", 11) << qsizetype(1);
        QTest::newRow("NUL belongs to the name") << QByteArray("whois.a\0b\n", 10) << TReferral::Found
                                                 << QByteArray("whois.a\0b", 9) << qsizetype(1);
        QTest::newRow("bytes above 127") << QByteArray("x whois.b\xc3\xbc\xff.de\r\n") << TReferral::Found
                                         << QByteArray("whois.b\xc3\xbc\xff.de") << qsizetype(3);
        QTest::newRow("the first of two") << QByteArray("whois.one.net whois.two.net\n") << TReferral::Found
                                          << QByteArray("whois.one.net") << qsizetype(1);
        // Failed still reports where the unended name starts, offset 24 plus one, and leaves the
        // name empty.
        QTest::newRow("ends inside the name") << QByteArray("Registrar WHOIS Server: whois.example.net")
                                              << TReferral::Failed << QByteArray() << qsizetype(25);
        QTest::newRow("only the six characters at the end")
            << QByteArray("abc whois.") << TReferral::Failed << QByteArray() << qsizetype(5);
        QTest::newRow("999 bytes taken") << longName999 + "\r\n" << TReferral::Found << longName999 << qsizetype(1);
        QTest::newRow("1000 bytes fail") << longName1000 + "\r\n" << TReferral::Failed << QByteArray()
                                         << qsizetype(1);
    }

    void extract()
    {
        QFETCH(QByteArray, answer);
        QFETCH(TReferral, result);
        QFETCH(QByteArray, name);
        QFETCH(qsizetype, position);

        // Both outputs start with values that no row expects, so every row shows that the name and
        // the position are written on every path, including None and Failed.
        QByteArray got = "stale";
        qsizetype gotPosition = -1;
        QCOMPARE(ExtractReferral(answer, got, &gotPosition), result);
        QCOMPARE(got, name);
        QCOMPARE(gotPosition, position);
    }
};

QTEST_GUILESS_MAIN(TestReferral)
#include "tst_referral.moc"
