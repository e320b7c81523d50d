// The range-file converter, run as the build runs it, read back through the
// program's own reader, by walking the trees, and by the legacy GeoIP tools
// where they are installed.
#include "core/geoip/CountryTables.h"
#include "core/geoip/LegacyCountryTables.h"
#include "geoip/GeoIP.h"
#include "tests/RunProgram.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

// Tree pointers at or above S are leaves. A leaf's country index is the pointer minus S, and
// pointers below S name the next node. CheckTree, Walk and addresses() all rely on this split.
constexpr quint32 S = TGeoIP::CountryBegin;
using TAddress = unsigned __int128;

// Lifts SeekRecord and FDatabaseType into the public section, so addresses() can walk the reader's
// own tree and check the type it detected. The inherited constructors let it open a file path like
// the reader does.
class TGeoIPProbe : public TGeoIP
{
public:
    using TGeoIP::TGeoIP;
    using TGeoIP::SeekRecord;
    using TGeoIP::FDatabaseType;
};

// One finished program run, with both streams decoded from the local 8-bit encoding.
struct TRun
{
    // Copied from the run's status. The tests expect 0 on success, 1 on bad input and 2 on a usage
    // error.
    int ExitCode;
    QString Output;
    QString Errors;
};

// Every run, of the converter or of a legacy tool, gets the same 60 second limit.
TRun Run(const QString &program, const QStringList &arguments)
{
    const TestSupport::TProgramRun run = TestSupport::RunProgram(program, arguments, {.TimeoutMs = 60000});
    return {run.Status, QString::fromLocal8Bit(run.Out), QString::fromLocal8Bit(run.Err)};
}

// The converter's path comes from the build as VARNOTH_MKGEOIP, so the test runs the binary the
// build just made.
TRun RunTool(const QStringList &arguments)
{
    return Run(QStringLiteral(VARNOTH_MKGEOIP), arguments);
}

// Reads one 3-byte branch pointer, least significant byte first. Bytes 00 FF FF give 0xFFFF00. A
// node is 6 bytes: branch 0 at the node's offset, branch 1 three bytes later.
quint32 Pointer(const QByteArray &bytes, qint64 offset)
{
    return quint8(bytes[offset]) | quint8(bytes[offset + 1]) << 8 | quint32(quint8(bytes[offset + 2])) << 16;
}

// Walks every node reachable from the root and checks the shape the converter
// promises: each node inside the file and numbered after its parent, no node
// whose branches are one leaf, no leaf past the country table, no walk longer
// than the address, and, for IPv4, no walk that needs more than 5 of the
// window reader's 1 KB blocks (the converter packs at least 7 levels of nodes
// into each). Returns the number of nodes.
qint64 CheckTree(const QByteArray &bytes, int bits = 32, int countries = varnoth::CountryCount)
{
    // One node still to visit, with the state of the path that reached it. BlockStart is the file
    // offset where the current 1 KB window opened, and Blocks counts the windows that path has
    // opened so far.
    struct TStep
    {
        quint32 Node;
        int Depth;
        qint64 BlockStart;
        int Blocks;
    };
    qint64 count = 0;
    // The root is node 0 at depth 0. BlockStart -1 forces the first node to open a window, so the
    // root counts as block 1.
    std::vector<TStep> pending{{0, 0, -1, 0}};
    // Depth-first with an explicit stack. Children are only pushed when their number is larger
    // than the parent's, so the walk cannot loop and always ends.
    while (!pending.empty()) {
        TStep step = pending.back();
        pending.pop_back();
        // Node n occupies bytes n*6 to n*6+5.
        const qint64 offset = qint64(step.Node) * 6;
        // Reaching depth `bits` means the path would need more address bits than exist: 32 for
        // IPv4, 128 for IPv6.
        if (offset + 6 > bytes.size() || step.Depth >= bits) {
            qWarning("node %u at depth %d lies outside the file or too deep", step.Node, step.Depth);
            return -1;
        }
        // A new window opens when the node does not fit inside the current 1024 bytes. With
        // BlockStart 0, node 169 (offset 1014, ending at 1020) fits, but node 170 (offset 1020,
        // ending at 1026) opens a second block.
        if (step.BlockStart < 0 || offset < step.BlockStart || offset + 6 > step.BlockStart + 1024) {
            step.BlockStart = offset;
            // The block limit is only enforced for 32-bit trees; deeper IPv6 paths are counted but
            // never rejected.
            if (++step.Blocks > 5 && bits == 32) {
                qWarning("the walk to node %u reads %d blocks", step.Node, step.Blocks);
                return -1;
            }
        }
        // The count is the highest node number plus one, not the number of visits. A node reached
        // by two paths is not counted twice. fileLayout uses count*6 as the offset where the
        // trailer starts.
        count = std::max(count, qint64(step.Node) + 1);
        const quint32 zero = Pointer(bytes, offset), one = Pointer(bytes, offset + 3);
        // Only leaves are compared here. Two equal node pointers pass this check and are walked
        // twice.
        if (zero == one && zero >= S) {
            qWarning("node %u has the same leaf on both branches", step.Node);
            return -1;
        }
        for (quint32 pointer : {zero, one}) {
            // Rejects leaves past the last country and node pointers that do not move forward. The
            // second rule also rules out self-loops, which is what keeps the walk finite.
            if (pointer >= S + quint32(countries) || (pointer < S && pointer <= step.Node)) {
                qWarning("node %u points to %u", step.Node, pointer);
                return -1;
            }
            // Each child copies the parent's window state, so blocks are counted per path from the
            // root, not per file.
            if (pointer < S)
                pending.push_back({pointer, step.Depth + 1, step.BlockStart, step.Blocks});
        }
    }
    return count;
}

// The country index the tree gives an address (4 or 16 bytes, most
// significant first); -1 when the walk leaves the file or runs out of bits.
int Walk(const QByteArray &bytes, const QByteArray &address)
{
    // Every lookup starts at node 0.
    quint32 node = 0;
    for (int bit = 0; bit < address.size() * 8; ++bit) {
        // Bit 0 is the top bit of the first byte. For a first byte of 0xC0, bits 0 and 1 take
        // branch 1 and bit 2 takes branch 0. The branch picks the pointer at node*6 or node*6+3.
        const qint64 offset = qint64(node) * 6 + ((quint8(address[bit / 8]) >> (7 - bit % 8)) & 1) * 3;
        // A pointer past the end of the file gives -1 instead of reading outside the array.
        if (offset + 3 > bytes.size())
            return -1;
        const quint32 pointer = Pointer(bytes, offset);
        // The first leaf ends the walk, so shorter paths cover whole prefixes.
        if (pointer >= S)
            return int(pointer - S);
        node = pointer;
    }
    // All bits were used and the path still named a node, so no leaf was ever reached.
    return -1;
}

// Writes the low `size` bytes of the number, most significant first, and drops any higher bits.
// With size 4, 0x01000400 becomes 01 00 04 00, the bytes of 1.0.4.0.
QByteArray Bytes(TAddress address, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size; i-- > 0; address >>= 8)
        bytes[i] = char(address & 0xFF);
    return bytes;
}

// The inverse of Bytes: reads bytes most significant first, so 16 bytes fill all 128 bits.
TAddress Number(const QByteArray &bytes)
{
    TAddress number = 0;
    for (char byte : bytes)
        number = number << 8 | quint8(byte);
    return number;
}

// Turns address text into the 16 bytes in network order that Walk and Number expect.
QByteArray V6(const QString &text)
{
    const Q_IPV6ADDR address = QHostAddress(text).toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(address.c), 16);
}

// Anything outside the legacy table, including Walk's -1, prints as "<leaf N>". A failed walk then
// shows up readably in the comparison, instead of indexing past the array.
QString LegacyCode(int index)
{
    return index >= 0 && index < varnoth::LegacyCountryCount ? QString::fromLatin1(varnoth::LegacyCountryCodes[index])
                                                            : QStringLiteral("<leaf %1>").arg(index);
}

// The database information as the legacy C library finds it: after the last
// three zero bytes within the file's last 100 bytes, up to the FF FF FF
// marker. Empty when there is none.
QByteArray InfoText(const QByteArray &bytes)
{
    // Scans backwards from the last possible 3-byte start, no further than 100 bytes from the end.
    // A 1000-byte file is searched from offset 997 down to 900, so the last zero triple wins.
    for (qsizetype at = bytes.size() - 3; at >= 0 && at >= bytes.size() - 100; --at)
        if (bytes.mid(at, 3) == QByteArray(3, '\0')) {
            const QByteArray rest = bytes.mid(at + 3);
            // The text stops at the first FF FF FF after the zeros, which leaves the edition byte
            // out.
            return rest.left(rest.indexOf("\xFF\xFF\xFF"));
        }
    return QByteArray();
}

// Out of order on purpose (the last range first); 1.0.1.0 starts right after
// 1.0.0.255; RS and ME share one older entry; the 192.168.3-7 ranges carry
// codes that one of the two country tables lacks.
const QByteArray Ranges = "# Test ranges\n"
                          "# Vendor:    Example Vendor\n"
                          "# Generated: Mon, 01 Jan 2024 00:00:00 GMT\n"
                          "\n"
                          "4294967040,4294967295,DE\n"
                          "0,0,US\n"
                          "16777216,16777471,AU\n"
                          "16777472,16778239,CN\n"
                          "16778240,16778240,jp\n"
                          "   \n"
                          "# 10/8 is private\n"
                          "167772160,184549375,??\n"
                          "3232235520,3232235775,RS\n"
                          "3232235776,3232236031,ME\n"
                          "3232236032,3232236032,JE\n"
                          "3232236288,3232236543,SS\n"
                          "3232236544,3232236799,CW\n"
                          "3232236800,3232237055,UK\n"
                          "3232237056,3232237311,CS\n"
                          "3232237312,3232237567,AN\n"
                          "3405803776,3405804031,ZZ\n";

// The first and the last address, a single address, unaligned bounds, codes
// the index lacks; the date differs from the IPv4 ranges'.
const QByteArray Ranges6 = "# Vendor:    Example Vendor 6\n"
                           "# Generated: Tue, 02 Jan 2024 00:00:00 GMT\n"
                           "# License:   Example Licence\n"
                           "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,SS\n"
                           "::,::,US\n"
                           "2001:db8::,2001:db8:0:ffff:ffff:ffff:ffff:ffff,DE\n"
                           "2001:db8:1::,2001:db8:1::,jp\n"
                           "2001:db8:2::5, 2001:DB8:2::1:7 ,CW\n"
                           "2001:db8:3::,2001:db8:3:ffff:ffff:ffff:ffff:ffff,UK\n"
                           "2001:db8:4::,2001:db8:4:ffff:ffff:ffff:ffff:ffff,AN\n"
                           "2001:db8:5::,2001:db8:5:ffff:ffff:ffff:ffff:ffff,XK\n"
                           "2001:db8:6::,2001:db8:6:ffff:ffff:ffff:ffff:ffff,RS\n"
                           "fc00::,fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,??\n"
                           "2002::,2002:ffff:ffff:ffff:ffff:ffff:ffff:ffff,AX\n";

// A few hundred ranges of a range file, picked the same way every run.
QList<QByteArray> SomeRanges(const QString &fileName, int count)
{
    // Only empty lines and comment lines are dropped. A line of spaces would be kept and later
    // fail the three-field check.
    QList<QByteArray> lines;
    for (const QByteArray &line : TestSupport::ReadAll(fileName).split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            lines.append(line);
    QList<QByteArray> some;
    // The fixed seed picks the same lines on every run. Lines are drawn with replacement, so one
    // range can appear more than once.
    QRandomGenerator generator(1612);
    // A file with no data lines yields an empty list rather than calling bounded(0).
    for (int i = 0; i < count && !lines.isEmpty(); ++i)
        some.append(lines[generator.bounded(qsizetype(lines.size()))]);
    return some;
}

// Gives the text after the 12 characters of "# Generated:", trimmed. "# Generated: Mon, 01 Jan
// 2024 00:00:00 GMT" yields "Mon, 01 Jan 2024 00:00:00 GMT".
QByteArray GeneratedDate(const QString &fileName)
{
    for (const QByteArray &line : TestSupport::ReadAll(fileName).split('\n'))
        if (line.startsWith("# Generated:"))
            return line.mid(12).trimmed();
    // A placeholder rather than an empty array: every text contains the empty array, so a missing
    // date would otherwise pass the callers' contains checks.
    return QByteArray("<no date in the range file>");
}

// Code to index in the legacy index, for the codes it holds.
std::map<QString, int> LegacyIndexes()
{
    std::map<QString, int> indexes{{QStringLiteral("??"), 0}};
    for (int i = 1; i < varnoth::LegacyCountryCount; ++i)
        indexes.emplace(QString::fromLatin1(varnoth::LegacyCountryCodes[i]), i);
    return indexes;
}

} // namespace

// Builds the three fixture databases once and keeps them for the data-driven tests. Other tests
// either make their own temporary inputs or read the databases shipped beside the program.
class TstMkGeoIP : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Paths of the window-index, legacy-index and IPv6 outputs, all under FDir/out.
    QString FDatabase, FLegacy, FV6;
    // Kept so that report() can search each run's standard output.
    TRun FRun, FLegacyRun, FV6Run;

private slots:
    void initTestCase();
    void addresses_data();
    void addresses();
    void addresses6_data();
    void addresses6();
    void fileLayout_data();
    void fileLayout();
    void report_data();
    void report();
    void wholeSpace();
    void badInput_data();
    void badInput();
    void usage_data();
    void usage();
    void peerTools_data();
    void peerTools();
    void shippedDatabase();
    void shippedLegacyDatabases();
    void peerToolsOnShippedDatabases();
};

// Writes both fixture range files and runs the converter three ways: default index, legacy index,
// and IPv6 with the IPv4 ranges mapped in. Every later fixture test reads these outputs, so a
// failure here stops the test case.
void TstMkGeoIP::initTestCase()
{
    QVERIFY(FDir.isValid());
    const QString ranges = FDir.filePath(QStringLiteral("ranges"));
    const QString ranges6 = FDir.filePath(QStringLiteral("ranges6"));
    QVERIFY(TestSupport::WriteAll(ranges, Ranges));
    QVERIFY(TestSupport::WriteAll(ranges6, Ranges6));
    // The out subdirectory is never made here, so each converter run must create it to exit with
    // 0.
    FDatabase = FDir.filePath(QStringLiteral("out/GeoIP.dat"));
    FLegacy = FDir.filePath(QStringLiteral("out/GeoIPCountry.dat"));
    FV6 = FDir.filePath(QStringLiteral("out/GeoIPv6Country.dat"));
    FRun = RunTool({ranges, FDatabase});
    QVERIFY2(FRun.ExitCode == 0, qPrintable(FRun.Errors));
    FLegacyRun = RunTool({QStringLiteral("--index"), QStringLiteral("legacy"), ranges, FLegacy});
    QVERIFY2(FLegacyRun.ExitCode == 0, qPrintable(FLegacyRun.Errors));
    // The IPv4 range file comes before the IPv6 one. Its ranges end up under ::ffff:0:0/96, as
    // addresses() and addresses6() check.
    FV6Run = RunTool({QStringLiteral("--v6"), QStringLiteral("--mapped"), ranges, ranges6, FV6});
    QVERIFY2(FV6Run.ExitCode == 0, qPrintable(FV6Run.Errors));
}

void TstMkGeoIP::addresses_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QString>("code"); // in the window's table; "--": no country
    QTest::addColumn<QString>("legacy"); // in the legacy index

    const QList<std::tuple<const char *, const char *, const char *>> rows{
        {"0.0.0.0", "US", "US"},
        {"0.0.0.1", "--", "--"},
        {"0.255.255.255", "--", "--"},
        {"1.0.0.0", "AU", "AU"},
        {"1.0.0.255", "AU", "AU"},
        {"1.0.1.0", "CN", "CN"},
        {"1.0.3.255", "CN", "CN"},
        {"1.0.4.0", "JP", "JP"},
        {"1.0.4.1", "--", "--"},
        {"9.255.255.255", "--", "--"},
        {"10.0.0.0", "--", "--"},
        {"10.255.255.255", "--", "--"},
        {"11.0.0.0", "--", "--"},
        {"192.167.255.255", "--", "--"},
        {"192.168.0.0", "YU", "RS"},
        {"192.168.0.255", "YU", "RS"},
        {"192.168.1.0", "YU", "ME"},
        {"192.168.1.255", "YU", "ME"},
        {"192.168.2.0", "GB", "JE"},
        {"192.168.2.1", "--", "--"},
        {"192.168.3.7", "SD", "SS"},
        {"192.168.4.7", "AN", "CW"},
        {"192.168.5.7", "GB", "GB"},
        {"192.168.6.7", "YU", "--"},
        {"192.168.7.7", "AN", "--"},
        {"192.168.8.0", "--", "--"},
        {"203.0.113.0", "--", "--"},
        {"203.0.113.255", "--", "--"},
        {"255.255.254.255", "--", "--"},
        {"255.255.255.0", "DE", "DE"},
        {"255.255.255.255", "DE", "DE"},
    };
    // Rows are named by the dotted text, while the address column holds its 32-bit number.
    for (const auto &[address, code, legacy] : rows)
        QTest::newRow(address) << QHostAddress(QString::fromLatin1(address)).toIPv4Address()
                               << QString::fromLatin1(code) << QString::fromLatin1(legacy);
}

// Each IPv4 address in the window's file, in the legacy-index file, and as an
// IPv4-mapped address in the IPv6 file.
void TstMkGeoIP::addresses()
{
    QFETCH(quint32, address);
    QFETCH(QString, code);
    QFETCH(QString, legacy);

    // Through the tree, since the lookup by text refuses the two edge addresses.
    TGeoIPProbe reader(FDatabase);
    // Type 1 is what the reader reports for a file whose trailer ends with the edition byte 01.
    QCOMPARE(int(reader.FDatabaseType), 1);
    // The optional is empty when the seek fails. A value is still the raw leaf pointer, so S must
    // be subtracted.
    const std::optional<quint32> leaf = reader.SeekRecord(address);
    // Checks that the leaf lies within the country table before indexing CountryCodes with it.
    QVERIFY(leaf && *leaf >= S && *leaf - S < quint32(varnoth::CountryCount));
    QCOMPARE(QString::fromLatin1(varnoth::CountryCodes[*leaf - S]), code);

    // The legacy file is walked directly, since the window's reader expects the window's
    // numbering.
    QCOMPARE(LegacyCode(Walk(TestSupport::ReadAll(FLegacy), Bytes(address, 4))), legacy);
    const TAddress mapped = TAddress(0xFFFF) << 32 | address;
    QCOMPARE(LegacyCode(Walk(TestSupport::ReadAll(FV6), Bytes(mapped, 16))), legacy);
}

void TstMkGeoIP::addresses6_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("code");

    // "::" alone is US, and every neighbour outside a range is a gap. The CW range has spaces and
    // upper-case hex in the input and ends in the middle of a 2001:db8:2:: block. UK answers GB,
    // XK answers RS, and AN answers nothing. The last range reaches the top of the address space.
    const QList<std::pair<const char *, const char *>> rows{
        {"::", "US"},
        {"::1", "--"},
        {"::192.168.0.1", "--"}, // IPv4-compatible, not mapped
        {"::fffe:ffff:ffff", "--"},
        {"::ffff:0.0.0.0", "US"},
        {"::ffff:192.168.0.1", "RS"},
        {"::ffff:255.255.255.255", "DE"},
        {"::1:0:0:0", "--"},
        {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", "--"},
        {"2001:db8::", "DE"},
        {"2001:db8:0:ffff:ffff:ffff:ffff:ffff", "DE"},
        {"2001:db8:1::", "JP"},
        {"2001:db8:1::1", "--"},
        {"2001:db8:2::4", "--"},
        {"2001:db8:2::5", "CW"},
        {"2001:db8:2::1:7", "CW"},
        {"2001:db8:2::1:8", "--"},
        {"2001:db8:3:1234::1", "GB"},
        {"2001:db8:4::1", "--"},
        {"2001:db8:5::1", "RS"},
        {"2001:db8:6:ffff:ffff:ffff:ffff:ffff", "RS"},
        {"2002:c000:204::1", "AX"},
        {"fd12:3456::1", "--"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:feff", "--"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ff00", "SS"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "SS"},
    };
    for (const auto &[address, code] : rows)
        QTest::newRow(address) << QString::fromLatin1(address) << QString::fromLatin1(code);
}

void TstMkGeoIP::addresses6()
{
    QFETCH(QString, address);
    QFETCH(QString, code);
    // The IPv6 file uses the legacy index, so LegacyCode names the answer.
    QCOMPARE(LegacyCode(Walk(TestSupport::ReadAll(FV6), V6(address))), code);
}

void TstMkGeoIP::fileLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("edition");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("countries");
    QTest::addColumn<QByteArray>("info");

    // The window's file says that its numbering is the window's.
    QTest::newRow("window") << QStringLiteral("GeoIP.dat") << QByteArray("\x01") << 32 << varnoth::CountryCount
                            << QByteArray("Varnoth window table, Vendor: Example Vendor, Generated: Mon, 01 Jan 2024 "
                                          "00:00:00 GMT");
    // Same edition byte as the window file. The info text has no window prefix, and it uses the
    // legacy table's size as the leaf limit.
    QTest::newRow("legacy") << QStringLiteral("GeoIPCountry.dat") << QByteArray("\x01") << 32
                            << varnoth::LegacyCountryCount
                            << QByteArray("Vendor: Example Vendor, Generated: Mon, 01 Jan 2024 00:00:00 GMT");
    // Edition 0C marks the IPv6 country file. Its info adds the License header, joined with ", "
    // like the other fields.
    QTest::newRow("v6") << QStringLiteral("GeoIPv6Country.dat") << QByteArray("\x0C") << 128
                        << varnoth::LegacyCountryCount
                        << QByteArray("Vendor: Example Vendor 6, Generated: Tue, 02 Jan 2024 00:00:00 GMT, "
                                      "License: Example Licence");
}

void TstMkGeoIP::fileLayout()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, edition);
    QFETCH(int, bits);
    QFETCH(int, countries);
    QFETCH(QByteArray, info);

    const QString database = FDir.filePath(QStringLiteral("out/") + name);
    const QByteArray bytes = TestSupport::ReadAll(database);
    // The last four bytes must be the marker followed by the edition byte.
    QVERIFY(bytes.endsWith("\xFF\xFF\xFF" + edition));
    // Both the shape check and the node count that locates the trailer. Failure gives -1, so the
    // next check also catches an empty tree.
    const qint64 nodes = CheckTree(bytes, bits, countries);
    QVERIFY(nodes > 0);

    // Between the tree and the end: three zero bytes, where the data came
    // from, and the marker; found where the legacy C library looks.
    QCOMPARE(bytes.mid(nodes * 6), QByteArray(3, '\0') + info + "\xFF\xFF\xFF" + edition);
    // InfoText must find the same text by the legacy C library's search as the exact layout check
    // above.
    QCOMPARE(InfoText(bytes), info);

    // The same input gives the same bytes.
    QStringList arguments = QFileInfo(name).baseName() == QStringLiteral("GeoIP")
        ? QStringList()
        : QStringList{QStringLiteral("--index"), QStringLiteral("legacy")};
    // The IPv6 rerun repeats initTestCase's arguments, including the mapped IPv4 ranges, so that
    // the bytes can match.
    if (bits == 128)
        arguments = {QStringLiteral("--v6"), QStringLiteral("--mapped"), FDir.filePath(QStringLiteral("ranges"))};
    // A fresh file beside the inputs. Running again and comparing every byte shows the output
    // depends only on the input.
    const QString again = FDir.filePath(QStringLiteral("again.dat"));
    QCOMPARE(RunTool(arguments + QStringList{FDir.filePath(bits == 128 ? QStringLiteral("ranges6")
                                                                       : QStringLiteral("ranges")),
                                             again})
                 .ExitCode,
             0);
    QCOMPARE(TestSupport::ReadAll(again), bytes);
}

// Every code that gives no country is counted, so a new code is seen at once;
// so is every code taken as another.
void TstMkGeoIP::report_data()
{
    QTest::addColumn<QString>("run"); // window, legacy, v6
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("present");

    const QList<std::tuple<const char *, const char *, bool>> rows{
        {"window", "no country for ??: 1 ranges, 16777216 addresses\n", true},
        {"window", "no country for ZZ: 1 ranges, 256 addresses\n", true},
        {"window", "RS as YU: 1 ranges, 256 addresses\n", true},
        {"window", "no country for RS", false},
        {"legacy", "no country for ??: 1 ranges, 16777216 addresses\n", true},
        {"legacy", "no country for CS: 1 ranges, 256 addresses\n", true},
        {"legacy", "no country for AN: 1 ranges, 256 addresses\n", true},
        {"legacy", "UK as GB: 1 ranges, 256 addresses\n", true},
        {"legacy", "RS as", false},
        {"legacy", "no country for RS", false},
        {"legacy", "no country for SS", false},
        {"v6", ": 26 ranges, ", true},
        {"v6", "data generated Tue, 02 Jan 2024 00:00:00 GMT\n", true},
        {"v6", "no country for ??: 2 ranges, 2658455991569831745807614120577466368 addresses\n", true},
        {"v6", "no country for AN: 2 ranges, 1208925819614629174706432 addresses\n", true},
        {"v6", "UK as GB: 2 ranges, 1208925819614629174706432 addresses\n", true},
        {"v6", "XK as RS: 1 ranges, 1208925819614629174706176 addresses\n", true},
        {"v6", "no country for RS", false},
    };
    for (const auto &[run, line, present] : rows)
        QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(run, line).trimmed()))
            << QString::fromLatin1(run) << QString::fromLatin1(line) << present;
}

void TstMkGeoIP::report()
{
    QFETCH(QString, run);
    QFETCH(QString, line);
    QFETCH(bool, present);
    // Only the three runs made in initTestCase are searched; no run is made here.
    const QString output = run == QStringLiteral("window") ? FRun.Output
        : run == QStringLiteral("legacy")                  ? FLegacyRun.Output
                                                           : FV6Run.Output;
    // Fails both when a required line is missing and when a forbidden fragment appears, and prints
    // the whole output.
    QVERIFY2(output.contains(line) == present, qPrintable(output));
}

// Ranges that cover all of the IPv6 space: the count of addresses reaches 2^128.
void TstMkGeoIP::wholeSpace()
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("ranges6"));
    const QString output = dir.filePath(QStringLiteral("GeoIPv6Country.dat"));
    // Two halves given in descending order, each 2^127 addresses. Their sum, 2^128, does not fit
    // in 128 bits, so the converter's count must be wider than the address type.
    QVERIFY(TestSupport::WriteAll(input, "8000::,ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ\n"
                                         "::,7fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,ZZ\n"));
    const TRun run = RunTool({QStringLiteral("--v6"), input, output});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Output.contains(
                 QStringLiteral("no country for ZZ: 2 ranges, 340282366920938463463374607431768211456 addresses\n")),
             qPrintable(run.Output));
    const QByteArray bytes = TestSupport::ReadAll(output);
    // The root node's two branches hold the same three bytes, so no deeper node is needed for a
    // space that answers one way everywhere.
    QCOMPARE(bytes.left(6), QByteArray("\x00\xFF\xFF\x00\xFF\xFF", 6));
    // The input has no header lines, so the info falls back to "Source:" and the input's file
    // name.
    QCOMPARE(InfoText(bytes), QByteArray("Source: ranges6"));
}

void TstMkGeoIP::badInput_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("ranges");
    QTest::addColumn<QByteArray>("mapped"); // IPv4 ranges for --mapped; empty: none
    QTest::addColumn<QByteArray>("existing"); // the output before the run; empty: none
    QTest::addColumn<QString>("error"); // %R: the ranges' name, %M: the mapped ranges'

    // The empty list runs the converter with its default IPv4 mode and index.
    const QStringList v4, legacy{QStringLiteral("--index"), QStringLiteral("legacy")}, v6{QStringLiteral("--v6")};
    const QByteArray none;
    QTest::newRow("two fields") << v4 << QByteArray("# x\n1,2,US\n3,4\n") << none << none
                                << "%R:3: expected low,high,CC";
    QTest::newRow("long code") << v4 << QByteArray("1,2,USA\n") << none << none << "%R:1: expected low,high,CC";
    QTest::newRow("not a number") << v4 << QByteArray("\n1,x,US\n") << none << none << "%R:2: expected low,high,CC";
    QTest::newRow("negative") << v4 << QByteArray("-1,2,US\n") << none << none << "%R:1: expected low,high,CC";
    QTest::newRow("past 32 bits") << legacy << QByteArray("1,4294967296,US\n") << none << none
                                  << "%R:1: expected low,high,CC";
    QTest::newRow("dotted") << v4 << QByteArray("1.0.0.0,1.0.0.255,AU\n") << none << none
                            << "%R:1: expected low,high,CC";
    QTest::newRow("reversed") << v4 << QByteArray("1,2,US\n9,8,DE\n") << none << none
                              << "%R:2: the range ends before it begins";
    QTest::newRow("no ranges") << v4 << QByteArray("# nothing\n\n") << none << none << "%R: holds no ranges";
    // Ranges include both ends, so a shared endpoint of 10 is an overlap.
    QTest::newRow("overlap") << legacy << QByteArray("1,10,US\n10,20,DE\n") << none << none
                             << "%R:2: the range overlaps the range of line 1";
    // The outer range comes second, so overlaps are found regardless of input order and reported
    // against the earlier line. The existing output must survive.
    QTest::newRow("nested, out of order") << v4 << QByteArray("50,60,DE\n1,100,US\n") << none
                                          << QByteArray("old database")
                                          << "%R:2: the range overlaps the range of line 1";
    QTest::newRow("bad line, old output kept") << v4 << QByteArray("1,2,US\nrubbish\n") << none
                                               << QByteArray("old database") << "%R:2: expected low,high,CC";
    QTest::newRow("v6: not an address") << v6 << QByteArray("2001:db8::,2001:db8::g,US\n") << none << none
                                        << "%R:1: expected first,last,CC";
    QTest::newRow("v6: IPv4 address") << v6 << QByteArray("1.0.0.0,1.0.0.255,AU\n") << none << none
                                      << "%R:1: expected first,last,CC";
    QTest::newRow("v6: decimal") << v6 << QByteArray("1,2,AU\n") << none << none << "%R:1: expected first,last,CC";
    QTest::newRow("v6: reversed") << v6 << QByteArray("2001:db8::2,2001:db8::1,US\n") << none << none
                                  << "%R:1: the range ends before it begins";
    QTest::newRow("v6: prefix") << v6 << QByteArray("2001:db8::/32,x,US\n") << none << none
                                 << "%R:1: expected first,last,CC";
    QTest::newRow("v6: nested") << v6 << QByteArray("2001:db8::,2001:db9::,US\n2001:db8:5::,2001:db8:5::1,DE\n")
                                << none << QByteArray("old database") << "%R:2: the range overlaps the range of line 1";
    QTest::newRow("v6: mapped overlap") << v6 << QByteArray("::ffff:1.2.3.0,::ffff:1.2.3.255,US\n")
                                        << QByteArray("# x\n16909060,16909060,DE\n") << none
                                        << "%M:2: the range overlaps the range of line 1 of %R";
    // The --mapped file is read as decimal IPv4 even in --v6 mode, so IPv6 text there gets the
    // low,high message.
    QTest::newRow("v6: bad mapped line") << v6 << QByteArray("2001:db8::,2001:db8::1,US\n")
                                         << QByteArray("::ffff:1.2.3.4,::ffff:1.2.3.5,DE\n") << none
                                         << "%M:1: expected low,high,CC";
}

void TstMkGeoIP::badInput()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, ranges);
    QFETCH(QByteArray, mapped);
    QFETCH(QByteArray, existing);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("ranges"));
    const QString mappedInput = dir.filePath(QStringLiteral("mapped"));
    const QString output = dir.filePath(QStringLiteral("GeoIP.dat"));
    QVERIFY(TestSupport::WriteAll(input, ranges));
    // The expected listing is built in sorted order. Upper-case "GeoIP.dat" comes before "mapped",
    // which comes before "ranges", matching entryList's name order.
    QStringList expected{QStringLiteral("ranges")};
    if (!mapped.isEmpty()) {
        QVERIFY(TestSupport::WriteAll(mappedInput, mapped));
        options += {QStringLiteral("--mapped"), mappedInput};
        expected.prepend(QStringLiteral("mapped"));
    }
    if (!existing.isEmpty()) {
        QVERIFY(TestSupport::WriteAll(output, existing));
        expected.prepend(QStringLiteral("GeoIP.dat"));
    }

    const TRun run = RunTool(options + QStringList{input, output});
    QCOMPARE(run.ExitCode, 1);
    error.replace(QStringLiteral("%R"), input).replace(QStringLiteral("%M"), mappedInput);
    QVERIFY2(run.Errors.contains(error), qPrintable(run.Errors));
    // Hidden files are included, so a failed run may leave no temporary or partial file and
    // creates no output where none existed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
    // A rejected input leaves the earlier output byte for byte as it was.
    if (!existing.isEmpty())
        QCOMPARE(TestSupport::ReadAll(output), existing);
}

void TstMkGeoIP::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no output") << QStringList{QStringLiteral("ranges")};
    QTest::newRow("unknown index") << QStringList{QStringLiteral("--index"), QStringLiteral("other"),
                                                  QStringLiteral("ranges"), QStringLiteral("out.dat")};
    QTest::newRow("mapped without --v6") << QStringList{QStringLiteral("--mapped"), QStringLiteral("ranges"),
                                                        QStringLiteral("ranges"), QStringLiteral("out.dat")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--v4"), QStringLiteral("ranges"),
                                                   QStringLiteral("out.dat")};
}

void TstMkGeoIP::usage()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    // Runs in an empty working directory, so a relative "out.dat" would show up in the listing
    // below.
    const TestSupport::TProgramRun tool =
        TestSupport::RunProgram(QStringLiteral(VARNOTH_MKGEOIP), arguments, {.WorkingDir = dir.path(), .TimeoutMs = 60000});
    // Status 2 separates usage errors from the status 1 of bad range files.
    QCOMPARE(tool.Status, 2);
    QVERIFY(tool.Err.startsWith("usage: varnoth_mkgeoip"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The legacy GeoIP tools read the files as they are meant: the countries, and
// the date with -v.
void TstMkGeoIP::peerTools_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected"); // the output

    const QString v4 = QStringLiteral("geoiplookup"), v6 = QStringLiteral("geoiplookup6");
    const QString window = QStringLiteral("GeoIP.dat"), legacy = QStringLiteral("GeoIPCountry.dat"),
                  file6 = QStringLiteral("GeoIPv6Country.dat");
    const QString country = QStringLiteral("GeoIP Country Edition: "),
                  country6 = QStringLiteral("GeoIP Country V6 Edition: ");
    const QString notFound = QStringLiteral("IP Address not found\n");
    QTest::newRow("RS") << v4 << legacy << "192.168.0.1" << country + "RS, Serbia\n";
    QTest::newRow("ME") << v4 << legacy << "192.168.1.1" << country + "ME, Montenegro\n";
    QTest::newRow("SS") << v4 << legacy << "192.168.3.1" << country + "SS, South Sudan\n";
    QTest::newRow("CW") << v4 << legacy << "192.168.4.1" << country + "CW, Curacao\n";
    QTest::newRow("UK") << v4 << legacy << "192.168.5.1" << country + "GB, United Kingdom\n";
    QTest::newRow("CS") << v4 << legacy << "192.168.6.1" << country + notFound;
    QTest::newRow("JP, one address") << v4 << legacy << "1.0.4.0" << country + "JP, Japan\n";
    QTest::newRow("gap") << v4 << legacy << "1.0.4.1" << country + notFound;
    QTest::newRow("v6 CW") << v6 << file6 << "2001:db8:2::5" << country6 + "CW, Curacao\n";
    QTest::newRow("v6 before CW") << v6 << file6 << "2001:db8:2::4" << country6 + notFound;
    QTest::newRow("v6 XK") << v6 << file6 << "2001:db8:5::1" << country6 + "RS, Serbia\n";
    QTest::newRow("v6 AX") << v6 << file6 << "2002:c000:204::1" << country6 + "AX, Aland Islands\n";
    QTest::newRow("v6 ::1") << v6 << file6 << "::1" << country6 + notFound;
    QTest::newRow("v6 last") << v6 << file6 << "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"
                             << country6 + "SS, South Sudan\n";
    QTest::newRow("v6 mapped") << v6 << file6 << "::ffff:192.168.0.1" << country6 + "RS, Serbia\n";
    // "-v" in the address column is a marker that peerTools turns into an information query.
    QTest::newRow("window -v") << v4 << window << "-v"
                               << country + "Varnoth window table, Vendor: Example Vendor, Generated: Mon, 01 Jan 2024 "
                                            "00:00:00 GMT\n";
    QTest::newRow("legacy -v") << v4 << legacy << "-v"
                               << country + "Vendor: Example Vendor, Generated: Mon, 01 Jan 2024 00:00:00 GMT\n";
    QTest::newRow("v6 -v") << v6 << file6 << "-v"
                           << country6 + "Vendor: Example Vendor 6, Generated: Tue, 02 Jan 2024 00:00:00 GMT, "
                                         "License: Example Licence\n";
}

void TstMkGeoIP::peerTools()
{
    QFETCH(QString, tool);
    QFETCH(QString, file);
    QFETCH(QString, address);
    QFETCH(QString, expected);

    const QString program = QStandardPaths::findExecutable(tool);
    // The legacy tools are optional, so their absence skips the row instead of failing it.
    if (program.isEmpty())
        QSKIP(qPrintable(tool + QStringLiteral(" (Debian package geoip-bin) is not installed")));
    // With -v the information comes first, then the answer for the address.
    const bool info = address == QStringLiteral("-v");
    QStringList arguments{QStringLiteral("-f"), FDir.filePath(QStringLiteral("out/") + file),
                          info ? QStringLiteral("::1") : address};
    if (info) {
        arguments.prepend(QStringLiteral("-v"));
        if (tool == QStringLiteral("geoiplookup"))
            arguments.last() = QStringLiteral("10.1.2.3");
    }
    const TRun run = Run(program, arguments);
    QCOMPARE(run.ExitCode, 0);
    // With -v only the first line, the information, is compared.
    QCOMPARE(info ? run.Output.section(QLatin1Char('\n'), 0, 0) + QLatin1Char('\n') : run.Output, expected);
}

// The database beside the program: the converter's shape, and no address that
// leads past the country table.
void TstMkGeoIP::shippedDatabase()
{
    const QByteArray bytes = TestSupport::ReadAll(QStringLiteral(GEOIP_REAL_DB));
    // The explicit length of 4 keeps the edition byte in the comparison.
    QVERIFY2(bytes.endsWith(QByteArray("\xFF\xFF\xFF\x01", 4)), "no converted GeoIP.dat beside the program");
    QVERIFY(CheckTree(bytes) > 0);
    // The date from the range file ties the shipped database to that file.
    QVERIFY(InfoText(bytes).contains(GeneratedDate(QStringLiteral(GEOIP_RANGE_FILE))));
    // The window prefix shows that the shipped file uses the window's numbering rather than the
    // legacy index.
    QVERIFY2(InfoText(bytes).startsWith(varnoth::WindowTableMark), InfoText(bytes).constData());
}

// The two databases in the legacy index beside the program, against a few
// hundred addresses of the range files they were made from. Codes the index
// lacks are left to the fixture above.
void TstMkGeoIP::shippedLegacyDatabases()
{
    const QByteArray legacy = TestSupport::ReadAll(QStringLiteral(GEOIP_COUNTRY_DB));
    const QByteArray v6 = TestSupport::ReadAll(QStringLiteral(GEOIPV6_COUNTRY_DB));
    QVERIFY2(legacy.endsWith(QByteArray("\xFF\xFF\xFF\x01", 4)), "no converted GeoIPCountry.dat beside the program");
    QVERIFY2(v6.endsWith(QByteArray("\xFF\xFF\xFF\x0C", 4)), "no converted GeoIPv6Country.dat beside the program");
    QVERIFY(CheckTree(legacy, 32, varnoth::LegacyCountryCount) > 0);
    QVERIFY(CheckTree(v6, 128, varnoth::LegacyCountryCount) > 0);
    QVERIFY2(InfoText(legacy).contains(GeneratedDate(QStringLiteral(GEOIP_RANGE_FILE))), InfoText(legacy).constData());
    QVERIFY2(InfoText(v6).contains(GeneratedDate(QStringLiteral(GEOIP6_RANGE_FILE))), InfoText(v6).constData());

    const std::map<QString, int> indexes = LegacyIndexes();
    // A fixed seed, so the in-range address picked for each line is the same on every run.
    QRandomGenerator generator(2026);
    int checked = 0;
    for (int family : {4, 6})
        for (const QByteArray &line :
             SomeRanges(family == 4 ? QStringLiteral(GEOIP_RANGE_FILE) : QStringLiteral(GEOIP6_RANGE_FILE), 300)) {
            const QList<QByteArray> fields = line.split(',');
            QCOMPARE(fields.size(), 3);
            // Trimmed and upper-cased, the way the converter accepts "jp" and surrounding spaces.
            const QString code = QString::fromLatin1(fields[2].trimmed()).toUpper();
            // Ranges whose code the index lacks are skipped; the fixture covers how they map.
            if (!indexes.count(code))
                continue;
            TAddress low, high;
            if (family == 4) {
                // IPv4 lines hold decimal bounds, while IPv6 lines hold address text converted
                // through V6.
                low = fields[0].toULongLong();
                high = fields[1].toULongLong();
            } else {
                low = Number(V6(QString::fromLatin1(fields[0])));
                high = Number(V6(QString::fromLatin1(fields[1])));
            }
            QVERIFY(low <= high);
            // Two 64-bit draws make one 128-bit random number.
            const TAddress random = TAddress(generator.generate64()) << 64 | generator.generate64();
            const TAddress span = high - low;
            // Each range is tested at both ends and at one point inside. For low 100 and high 109,
            // span is 9 and the inner address is 100 + random % 10. A range covering all 2^128
            // addresses would make span + 1 wrap to 0, so it takes the random number itself.
            for (TAddress address : {low, high, span == ~TAddress(0) ? random : low + random % (span + 1)}) {
                const QByteArray bytes = Bytes(address, family == 4 ? 4 : 16);
                const int expected = indexes.at(code);
                if (family == 4) {
                    QCOMPARE(LegacyCode(Walk(legacy, bytes)), LegacyCode(expected));
                    // The same address, IPv4-mapped, in the IPv6 file.
                    QCOMPARE(LegacyCode(Walk(v6, Bytes(TAddress(0xFFFF) << 32 | address, 16))), LegacyCode(expected));
                } else {
                    QCOMPARE(LegacyCode(Walk(v6, bytes)), LegacyCode(expected));
                }
                ++checked;
            }
        }
    // Up to 600 lines times three addresses, with IPv4 lines checked twice. Requiring over 1000
    // checks fails the test if too few sampled codes were in the index.
    QVERIFY(checked > 1000);
}

// The legacy GeoIP tools on the databases beside the program: a handful of
// addresses of the range files, and the date with -v.
void TstMkGeoIP::peerToolsOnShippedDatabases()
{
    const std::map<QString, int> indexes = LegacyIndexes();
    for (int family : {4, 6}) {
        const QString tool = family == 4 ? QStringLiteral("geoiplookup") : QStringLiteral("geoiplookup6");
        const QString program = QStandardPaths::findExecutable(tool);
        // QSKIP leaves the whole function, so a missing geoiplookup also skips the IPv6 half.
        if (program.isEmpty())
            QSKIP(qPrintable(tool + QStringLiteral(" (Debian package geoip-bin) is not installed")));
        const QString ranges = family == 4 ? QStringLiteral(GEOIP_RANGE_FILE) : QStringLiteral(GEOIP6_RANGE_FILE);
        const QString database = family == 4 ? QStringLiteral(GEOIP_COUNTRY_DB) : QStringLiteral(GEOIPV6_COUNTRY_DB);
        const QString edition = family == 4 ? QStringLiteral("GeoIP Country Edition: ")
                                            : QStringLiteral("GeoIP Country V6 Edition: ");
        int checked = 0;
        // Of 40 sampled lines, the first 12 with codes in the index are run through the tool. Once
        // 12 are done the rest are passed over.
        for (const QByteArray &line : SomeRanges(ranges, 40)) {
            const QList<QByteArray> fields = line.split(',');
            const QString code = QString::fromLatin1(fields.value(2).trimmed()).toUpper();
            if (!indexes.count(code) || checked == 12)
                continue;
            // Looks up each range's high end. Decimal IPv4 bounds are turned into dotted text for
            // the tool.
            const QString address = family == 4 ? QHostAddress(fields[1].toUInt()).toString()
                                                : QString::fromLatin1(fields[1].trimmed());
            const int index = indexes.at(code);
            const TRun run = Run(program, {QStringLiteral("-f"), database, address});
            QCOMPARE(run.ExitCode, 0);
            QCOMPARE(run.Output, edition
                                     + (index == 0 ? QStringLiteral("IP Address not found")
                                                   : QString::fromLatin1(varnoth::LegacyCountryCodes[index]) + ", "
                                                         + QString::fromLatin1(varnoth::LegacyCountryNames[index]))
                                     + QLatin1Char('\n'));
            ++checked;
        }
        // Exactly 12 lookups must have run, so too few indexed codes in the sample fails here.
        QCOMPARE(checked, 12);
        const TRun run = Run(program, {QStringLiteral("-v"), QStringLiteral("-f"), database,
                                       family == 4 ? QStringLiteral("10.1.2.3") : QStringLiteral("::1")});
        // The first line of the -v output must contain the range file's date.
        QVERIFY2(run.Output.section(QLatin1Char('\n'), 0, 0)
                     .contains(QString::fromLatin1(GeneratedDate(ranges))),
                 qPrintable(run.Output));
    }
}

// Runs the test without a GUI. The moc include provides the meta-object code that Q_OBJECT needs
// for a class defined in this file.
QTEST_GUILESS_MAIN(TstMkGeoIP)
#include "tst_mkgeoip.moc"
