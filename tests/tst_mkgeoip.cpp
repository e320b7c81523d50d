// The range-file converter, run as the build runs it, read back through the
// program's own reader.
#include "core/geoip/CountryTables.h"
#include "geoip/GeoIP.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr quint32 S = TGeoIP::CountryBegin;

class TGeoIPProbe : public TGeoIP
{
public:
    using TGeoIP::TGeoIP;
    using TGeoIP::SeekRecord;
    using TGeoIP::FDatabaseType;
};

struct TRun
{
    int ExitCode;
    QString Output;
    QString Errors;
};

TRun RunTool(const QString &ranges, const QString &database)
{
    QProcess tool;
    tool.start(QStringLiteral(VARNOTH_MKGEOIP), {ranges, database});
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return {-1, QString(), tool.errorString()};
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardOutput()),
            QString::fromLocal8Bit(tool.readAllStandardError())};
}

quint32 Pointer(const QByteArray &bytes, qint64 offset)
{
    return quint8(bytes[offset]) | quint8(bytes[offset + 1]) << 8 | quint32(quint8(bytes[offset + 2])) << 16;
}

// Walks every node reachable from the root and checks the shape the converter
// promises: each node inside the file and numbered after its parent, no node
// whose branches are one leaf, no leaf past the country table, no walk longer
// than 32 steps, and no walk that needs more than 5 of the reader's 1 KB
// blocks (the converter packs at least 7 levels of nodes into each).
// Returns the number of nodes.
qint64 CheckTree(const QByteArray &bytes)
{
    struct TStep
    {
        quint32 Node;
        int Depth;
        qint64 BlockStart;
        int Blocks;
    };
    qint64 count = 0;
    std::vector<TStep> pending{{0, 0, -1, 0}};
    while (!pending.empty()) {
        TStep step = pending.back();
        pending.pop_back();
        const qint64 offset = qint64(step.Node) * 6;
        if (offset + 6 > bytes.size() || step.Depth >= 32) {
            qWarning("node %u at depth %d lies outside the file or too deep", step.Node, step.Depth);
            return -1;
        }
        if (step.BlockStart < 0 || offset < step.BlockStart || offset + 6 > step.BlockStart + 1024) {
            step.BlockStart = offset;
            if (++step.Blocks > 5) {
                qWarning("the walk to node %u reads %d blocks", step.Node, step.Blocks);
                return -1;
            }
        }
        count = std::max(count, qint64(step.Node) + 1);
        const quint32 zero = Pointer(bytes, offset), one = Pointer(bytes, offset + 3);
        if (zero == one && zero >= S) {
            qWarning("node %u has the same leaf on both branches", step.Node);
            return -1;
        }
        for (quint32 pointer : {zero, one}) {
            if (pointer >= S + quint32(varnoth::CountryCount) || (pointer < S && pointer <= step.Node)) {
                qWarning("node %u points to %u", step.Node, pointer);
                return -1;
            }
            if (pointer < S)
                pending.push_back({pointer, step.Depth + 1, step.BlockStart, step.Blocks});
        }
    }
    return count;
}

// Out of order on purpose (the last range first); 1.0.1.0 starts right after
// 1.0.0.255; RS and ME share one older entry.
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
                          "3405803776,3405804031,ZZ\n";

} // namespace

class TstMkGeoIP : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    QString FDatabase;
    TRun FRun;

private slots:
    void initTestCase();
    void addresses_data();
    void addresses();
    void fileLayout();
    void report();
    void badInput_data();
    void badInput();
    void shippedDatabase();
};

void TstMkGeoIP::initTestCase()
{
    QVERIFY(FDir.isValid());
    const QString ranges = FDir.filePath(QStringLiteral("ranges"));
    QVERIFY(TestSupport::WriteAll(ranges, Ranges));
    FDatabase = FDir.filePath(QStringLiteral("out/GeoIP.dat"));
    FRun = RunTool(ranges, FDatabase);
    QVERIFY2(FRun.ExitCode == 0, qPrintable(FRun.Errors));
}

void TstMkGeoIP::addresses_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QString>("code"); // "--": no country

    const QList<std::pair<const char *, const char *>> rows{
        {"0.0.0.0", "US"},
        {"0.0.0.1", "--"},
        {"0.255.255.255", "--"},
        {"1.0.0.0", "AU"},
        {"1.0.0.255", "AU"},
        {"1.0.1.0", "CN"},
        {"1.0.3.255", "CN"},
        {"1.0.4.0", "JP"},
        {"1.0.4.1", "--"},
        {"9.255.255.255", "--"},
        {"10.0.0.0", "--"},
        {"10.255.255.255", "--"},
        {"11.0.0.0", "--"},
        {"192.167.255.255", "--"},
        {"192.168.0.0", "YU"},
        {"192.168.0.255", "YU"},
        {"192.168.1.0", "YU"},
        {"192.168.1.255", "YU"},
        {"192.168.2.0", "GB"},
        {"192.168.2.1", "--"},
        {"203.0.113.0", "--"},
        {"203.0.113.255", "--"},
        {"255.255.254.255", "--"},
        {"255.255.255.0", "DE"},
        {"255.255.255.255", "DE"},
    };
    for (const auto &[address, code] : rows) {
        const QList<QByteArray> parts = QByteArray(address).split('.');
        quint32 number = 0;
        for (const QByteArray &part : parts)
            number = number << 8 | part.toUInt();
        QTest::newRow(address) << number << QString::fromLatin1(code);
    }
}

void TstMkGeoIP::addresses()
{
    QFETCH(quint32, address);
    QFETCH(QString, code);

    // Through the tree, since the lookup by text refuses the two edge addresses.
    TGeoIPProbe reader(FDatabase);
    QCOMPARE(int(reader.FDatabaseType), 1);
    const std::optional<quint32> leaf = reader.SeekRecord(address);
    QVERIFY(leaf && *leaf >= S && *leaf - S < quint32(varnoth::CountryCount));
    QCOMPARE(QString::fromLatin1(varnoth::CountryCodes[*leaf - S]), code);
}

void TstMkGeoIP::fileLayout()
{
    const QByteArray bytes = TestSupport::ReadAll(FDatabase);
    QVERIFY(bytes.endsWith(QByteArray("\xFF\xFF\xFF\x01", 4)));
    const qint64 nodes = CheckTree(bytes);
    QVERIFY(nodes > 0);

    // Between the tree and the end: where the data came from, without the marker.
    const QByteArray info = bytes.mid(nodes * 6, bytes.size() - 4 - nodes * 6);
    QVERIFY2(info.contains("Example Vendor") && info.contains("Mon, 01 Jan 2024 00:00:00 GMT"), info.constData());
    QVERIFY(!info.contains('\xFF'));

    // The same input gives the same bytes.
    const QString again = FDir.filePath(QStringLiteral("again.dat"));
    QCOMPARE(RunTool(FDir.filePath(QStringLiteral("ranges")), again).ExitCode, 0);
    QCOMPARE(TestSupport::ReadAll(again), bytes);

    // A lookup by text, as the program makes it.
    TGeoIP reader(FDatabase);
    TGeoIPCountry record;
    QCOMPARE(int(reader.GetCountry(QStringLiteral("192.168.1.7"), record)), int(GEOIP_SUCCESS));
    QCOMPARE(record.CountryName, QStringLiteral("Yugoslavia"));
    QCOMPARE(int(reader.GetCountry(QStringLiteral("10.1.2.3"), record)), int(GEOIP_NODATA));
}

// Every code that gives no country is counted, so a new code is seen at once.
void TstMkGeoIP::report()
{
    QVERIFY2(FRun.Output.contains(QStringLiteral("no country for ??: 1 ranges, 16777216 addresses\n")),
             qPrintable(FRun.Output));
    QVERIFY2(FRun.Output.contains(QStringLiteral("no country for ZZ: 1 ranges, 256 addresses\n")),
             qPrintable(FRun.Output));
    QVERIFY2(!FRun.Output.contains(QStringLiteral("no country for RS")), qPrintable(FRun.Output));
}

void TstMkGeoIP::badInput_data()
{
    QTest::addColumn<QByteArray>("ranges");
    QTest::addColumn<QByteArray>("existing"); // the output before the run; empty: none
    QTest::addColumn<QString>("error"); // after the input's name

    QTest::newRow("two fields") << QByteArray("# x\n1,2,US\n3,4\n") << QByteArray() << ":3: expected low,high,CC";
    QTest::newRow("long code") << QByteArray("1,2,USA\n") << QByteArray() << ":1: expected low,high,CC";
    QTest::newRow("not a number") << QByteArray("\n1,x,US\n") << QByteArray() << ":2: expected low,high,CC";
    QTest::newRow("negative") << QByteArray("-1,2,US\n") << QByteArray() << ":1: expected low,high,CC";
    QTest::newRow("past 32 bits") << QByteArray("1,4294967296,US\n") << QByteArray() << ":1: expected low,high,CC";
    QTest::newRow("dotted") << QByteArray("1.0.0.0,1.0.0.255,AU\n") << QByteArray() << ":1: expected low,high,CC";
    QTest::newRow("reversed") << QByteArray("1,2,US\n9,8,DE\n") << QByteArray() << ":2: the range ends before it begins";
    QTest::newRow("no ranges") << QByteArray("# nothing\n\n") << QByteArray() << ": holds no ranges";
    QTest::newRow("overlap") << QByteArray("1,10,US\n10,20,DE\n") << QByteArray()
                             << ":2: the range overlaps the range of line 1";
    QTest::newRow("nested, out of order") << QByteArray("50,60,DE\n1,100,US\n") << QByteArray("old database")
                                          << ":2: the range overlaps the range of line 1";
    QTest::newRow("bad line, old output kept") << QByteArray("1,2,US\nrubbish\n") << QByteArray("old database")
                                               << ":2: expected low,high,CC";
}

void TstMkGeoIP::badInput()
{
    QFETCH(QByteArray, ranges);
    QFETCH(QByteArray, existing);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("ranges"));
    const QString output = dir.filePath(QStringLiteral("GeoIP.dat"));
    QVERIFY(TestSupport::WriteAll(input, ranges));
    if (!existing.isEmpty())
        QVERIFY(TestSupport::WriteAll(output, existing));

    const TRun run = RunTool(input, output);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Errors.contains(input + error), qPrintable(run.Errors));
    QStringList expected{QStringLiteral("ranges")};
    if (!existing.isEmpty())
        expected.prepend(QStringLiteral("GeoIP.dat"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
    if (!existing.isEmpty())
        QCOMPARE(TestSupport::ReadAll(output), existing);
}

// The database beside the program: the converter's shape, and no address that
// leads past the country table.
void TstMkGeoIP::shippedDatabase()
{
    const QByteArray bytes = TestSupport::ReadAll(QStringLiteral(GEOIP_REAL_DB));
    QVERIFY2(bytes.endsWith(QByteArray("\xFF\xFF\xFF\x01", 4)), "no converted GeoIP.dat beside the program");
    QVERIFY(CheckTree(bytes) > 0);
}

QTEST_GUILESS_MAIN(TstMkGeoIP)
#include "tst_mkgeoip.moc"
