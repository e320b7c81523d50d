/*
 * Checks the TGeoIP reader against database files built by hand. Each file is a tree of nodes, and
 * each node is two little-endian pointers of the record length, one for a 0 bit and one for a 1
 * bit. A pointer at or above S is a leaf whose offset from S indexes the country tables. Helpers
 * assemble trees and append the trailing structure information, and Write stores each fixture in a
 * file of its own. The probe subclass exposes protected members so that detection, tree walks and
 * address parsing can be checked directly. The cases cover lookups, damaged files, edition
 * detection, open failures, descriptor use, the country tables and, when present, a built real
 * database.
 */
#include "core/geoip/CountryTables.h"
#include "geoip/GeoIP.h"
#include "platform/Errors.h"
#include "tests/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

namespace {

// S + n selects country index n. The rows use S + 56 for DE, S + 225 for US, S + 239 for YU and S
// + 246 for O1.
constexpr quint32 S = TGeoIP::CountryBegin;

// Opens the reader's internals to the tests.
class TGeoIPProbe : public TGeoIP
{
public:
    using TGeoIP::TGeoIP;
    using TGeoIP::AddrToNum;
    using TGeoIP::SeekRecord;
    using TGeoIP::FDatabaseType;
    using TGeoIP::FDatabaseSegments;
    using TGeoIP::FRecordLength;
};

using TNode = std::pair<quint32, quint32>; // branch for a 0 bit, branch for a 1 bit

// Low byte first, keeping only width bytes. For example, 0x123456 at width 3 gives 56 34 12.
QByteArray LittleEndian(quint32 value, int width)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

// Node i starts at i * 2 * recordLength bytes, so 6 bytes per node at the default length.
QByteArray Tree(const QList<TNode> &nodes, int recordLength = 3)
{
    QByteArray bytes;
    for (const TNode &node : nodes)
        bytes += LittleEndian(node.first, recordLength) + LittleEndian(node.second, recordLength);
    return bytes;
}

// The structure information: marker, edition byte and, when given, the segment
// value; placed so that the marker begins `distance` bytes before the end (a
// distance shorter than the trailer cuts it off).
QByteArray WithTrailer(const QByteArray &tree, quint8 edition, int distance = 4,
                       std::optional<quint32> segment = std::nullopt)
{
    QByteArray trailer = QByteArray("\xFF\xFF\xFF", 3) + char(edition);
    if (segment)
        trailer += LittleEndian(*segment, 3);
    // Cutting to distance drops trailing parts. A distance of 3 loses the edition byte, and 6 with
    // a segment loses one segment byte.
    trailer = trailer.left(distance);
    // Zero padding fills the gap when distance is longer than the trailer. A bare trailer at
    // distance 22 gets 18 zero bytes.
    return tree + trailer + QByteArray(distance - trailer.size(), '\0');
}

// A tree that leads `address` through all 32 bits to `leaf`; every branch off
// that path ends at `elsewhere`. With `leaf` below S the walk never ends.
QList<TNode> Chain(quint32 address, quint32 leaf, quint32 elsewhere)
{
    // Node k tests bit 31 - k. The path branch points to node k + 1 and the last one to leaf, so
    // the tree has 32 nodes. If the top bit of address is 1, node 0 is {elsewhere, 1}.
    QList<TNode> nodes;
    for (int bit = 31; bit >= 0; --bit) {
        const quint32 next = bit == 0 ? leaf : quint32(nodes.size() + 1);
        nodes.append((address >> bit) & 1 ? TNode{elsewhere, next} : TNode{next, elsewhere});
    }
    return nodes;
}

// One node: addresses below 128.0.0.0 get the first leaf, the others the second.
QByteArray Halves(quint32 low, quint32 high)
{
    return WithTrailer(Tree({{low, high}}), 1);
}

// Node 170 begins 4 bytes before the end of the first block that a lookup
// reads (1 KB from node 0); node 171 follows it. 0.x: node 170's 0 branch, US;
// 64.x: DE, 96.x: YU through node 171; 128.x: O1 at node 0.
QList<TNode> AcrossBlocks()
{
    // 170 * 6 = 1020, so node 170 spans bytes 1020 to 1025 across the 1024 mark. For 64.x the bits
    // are 0 then 1, leading to node 171, whose bit-29 test gives DE. For 96.x bit 29 is 1, giving
    // YU. Nodes 1 to 169 are filler that no walk reaches.
    QList<TNode> nodes{{170, S + 246}};
    while (nodes.size() < 170)
        nodes.append({S, S});
    nodes.append({S + 225, 171});
    nodes.append({S + 56, S + 239});
    return nodes;
}

// A sentinel that shows a failed lookup leaves the caller's record as it was.
const TGeoIPCountry Untouched{QStringLiteral("XX"), QStringLiteral("untouched")};

} // namespace

class TstGeoIP : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;
    // Numbers the fixture files so that each Write gets a distinct name in FDir.
    int FCount = 0;

    // Each fixture gets a file of its own.
    QString Write(const QByteArray &bytes)
    {
        const QString name = FDir.filePath(QStringLiteral("GeoIP-%1.dat").arg(++FCount));
        // A failed write stops the whole run rather than producing misleading comparisons.
        if (!TestSupport::WriteAll(name, bytes))
            qFatal("cannot write the fixture %s", qPrintable(name));
        return name;
    }

private slots:
    void lookup_data();
    void lookup();
    void detection_data();
    void detection();
    void wideRecords();
    void addrToNum_data();
    void addrToNum();
    void openFailure_data();
    void openFailure();
    void descriptorsClosed();
    void countryTables_data();
    void countryTables();
    void realDatabase_data();
    void realDatabase();
};

void TstGeoIP::lookup_data()
{
    QTest::addColumn<QByteArray>("database");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    // The first bit alone decides: 0 goes to DE and 1 goes to US.
    const QByteArray halves = Halves(S + 56, S + 225);
    QTest::newRow("low half: DE") << halves << "1.2.3.4" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    QTest::newRow("high half: US") << halves << "128.0.0.1" << int(GEOIP_SUCCESS) << "US" << "United States";
    // Leaf index 0 and indexes 247 to 255 give NODATA, while 246 still succeeds as O1.
    QTest::newRow("index 0") << Halves(S, S + 225) << "1.2.3.4" << int(GEOIP_NODATA) << "" << "";
    QTest::newRow("index 246") << Halves(S + 246, S) << "1.2.3.4" << int(GEOIP_SUCCESS) << "O1" << "Other";
    for (quint32 index = 247; index <= 255; ++index)
        QTest::addRow("index %u", index) << Halves(S + index, S + 225) << "1.2.3.4" << int(GEOIP_NODATA) << "" << "";

    const quint32 target = 0xCB007109; // 203.0.113.9
    const QByteArray chain = WithTrailer(Tree(Chain(target, S + 225, S + 56)), 1);
    QTest::newRow("32 steps down") << chain << "203.0.113.9" << int(GEOIP_SUCCESS) << "US" << "United States";
    QTest::newRow("last bit differs") << chain << "203.0.113.8" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    QTest::newRow("first bit differs") << chain << "75.0.113.9" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    // Leaf 0 points back to node 0, so no leaf is ever reached. After the 32 bits the lookup
    // reports NODATA.
    QTest::newRow("walk without leaf") << WithTrailer(Tree(Chain(target, 0, S + 56)), 1)
                                       << "203.0.113.9" << int(GEOIP_NODATA) << "" << "";

    // Both ends parse to 0, as addrToNum_data shows, and are reported as address errors like
    // unparsable text.
    QTest::newRow("0.0.0.0") << halves << "0.0.0.0" << int(GEOIP_ERROR_IPADDR) << "" << "";
    QTest::newRow("255.255.255.255") << halves << "255.255.255.255" << int(GEOIP_ERROR_IPADDR) << "" << "";
    QTest::newRow("garbage") << halves << "example.com" << int(GEOIP_ERROR_IPADDR) << "" << "";
    // 3221225985 is 0xC0000201, a single-number form whose top bit 1 leads to US.
    QTest::newRow("one number") << halves << "3221225985" << int(GEOIP_SUCCESS) << "US" << "United States";

    const QByteArray tree = Tree({{S + 56, S + 225}});
    // A missing trailer, and editions 1, 106 and 8, read as country databases. Editions 108, 10, 2
    // to 7 and 9 make GetCountry refuse with DBTYPE.
    QTest::newRow("no trailer") << tree << "1.2.3.4" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    QTest::newRow("edition 1") << WithTrailer(tree, 1) << "1.2.3.4" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    QTest::newRow("edition 106") << WithTrailer(tree, 106) << "1.2.3.4" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    QTest::newRow("edition 8") << WithTrailer(tree, 8) << "1.2.3.4" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    QTest::newRow("edition 108") << WithTrailer(tree, 108) << "1.2.3.4" << int(GEOIP_ERROR_DBTYPE) << "" << "";
    QTest::newRow("edition 10") << WithTrailer(tree, 10) << "1.2.3.4" << int(GEOIP_ERROR_DBTYPE) << "" << "";
    for (int edition : {2, 3, 4, 5, 6, 7, 9})
        QTest::addRow("edition %d", edition) << WithTrailer(tree, edition, 7, 1000) << "1.2.3.4"
                                             << int(GEOIP_ERROR_DBTYPE) << "" << "";
    // A marker 22 bytes from the end is found. At 23 bytes it is not, so the edition 10 byte is
    // never seen and the file reads as a country database.
    QTest::newRow("marker 22 from the end") << WithTrailer(tree, 10, 22) << "1.2.3.4"
                                            << int(GEOIP_ERROR_DBTYPE) << "" << "";
    QTest::newRow("marker 23 from the end") << WithTrailer(tree, 10, 23) << "1.2.3.4"
                                            << int(GEOIP_SUCCESS) << "DE" << "Germany";

    // Damaged files: the walk needs bytes that are not there.
    const QByteArray chainOnly = Tree(Chain(target, S + 225, S + 56));
    // The 32-node chain is 192 bytes, so cutting it to 96 leaves 16 nodes and the walk runs off
    // the end. Five bytes cannot hold node 0's 6.
    QTest::newRow("tree cut short") << chainOnly.left(chainOnly.size() / 2) << "203.0.113.9"
                                    << int(GEOIP_ERROR_IO) << "" << "";
    QTest::newRow("node cut short") << chainOnly.left(5) << "1.2.3.4" << int(GEOIP_ERROR_IO) << "" << "";
    QTest::newRow("empty file") << QByteArray() << "1.2.3.4" << int(GEOIP_ERROR_IO) << "" << "";
    // S - 1 is below S, so it is read as a node index far beyond the file.
    QTest::newRow("node past the end") << Halves(S - 1, S + 225) << "1.2.3.4" << int(GEOIP_ERROR_IO) << "" << "";

    // Nodes that lie partly or wholly outside the bytes read before.
    const QByteArray across = Tree(AcrossBlocks());
    QTest::newRow("node across a block's end") << across << "1.2.3.4" << int(GEOIP_SUCCESS) << "US" << "United States";
    QTest::newRow("next node after it") << across << "64.0.0.1" << int(GEOIP_SUCCESS) << "DE" << "Germany";
    QTest::newRow("next node, 1 branch") << across << "96.0.0.1" << int(GEOIP_SUCCESS) << "YU" << "Yugoslavia";
    // 170 * 6 + 5 = 1025 bytes stops one byte short of node 170. 171 * 6 = 1026 holds it entirely,
    // but not node 171, which 64.x needs.
    QTest::newRow("file ends inside that node") << across.left(170 * 6 + 5) << "1.2.3.4" << int(GEOIP_ERROR_IO)
                                                << "" << "";
    QTest::newRow("file ends with that node") << across.left(171 * 6) << "1.2.3.4" << int(GEOIP_SUCCESS) << "US"
                                              << "United States";
    QTest::newRow("file ends before the next") << across.left(171 * 6) << "64.0.0.1" << int(GEOIP_ERROR_IO) << ""
                                               << "";
    // 32.x takes bit 31 = 0 to node 200, beyond the first 1 KB, then bit 30 = 0 back to node 0,
    // then bit 29 = 1 to US. This checks that an earlier block is read correctly again.
    QList<TNode> back{{200, S + 225}}; // 0.x: node 200; 32.x: from there back to node 0
    while (back.size() < 200)
        back.append({S, S});
    back.append({0, S + 246});
    QTest::newRow("back to an earlier block") << Tree(back) << "32.0.0.1" << int(GEOIP_SUCCESS) << "US"
                                              << "United States";
}

void TstGeoIP::lookup()
{
    QFETCH(QByteArray, database);
    QFETCH(QString, address);
    QFETCH(int, result);
    QFETCH(QString, code);
    QFETCH(QString, name);

    TGeoIP reader(Write(database));
    // Seeded with the sentinel so the failure branch can confirm nothing was written.
    TGeoIPCountry record = Untouched;
    QCOMPARE(int(reader.GetCountry(address, record)), result);
    if (result == GEOIP_SUCCESS) {
        QCOMPARE(record.CountryCode, code);
        QCOMPARE(record.CountryName, name);
    } else {
        QCOMPARE(record.CountryCode, Untouched.CountryCode);
        QCOMPARE(record.CountryName, Untouched.CountryName);
    }
}

void TstGeoIP::detection_data()
{
    QTest::addColumn<QByteArray>("database");
    // Holds the stored type, not the edition byte. The rows give bytes 107, 108 and 200 as 2, 3
    // and 95, which is the byte minus 105.
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("recordLength");
    QTest::addColumn<QList<quint32>>("segments");

    const QByteArray tree = Tree({{S + 56, S + 225}});
    // Types 1 and 8 get the single segment S. Types 7 and 3 get the fixed values 16700000 and
    // 16000000, and 10 and 95 get none. The others read three bytes after the edition byte.
    const QList<quint32> country{S};
    QTest::newRow("no trailer") << tree << 1 << 3 << country;
    QTest::newRow("edition 8") << WithTrailer(tree, 8) << 8 << 3 << country;
    QTest::newRow("edition 107: city") << WithTrailer(tree, 107, 7, 0x123456) << 2 << 3 << QList<quint32>{0x123456};
    QTest::newRow("edition 6: city") << WithTrailer(tree, 6, 7, 0x654321) << 6 << 3 << QList<quint32>{0x654321};
    QTest::newRow("edition 7") << WithTrailer(tree, 7) << 7 << 3 << QList<quint32>{16700000};
    QTest::newRow("edition 108") << WithTrailer(tree, 108) << 3 << 3 << QList<quint32>{16000000};
    // Editions 5 and 4 switch to 4-byte records. Every other row keeps 3.
    QTest::newRow("edition 5") << WithTrailer(tree, 5, 7, 77) << 5 << 4 << QList<quint32>{77};
    QTest::newRow("edition 4") << WithTrailer(tree, 4, 7, 0xFFFFFE) << 4 << 4 << QList<quint32>{0xFFFFFE};
    QTest::newRow("edition 9") << WithTrailer(tree, 9, 7, 5) << 9 << 3 << QList<quint32>{5};
    QTest::newRow("edition 10") << WithTrailer(tree, 10) << 10 << 3 << QList<quint32>{};
    QTest::newRow("edition 200") << WithTrailer(tree, 200) << 95 << 3 << QList<quint32>{};
    QTest::newRow("marker 3 from the end: no edition byte") << WithTrailer(tree, 10, 3) << 1 << 3 << country;
    // One segment byte is missing, so the whole trailer is ignored and the defaults apply.
    QTest::newRow("segment cut short") << WithTrailer(tree, 5, 6, 77) << 1 << 3 << country;
    QTest::newRow("marker 22 from the end") << WithTrailer(tree, 10, 22) << 10 << 3 << QList<quint32>{};
    QTest::newRow("marker 23 from the end") << WithTrailer(tree, 10, 23) << 1 << 3 << country;
    // Two trailers are present, and the one nearer the end, with edition 8, decides.
    QTest::newRow("nearest marker counts") << WithTrailer(WithTrailer(tree, 10, 12), 8, 4) << 8 << 3 << country;
    QTest::newRow("empty file") << QByteArray() << 1 << 3 << country;
    QTest::newRow("two bytes") << QByteArray("\xFF\xFF", 2) << 1 << 3 << country;
    QTest::newRow("only a marker and edition") << QByteArray("\xFF\xFF\xFF\x0A", 4) << 10 << 3 << QList<quint32>{};
}

void TstGeoIP::detection()
{
    QFETCH(QByteArray, database);
    QFETCH(int, edition);
    QFETCH(int, recordLength);
    QFETCH(QList<quint32>, segments);

    // The fields are compared right after construction, so detection must happen when the reader
    // opens the file.
    TGeoIPProbe reader(Write(database));
    QCOMPARE(int(reader.FDatabaseType), edition);
    QCOMPARE(int(reader.FRecordLength), recordLength);
    QCOMPARE(QList<quint32>(reader.FDatabaseSegments.begin(), reader.FDatabaseSegments.end()), segments);
}

// Organisation databases have 4-byte pointers and their segment value from the file.
void TstGeoIP::wideRecords()
{
    // Node 0 is {1, 0x01020304} and node 1 is {2000, 3000}. The segment value 1000 makes anything
    // from 1000 upward a leaf. For 0x00000000, bit 31 = 0 goes to node 1, then bit 30 = 0 gives
    // 2000.
    const QByteArray tree = Tree({{1, 0x01020304}, {2000, 3000}}, 4);
    TGeoIPProbe reader(Write(WithTrailer(tree, 5, 7, 1000)));
    QCOMPARE(reader.SeekRecord(0x00000000), std::optional<quint32>(2000));
    QCOMPARE(reader.SeekRecord(0x40000000), std::optional<quint32>(3000));
    // Only a full 4-byte read yields 0x01020304.
    QCOMPARE(reader.SeekRecord(0x80000000), std::optional<quint32>(0x01020304));
}

void TstGeoIP::addrToNum_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<quint32>("number");

    QTest::newRow("dotted") << "1.2.3.4" << 0x01020304u;
    QTest::newRow("one part") << "1" << 0x00000001u;
    QTest::newRow("two parts") << "1.2" << 0x01000002u;
    QTest::newRow("three parts") << "1.2.3" << 0x01020003u;
    QTest::newRow("hex") << "0x7f.0.0.1" << 0x7F000001u;
    QTest::newRow("octal") << "010.0.0.1" << 0x08000001u;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << 0u;
    QTest::newRow("255.255.255.255") << "255.255.255.255" << 0u;
    QTest::newRow("five parts") << "1.2.3.4.5" << 0u;
    QTest::newRow("part too big") << "256.1.1.1" << 0u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("name") << "localhost" << 0u;
    QTest::newRow("bad octal") << "09.1.1.1" << 0u;
}

void TstGeoIP::addrToNum()
{
    QFETCH(QString, address);
    QFETCH(quint32, number);
    QCOMPARE(TGeoIPProbe::AddrToNum(address), number);
}

void TstGeoIP::openFailure_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("missing") << FDir.filePath(QStringLiteral("missing/GeoIP.dat"));
    QTest::newRow("directory") << FDir.path();
    QTest::newRow("empty name") << QString();
    // Write creates a real file. Appending a zero character and "x" gives a name whose part before
    // the zero exists, yet opening must still fail.
    QTest::newRow("zero byte in the name") << Write("\xFF") + QChar(0) + "x";
}

void TstGeoIP::openFailure()
{
    QFETCH(QString, fileName);
    try {
        TGeoIP reader(fileName);
        QFAIL("the reader was created");
    } catch (const EFOpenError &error) {
        // Every failure must raise EFOpenError with exactly this message built from the name
        // given.
        QCOMPARE(error.Message(), "Cannot open file " + fileName);
    }
}

void TstGeoIP::descriptorsClosed()
{
    const auto openDescriptors = [] {
        // Counts this process's open descriptors through the Linux /proc listing.
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    };
    const QString database = Write(Halves(S + 56, S + 225));
    const qsizetype before = openDescriptors();
    for (int i = 0; i < 3; ++i) {
        TGeoIP reader(database);
        TGeoIPCountry record;
        QCOMPARE(int(reader.GetCountry(QStringLiteral("1.2.3.4"), record)), int(GEOIP_SUCCESS));
        // A live reader keeps exactly one descriptor open, and each destruction gives it back
        // before the next loop.
        QCOMPARE(openDescriptors(), before + 1);
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY_THROWS_EXCEPTION(EFOpenError, TGeoIP reader(FDir.path()));
    // Failed opens leave no descriptor behind.
    QCOMPARE(openDescriptors(), before);
}

void TstGeoIP::countryTables_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    const QList<std::tuple<int, const char *, const char *>> rows{
        {0, "--", "N/A"},
        {1, "AP", "Asia/Pacific Region"},
        {2, "EU", "Europe"},
        {40, "CD", "Congo, The Democratic Republic of the"},
        {44, "CI", "Cote D'Ivoire"},
        {75, "FX", "France, Metropolitan"},
        {118, "KP", "Korea, Democratic People's Republic of"},
        {122, "KZ", "Kazakstan"},
        {216, "TP", "East Timor"},
        {225, "US", "United States"},
        {239, "YU", "Yugoslavia"},
        {242, "ZR", "Zaire"},
        {244, "A1", "Anonymous Proxy"},
        {245, "A2", "Satellite Provider"},
        {246, "O1", "Other"},
    };
    for (const auto &[index, code, name] : rows)
        QTest::addRow("%d %s", index, code) << index << QString::fromLatin1(code) << QString::fromLatin1(name);
}

void TstGeoIP::countryTables()
{
    QFETCH(int, index);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(QString::fromLatin1(varnoth::CountryCodes[index]), code);
    QCOMPARE(QString::fromLatin1(varnoth::CountryNames[index]), name);

    // The lookup hands out the same entry for the leaf of that index.
    if (index == 0)
        return;
    TGeoIP reader(Write(Halves(S + index, S)));
    TGeoIPCountry record;
    QCOMPARE(int(reader.GetCountry(QStringLiteral("1.2.3.4"), record)), int(GEOIP_SUCCESS));
    QCOMPARE(record.CountryCode, code);
    QCOMPARE(record.CountryName, name);
}

void TstGeoIP::realDatabase_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    // Long-standing allocations only. Countries younger than the country table
    // show as the territory they belonged to.
    QTest::newRow("Google DNS") << "8.8.8.8" << int(GEOIP_SUCCESS) << "US" << "United States";
    QTest::newRow("Apple 17/8") << "17.0.0.1" << int(GEOIP_SUCCESS) << "US" << "United States";
    QTest::newRow("RIPE NCC") << "193.0.0.1" << int(GEOIP_SUCCESS) << "NL" << "Netherlands";
    QTest::newRow("ETH Zurich") << "129.132.0.1" << int(GEOIP_SUCCESS) << "CH" << "Switzerland";
    QTest::newRow("Serbia") << "178.148.0.1" << int(GEOIP_SUCCESS) << "YU" << "Yugoslavia";
    QTest::newRow("Montenegro") << "31.204.223.255" << int(GEOIP_SUCCESS) << "YU" << "Yugoslavia";
    QTest::newRow("Jersey") << "82.112.130.1" << int(GEOIP_SUCCESS) << "GB" << "United Kingdom";
    QTest::newRow("Guernsey") << "212.30.0.1" << int(GEOIP_SUCCESS) << "GB" << "United Kingdom";
    QTest::newRow("Isle of Man") << "85.184.200.1" << int(GEOIP_SUCCESS) << "GB" << "United Kingdom";
    QTest::newRow("Aland") << "194.112.0.1" << int(GEOIP_SUCCESS) << "FI" << "Finland";
    QTest::newRow("South Sudan") << "105.235.208.1" << int(GEOIP_SUCCESS) << "SD" << "Sudan";
    QTest::newRow("Sint Maarten") << "190.102.0.1" << int(GEOIP_SUCCESS) << "AN" << "Netherlands Antilles";
    QTest::newRow("loopback") << "127.0.0.1" << int(GEOIP_NODATA) << "" << "";
    QTest::newRow("private 10/8") << "10.0.0.1" << int(GEOIP_NODATA) << "" << "";
    QTest::newRow("private 192.168/16") << "192.168.1.1" << int(GEOIP_NODATA) << "" << "";
}

void TstGeoIP::realDatabase()
{
    QFETCH(QString, address);
    QFETCH(int, result);
    QFETCH(QString, code);
    QFETCH(QString, name);

    // GEOIP_REAL_DB names a generated file, and every row is skipped when it has not been built.
    if (!QFile::exists(QStringLiteral(GEOIP_REAL_DB)))
        QSKIP("the country database has not been built");
    TGeoIPProbe reader(QStringLiteral(GEOIP_REAL_DB));
    // The real file must be detected as a plain country database.
    QCOMPARE(int(reader.FDatabaseType), 1);
    TGeoIPCountry record = Untouched;
    QCOMPARE(int(reader.GetCountry(address, record)), result);
    const bool found = result == GEOIP_SUCCESS;
    // On failure the sentinel must still be in place, as in lookup.
    QCOMPARE(record.CountryCode, found ? code : Untouched.CountryCode);
    QCOMPARE(record.CountryName, found ? name : Untouched.CountryName);
}

QTEST_GUILESS_MAIN(TstGeoIP)
#include "tst_geoip.moc"
