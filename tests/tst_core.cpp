// The shared core's plain pieces in-process: address parsing (against the C
// library's inet_pton), JSON strings, and the database-info text (against
// geoiplookup -v where it is installed).
#include "core/Address.h"
#include "core/Json.h"
#include "core/LogLine.h"
#include "core/net/Resolve.h"
#include "core/net/Seconds.h"
#include "core/geoip/Reader.h"
#include "tests/TestSupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>

#include <string>

namespace {

// What inet_pton makes of the text: the bytes, or nothing.
std::optional<QByteArray> Pton(int family, const QByteArray &text)
{
    // The buffer fits the larger family, since inet_pton writes 4 bytes for AF_INET and 16 for
    // AF_INET6. Text holding a NUL is refused before the call because inet_pton reads a C string
    // and would judge only the part before the first NUL, while the parsers under test see the
    // whole view.
    unsigned char bytes[16];
    if (text.contains('\0') || ::inet_pton(family, text.constData(), bytes) != 1)
        return std::nullopt;
    // Only the first 4 bytes are written for AF_INET, so the result is cut to the family's length
    // and compares equal to Parsed4's 4 bytes.
    return QByteArray(reinterpret_cast<const char *>(bytes), family == AF_INET ? 4 : 16);
}

std::optional<QByteArray> Parsed4(const QByteArray &text)
{
    const std::optional<uint32_t> number = varnoth::ParseIPv4(std::string_view(text.constData(), text.size()));
    if (!number)
        return std::nullopt;
    QByteArray bytes;
    // Shifts of 24, 16, 8 and 0 take the four bytes in turn, and char() keeps the low 8 bits of
    // each.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(*number >> shift));
    return bytes;
}

std::optional<QByteArray> Parsed6(const QByteArray &text)
{
    // A refusal becomes nullopt here, just as in Pton, so the two can be compared as optionals.
    const std::optional<varnoth::Ipv6Bytes> address =
        varnoth::ParseIPv6(std::string_view(text.constData(), text.size()));
    if (!address)
        return std::nullopt;
    // 16 bytes are copied, the same length Pton returns for AF_INET6.
    return QByteArray(reinterpret_cast<const char *>(address->data()), 16);
}

// Five tree nodes, the bytes given, then a country edition's trailer unless
// the bytes bring their own.
QByteArray WithTree(const QByteArray &tail)
{
    // Every database is the same 30-byte prefix followed by the row's bytes, so rows differ only
    // in what comes after the tree.
    return QByteArray(30, '\x01') + tail;
}

} // namespace

// Each x_data slot fills a table and QtTest runs x once per row, with QFETCH taking that row's
// columns.
class TstCore : public QObject
{
    Q_OBJECT

private slots:
    void ipv4_data();
    void ipv4();
    void ipv6_data();
    void ipv6();
    void likeInetPton();
    void mapped();
    void json_data();
    void json();
    void databaseInfo_data();
    void databaseInfo();
    void splitLines();
    void firstField_data();
    void firstField();
    void timeoutSeconds_data();
    void timeoutSeconds();
    void resolveEntry_data();
    void resolveEntry();
};

void TstCore::ipv4_data()
{
    QTest::addColumn<QByteArray>("text");
    // An empty expectation stands for refusal, since both parse results are turned into bytes with
    // value_or(QByteArray()).
    QTest::addColumn<QByteArray>("bytes"); // empty: not an address

    // The bytes come in the written order, first part first.
    QTest::newRow("dotted") << QByteArray("192.0.2.1") << QByteArray("\xC0\x00\x02\x01", 4);
    QTest::newRow("zeros") << QByteArray("0.0.0.0") << QByteArray(4, '\0');
    QTest::newRow("all ones") << QByteArray("255.255.255.255") << QByteArray(4, '\xFF');
    QTest::newRow("part too big") << QByteArray("256.1.1.1") << QByteArray();
    // A leading zero is refused even though the value is in range; inet_pton checks the same row,
    // so both must refuse it.
    QTest::newRow("leading zero") << QByteArray("01.2.3.4") << QByteArray();
    QTest::newRow("four digits") << QByteArray("1.2.3.0004") << QByteArray();
    QTest::newRow("three parts") << QByteArray("1.2.3") << QByteArray();
    // Only the four-part decimal form is taken, so a single number, hex and a sign (rows below)
    // are all refused.
    QTest::newRow("one number") << QByteArray("3221225985") << QByteArray();
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << QByteArray();
    QTest::newRow("hex") << QByteArray("0x7f.0.0.1") << QByteArray();
    QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << QByteArray();
    QTest::newRow("empty part") << QByteArray("1..3.4") << QByteArray();
    QTest::newRow("sign") << QByteArray("+1.2.3.4") << QByteArray();
    // Nothing is trimmed, so one trailing blank makes the text invalid.
    QTest::newRow("space") << QByteArray("1.2.3.4 ") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TstCore::ipv4()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Parsed4(text).value_or(QByteArray()), bytes);
    // Each row is also checked against inet_pton, so a row passes only if the table, ParseIPv4 and
    // the C library all agree.
    QCOMPARE(Pton(AF_INET, text).value_or(QByteArray()), bytes);
}

void TstCore::ipv6_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes"); // empty: not an address

    // This is the shared 4-byte start of the rows below. 4 bytes, then 11 zero bytes, then 01 make
    // the 16 bytes of 2001:db8::1.
    const QByteArray documentation("\x20\x01\x0d\xb8", 4);
    QTest::newRow("full") << QByteArray("2001:0db8:0000:0000:0000:0000:0000:0001")
                          << documentation + QByteArray(11, '\0') + '\x01';
    QTest::newRow("short groups") << QByteArray("2001:db8:0:0:0:0:0:1") << documentation + QByteArray(11, '\0') + '\x01';
    QTest::newRow("compressed") << QByteArray("2001:db8::1") << documentation + QByteArray(11, '\0') + '\x01';
    QTest::newRow("upper case") << QByteArray("2001:DB8::1") << documentation + QByteArray(11, '\0') + '\x01';
    // A trailing :: fills all 12 remaining bytes with zeros.
    QTest::newRow("trailing ::") << QByteArray("2001:db8::") << documentation + QByteArray(12, '\0');
    QTest::newRow("::") << QByteArray("::") << QByteArray(16, '\0');
    QTest::newRow("::1") << QByteArray("::1") << QByteArray(15, '\0') + '\x01';
    QTest::newRow("all ones") << QByteArray("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff") << QByteArray(16, '\xFF');
    // A :: that stands for a single zero group is accepted.
    QTest::newRow("one zero group as ::") << QByteArray("1:2:3:4:5:6:7::")
                                          << QByteArray::fromHex("00010002000300040005000600070000");
    QTest::newRow("mapped") << QByteArray("::ffff:192.0.2.1") << QByteArray::fromHex("00000000000000000000ffffc0000201");
    QTest::newRow("mapped, upper case") << QByteArray("::FFFF:192.0.2.1")
                                        << QByteArray::fromHex("00000000000000000000ffffc0000201");
    // A dotted quad may take the place of the last two groups, here after six groups.
    QTest::newRow("six groups and dotted") << QByteArray("1:2:3:4:5:6:1.2.3.4")
                                           << QByteArray::fromHex("00010002000300040005000601020304");
    // The dotted tail is also taken after a bare ::, without the ffff group.
    QTest::newRow("compatible") << QByteArray("::8.8.8.8") << QByteArray(12, '\0') + "\x08\x08\x08\x08";
    QTest::newRow(":::") << QByteArray(":::") << QByteArray();
    QTest::newRow("two ::") << QByteArray("1::2::3") << QByteArray();
    QTest::newRow("five digits") << QByteArray("12345::") << QByteArray();
    QTest::newRow("nine groups") << QByteArray("1:2:3:4:5:6:7:8:9") << QByteArray();
    // Eight groups leave :: nothing to stand for, so the text is refused.
    QTest::newRow("eight groups and ::") << QByteArray("1:2:3:4:5:6:7:8::") << QByteArray();
    QTest::newRow("seven groups") << QByteArray("1:2:3:4:5:6:7") << QByteArray();
    QTest::newRow("leading colon") << QByteArray(":1::") << QByteArray();
    QTest::newRow("trailing colon") << QByteArray("1::2:") << QByteArray();
    // Seven groups plus a dotted quad would make nine groups' worth of bytes.
    QTest::newRow("dotted too far") << QByteArray("1:2:3:4:5:6:7:1.2.3.4") << QByteArray();
    QTest::newRow("dotted short") << QByteArray("::1.2.3") << QByteArray();
    QTest::newRow("dotted too big") << QByteArray("::256.1.1.1") << QByteArray();
    QTest::newRow("dotted not last") << QByteArray("::1.2.3.4:1") << QByteArray();
    // Only a bare address is taken, so zone suffixes and brackets are refused.
    QTest::newRow("zone") << QByteArray("fe80::1%eth0") << QByteArray();
    QTest::newRow("brackets") << QByteArray("[::1]") << QByteArray();
    QTest::newRow("not hex") << QByteArray("2001:db8::g") << QByteArray();
    QTest::newRow("IPv4 alone") << QByteArray("1.2.3.4") << QByteArray();
}

void TstCore::ipv6()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Parsed6(text).value_or(QByteArray()), bytes);
    // As with IPv4, the same row must also hold for inet_pton.
    QCOMPARE(Pton(AF_INET6, text).value_or(QByteArray()), bytes);
}

// Many random texts made of address pieces (numbers, hexadecimal groups,
// dots, colons): the parsers accept what inet_pton accepts, with the same
// bytes, and nothing else.
void TstCore::likeInetPton()
{
    // The fixed seed makes every run generate the same texts, so a failure can be repeated.
    QRandomGenerator random(20240704);
    // "." and ":" appear twice to weight the draw. The empty separator glues two pieces together.
    static const char *const Separators[] = {".", ".", ":", ":", "::", ""};
    static const char Hex[] = "0123456789abcdefABCDEF";
    int accepted4 = 0, accepted6 = 0;
    for (int i = 0; i < 100000; ++i) {
        QByteArray text;
        // bounded's upper limit is exclusive, so a text has 1 to 9 pieces.
        const int pieces = random.bounded(1, 10);
        // Even rounds build texts that are mostly dotted, and odd rounds build colon texts.
        const bool dotted = i % 2 == 0;
        for (int piece = 0; piece < pieces; ++piece) {
            if (piece > 0)
                text += dotted ? (random.bounded(8) ? "." : Separators[random.bounded(6)]) : Separators[random.bounded(2, 6)];
            // Colon texts get a decimal piece one time in six, which produces dotted tails after
            // groups.
            if (dotted || random.bounded(6) == 0) {
                // Three times in four the number stays below 256. Otherwise it reaches up to 999,
                // to hit the too-big case.
                text += QByteArray::number(random.bounded(random.bounded(4) ? 256 : 1000));
                // One number in 20 gets a leading zero, to exercise that refusal.
                if (random.bounded(20) == 0)
                    text.prepend('0');
            } else {
                // 0 to 5 digits of either case give empty groups and five-digit groups as well as
                // good ones.
                for (int digit = random.bounded(0, 6); digit > 0; --digit)
                    text += Hex[random.bounded(22)];
            }
        }
        // Every text is tried as both families. Comparing optionals demands the same verdict and,
        // on acceptance, the same bytes.
        const std::optional<QByteArray> four = Pton(AF_INET, text), six = Pton(AF_INET6, text);
        if (Parsed4(text) != four)
            QFAIL(qPrintable("ParseIPv4 and inet_pton differ on " + text));
        if (Parsed6(text) != six)
            QFAIL(qPrintable("ParseIPv6 and inet_pton differ on " + text));
        // The counts show that the random texts reached accepted addresses and not only refused
        // ones.
        accepted4 += four.has_value();
        accepted6 += six.has_value();
    }
    // The texts hit both sides of the line.
    QVERIFY2(accepted4 > 1000 && accepted6 > 1000, qPrintable(QStringLiteral("%1 %2").arg(accepted4).arg(accepted6)));
}

void TstCore::mapped()
{
    // The lambda dereferences the optional, so every text here must parse.
    const auto address = [](const char *text) { return *varnoth::ParseIPv6(text); };
    QVERIFY(varnoth::IsIPv4Mapped(address("::ffff:8.8.8.8")));
    QCOMPARE(varnoth::MappedIPv4(address("::ffff:8.8.4.4")), 0x08080404u);
    // A zero IPv4 part still counts as mapped, so the check looks at the prefix alone.
    QVERIFY(varnoth::IsIPv4Mapped(address("::ffff:0:0")));
    // These rows require the ffff group right after ten zero bytes. The compatible form, fffe, and
    // a nonzero first group are all refused.
    QVERIFY(!varnoth::IsIPv4Mapped(address("::8.8.8.8")));
    QVERIFY(!varnoth::IsIPv4Mapped(address("::fffe:8.8.8.8")));
    QVERIFY(!varnoth::IsIPv4Mapped(address("1::ffff:8.8.8.8")));
}

void TstCore::json_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("plain") << QByteArray("8.8.8.8") << QByteArray("\"8.8.8.8\"");
    // Quote and backslash are each escaped with a backslash.
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("short escapes") << QByteArray("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
    QTest::newRow("other controls") << QByteArray("\x01\x1b[0m\x1f", 6) << QByteArray("\"\\u0001\\u001b[0m\\u001f\"");
    // The explicit length keeps the NUL inside the text, and it is escaped rather than ending the
    // string.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("\"a\\u0000b\"");
    // DEL is above the control range that gets escaped and passes as it is.
    QTest::newRow("DEL passes") << QByteArray("\x7f") << QByteArray("\"\x7f\"");
    QTest::newRow("valid UTF-8 passes") << QByteArray("C\xC3\xB4te \xE2\x82\xAC \xF0\x9F\x8C\x8D")
                                        << QByteArray("\"C\xC3\xB4te \xE2\x82\xAC \xF0\x9F\x8C\x8D\"");
    QTest::newRow("stray bytes") << QByteArray("a\xFF\x80z") << QByteArray("\"a\\ufffd\\ufffdz\"");
    // A cut sequence yields one replacement per byte, not one per sequence.
    QTest::newRow("cut sequence") << QByteArray("\xE2\x82") << QByteArray("\"\\ufffd\\ufffd\"");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QByteArray("\"\\ufffd\\ufffd\"");
    // A surrogate's three bytes give three replacements, the same as the overlong case.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QByteArray("\"\\ufffd\\ufffd\\ufffd\"");
    QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
}

void TstCore::json()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    // Starting with "x" proves that AppendJsonString appends to out and does not replace it.
    std::string out = "x";
    varnoth::AppendJsonString(out, std::string_view(text.constData(), text.size()));
    QCOMPARE(QByteArray::fromStdString(out), "x" + json);
}

void TstCore::databaseInfo_data()
{
    QTest::addColumn<QByteArray>("database");
    QTest::addColumn<QByteArray>("info");

    // These are the four bytes the rows use to end the info text. The text starts after three zero
    // bytes.
    const QByteArray marker("\xFF\xFF\xFF\x01", 4);
    const QByteArray zeros(3, '\0');
    QTest::newRow("before the trailer") << WithTree(zeros + "SOURCE 20260101 Build" + marker)
                                        << QByteArray("SOURCE 20260101 Build");
    QTest::newRow("none") << WithTree("SOURCE" + marker) << QByteArray();
    // Two zero bytes do not start the text, so nothing is found.
    QTest::newRow("two zero bytes are not three") << WithTree(QByteArray(2, '\0') + "SOURCE" + marker)
                                                  << QByteArray();
    // With two runs of zeros, the text starts after the one nearest the trailer: OLD is passed
    // over and NEW returned.
    QTest::newRow("the nearest zeros count") << WithTree(zeros + "OLD" + zeros + "NEW" + marker) << QByteArray("NEW");
    // A single zero byte after the start ends the text.
    QTest::newRow("ends at a zero byte") << WithTree(zeros + "ONE" + '\0' + "TWO" + marker) << QByteArray("ONE");
    // Four zeros contain a run of three, and the text starts after the last zero.
    QTest::newRow("four zero bytes") << WithTree(QByteArray(4, '\0') + "SOURCE" + marker) << QByteArray("SOURCE");
    QTest::newRow("bytes after the trailer") << WithTree(zeros + "SOURCE" + marker + "JUNK") << QByteArray("SOURCE");
    QTest::newRow("99 bytes") << WithTree(zeros + QByteArray(99, 'x') + marker) << QByteArray(99, 'x');
    // 99 bytes are found but 100 are not, so the search reaches back only a bounded distance.
    QTest::newRow("100 bytes: too far") << WithTree(zeros + QByteArray(100, 'x') + marker) << QByteArray();
    QTest::newRow("99 bytes before a later trailer")
        << WithTree(zeros + QByteArray(99, 'x') + marker + "JUNK") << QByteArray(99, 'x');
    // Without the trailer the text runs to the end of the data.
    QTest::newRow("no trailer: up to the end") << WithTree(zeros + "SOURCE") << QByteArray("SOURCE");
    QTest::newRow("empty text") << WithTree(zeros + marker) << QByteArray();
}

void TstCore::databaseInfo()
{
    QFETCH(QByteArray, database);
    QFETCH(QByteArray, info);
    const auto *bytes = reinterpret_cast<const uint8_t *>(database.constData());
    // The database is read from memory. ReadStructure must run first, because DatabaseInfo is
    // given its result.
    varnoth::geoip::MemoryBytes source(bytes, uint64_t(database.size()));
    const varnoth::geoip::Structure structure = varnoth::geoip::ReadStructure(source);
    QCOMPARE(QByteArray::fromStdString(varnoth::geoip::DatabaseInfo(source, structure)), info);

    // geoiplookup -v shows the same text for the same file.
    const QString geoiplookup = QStandardPaths::findExecutable(QStringLiteral("geoiplookup"));
    // The in-memory check above has already run, so skipping only drops the comparison with the
    // tool.
    if (geoiplookup.isEmpty())
        QSKIP("geoiplookup (Debian: geoip-bin) is not installed to compare with");
    // The temporary directory and the file in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GeoIP.dat"));
    QVERIFY(TestSupport::WriteAll(file, database));
    QProcess tool;
    tool.start(geoiplookup, {QStringLiteral("-v"), QStringLiteral("-f"), file, QStringLiteral("1.2.3.4")});
    // Waiting is limited to 30 seconds, so a hung tool fails the row instead of stalling the run.
    QVERIFY(tool.waitForFinished(30000));
    // value(0) gives an empty line if the tool printed nothing, so the comparison fails rather
    // than indexing past the list.
    const QByteArray shown = tool.readAllStandardOutput().split('\n').value(0);
    QCOMPARE(shown, "GeoIP Country Edition: " + info);
}

// Lines end at LF, CR LF and a lone CR, whatever pieces the text comes in:
// at every split point, the lines are those of the whole text, a CR LF split
// in two ending one line.
void TstCore::splitLines()
{
    // The text holds LF, CR LF, lone CRs, CR CR LF and a final line with no ending.
    const QByteArray text = "a\r\nbb\rc\n\n\r\r\nd\r\rlast";
    // Traced: a(CR LF), bb(CR), c(LF), empty(LF), empty(CR), empty(CR LF), d(CR), empty(CR), then
    // "last", which is returned as the unfinished rest.
    const QList<QByteArray> lines{"a", "bb", "c", "", "", "", "d", "", "last"};
    // Splits at 0 and at the full length are included, so one piece may be empty.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        QList<QByteArray> got;
        const auto line = [&](const char *begin, const char *end) { got.append(QByteArray(begin, end - begin)); };
        // afterCr carries over between the two calls, so a CR ending the first piece and an LF
        // starting the second end only one line.
        bool afterCr = false;
        const QByteArray first = text.left(split);
        // SplitLines returns where the unfinished tail begins. That tail is put in front of the
        // second piece, as a caller reading a stream would do.
        const char *rest = varnoth::SplitLines(first.constData(), first.constData() + first.size(), afterCr, line);
        const QByteArray second = first.mid(rest - first.constData()) + text.mid(split);
        rest = varnoth::SplitLines(second.constData(), second.constData() + second.size(), afterCr, line);
        // What the second call leaves is the last line, which has no ending.
        got.append(QByteArray(rest, second.constData() + second.size() - rest));
        QCOMPARE(got, lines);
    }
}

void TstCore::firstField_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("field");

    QTest::newRow("address alone") << QByteArray("8.8.8.8") << QByteArray("8.8.8.8");
    QTest::newRow("access log") << QByteArray("192.0.2.1 - - [17/Dec/2026:10:00:00 +0000] \"GET /\"")
                                << QByteArray("192.0.2.1");
    // Vertical tab and form feed are skipped like blanks, and a tab ends the field.
    QTest::newRow("blanks before") << QByteArray(" \t\v\f2001:db8::1\tx") << QByteArray("2001:db8::1");
    // The CR left by a CR LF line does not become part of the field.
    QTest::newRow("CR LF line") << QByteArray("8.8.4.4\r") << QByteArray("8.8.4.4");
    QTest::newRow("blank") << QByteArray(" \t\r") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // A NUL ends the field, and NULs before it are skipped like blanks.
    QTest::newRow("NUL ends it") << QByteArray("1.2.3.4\0 x", 10) << QByteArray("1.2.3.4");
    QTest::newRow("NULs before") << QByteArray("\0\0::1", 5) << QByteArray("::1");
}

void TstCore::firstField()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, field);
    // FirstField returns a view into line, which is copied out before line goes away.
    const std::string_view found = varnoth::FirstField({line.constData(), size_t(line.size())});
    QCOMPARE(QByteArray(found.data(), qsizetype(found.size())), field);
}

void TstCore::timeoutSeconds_data()
{
    QTest::addColumn<QByteArray>("text");
    // -1 stands for refusal, because a refused parse is mapped to -1 below.
    QTest::addColumn<qint64>("milliseconds"); // -1: refused

    QTest::newRow("whole") << QByteArray("5") << qint64(5000);
    QTest::newRow("fraction") << QByteArray("0.5") << qint64(500);
    QTest::newRow("no whole part") << QByteArray(".25") << qint64(250);
    // Three decimals give whole milliseconds. The smallest accepted value is 1 ms, and zero is
    // refused.
    QTest::newRow("smallest") << QByteArray("0.001") << qint64(1);
    // 2147483.647 seconds is 2147483647 ms, the largest 32-bit signed value. One millisecond more
    // is refused.
    QTest::newRow("largest") << QByteArray("2147483.647") << qint64(2147483647);
    // Leading zeros are accepted however many there are, while an overlong value is refused rather
    // than wrapping.
    QTest::newRow("leading zeros") << QByteArray("0000000000000000000000000002") << qint64(2000);
    QTest::newRow("past largest") << QByteArray("2147483.648") << qint64(-1);
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << qint64(-1);
    QTest::newRow("zero") << QByteArray("0") << qint64(-1);
    // A fourth decimal would be finer than a millisecond, so it is refused.
    QTest::newRow("four decimals") << QByteArray("1.0001") << qint64(-1);
    // A point needs digits after it. ".25" is accepted, but "1." and "." are not.
    QTest::newRow("trailing point") << QByteArray("1.") << qint64(-1);
    QTest::newRow("point") << QByteArray(".") << qint64(-1);
    QTest::newRow("two points") << QByteArray("1.2.3") << qint64(-1);
    QTest::newRow("sign") << QByteArray("-1") << qint64(-1);
    QTest::newRow("exponent") << QByteArray("1e3") << qint64(-1);
    QTest::newRow("unit") << QByteArray("5s") << qint64(-1);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
}

void TstCore::timeoutSeconds()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, milliseconds);
    const auto parsed = varnoth::net::ParseSeconds(std::string_view(text.constData(), size_t(text.size())));
    QCOMPARE(parsed ? qint64(parsed->count()) : qint64(-1), milliseconds);
}

void TstCore::resolveEntry_data()
{
    QTest::addColumn<QByteArray>("text");
    // Port 0 in the column can only mean none, since a port of 0 is refused.
    QTest::addColumn<QByteArray>("entry"); // host, address and port (0: none); empty: refused

    QTest::newRow("IPv4") << QByteArray("whois.example.net:192.0.2.43") << QByteArray("whois.example.net 192.0.2.43 0");
    QTest::newRow("port") << QByteArray("whois.example.net:127.0.0.1:4343")
                          << QByteArray("whois.example.net 127.0.0.1 4343");
    // An IPv6 address must be in brackets, with any port after the closing bracket.
    QTest::newRow("IPv6") << QByteArray("h.example:[::1]:43") << QByteArray("h.example ::1 43");
    // The address is printed back through Text(), so the case and zero groups are rewritten.
    QTest::newRow("IPv6 normalised") << QByteArray("h.example:[2001:DB8:0::1]") << QByteArray("h.example 2001:db8::1 0");
    // The host is lower-cased and its trailing dot dropped.
    QTest::newRow("host lower-cased") << QByteArray("Whois.Example.:10.0.0.1") << QByteArray("whois.example 10.0.0.1 0");
    QTest::newRow("IPv6 without brackets") << QByteArray("h.example:::1") << QByteArray();
    QTest::newRow("IPv4 in brackets") << QByteArray("h.example:[127.0.0.1]") << QByteArray();
    QTest::newRow("no address") << QByteArray("h.example:") << QByteArray();
    QTest::newRow("no host") << QByteArray(":127.0.0.1") << QByteArray();
    QTest::newRow("no colon") << QByteArray("h.example") << QByteArray();
    // Only a literal address is taken, never a name to look up.
    QTest::newRow("name as address") << QByteArray("h.example:localhost") << QByteArray();
    QTest::newRow("port 0") << QByteArray("h.example:127.0.0.1:0") << QByteArray();
    QTest::newRow("port too big") << QByteArray("h.example:127.0.0.1:65536") << QByteArray();
    QTest::newRow("empty port") << QByteArray("h.example:127.0.0.1:") << QByteArray();
    // Anything other than a colon and a port after the brackets is refused.
    QTest::newRow("after brackets") << QByteArray("h.example:[::1]x") << QByteArray();
    QTest::newRow("NUL") << QByteArray("h.example:127.0.0.1\0", 20) << QByteArray();
}

void TstCore::resolveEntry()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, entry);
    const auto parsed = varnoth::net::ParseResolve(std::string_view(text.constData(), size_t(text.size())));
    QByteArray got;
    if (parsed)
        got = QByteArray::fromStdString(parsed->Host + " " + parsed->Address.Text() + " "
                                        + std::to_string(parsed->Port.value_or(0)));
    QCOMPARE(got, entry);
}

QTEST_GUILESS_MAIN(TstCore)
#include "tst_core.moc"
