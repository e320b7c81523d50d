// Country lookups on the real database: one lookup on an open reader, and the
// reader work of one offline locate (open, detect the edition, look up, close),
// side by side with the earlier reader that read every tree node and every
// trailer byte on its own, kept here as the baseline, and with the legacy C
// library's open, lookup and close where libGeoIP is there.
//
// Before timing, the program checks that both readers give the same answers on
// many random addresses, on the real database and on damaged copies of it
// (--no-check, as the last argument, skips that).
#include "core/geoip/CountryTables.h"
#include "geoip/GeoIP.h"
#include "platform/Errors.h"

#include <benchmark/benchmark.h>
#ifdef VARNOTH_LEGACY_GEOIP
#include <GeoIP.h>
#endif

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString Database = QStringLiteral(GEOIP_REAL_DB);

QString Dotted(quint32 n)
{
    return QStringLiteral("%1.%2.%3.%4").arg(n >> 24).arg((n >> 16) & 0xFF).arg((n >> 8) & 0xFF).arg(n & 0xFF);
}

std::vector<QString> RandomAddresses(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<quint32> number(1, 0xFFFFFFFE);
    std::vector<QString> list;
    for (int i = 0; i < count; ++i)
        list.push_back(Dotted(number(random)));
    return list;
}

const std::vector<QString> &Addresses()
{
    static const std::vector<QString> addresses = RandomAddresses(4096, 20240704);
    return addresses;
}

// The earlier reader: a second fstat for the size, three bytes a read while
// looking for the trailer, one read of one node at each step of the walk.
class TPerNodeReader
{
public:
    explicit TPerNodeReader(const QString &fileName)
    {
        const QByteArray name = QFile::encodeName(fileName);
        do
            FFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        while (FFd < 0 && errno == EINTR);
        struct stat info;
        if (FFd >= 0 && (::fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(FFd);
            FFd = -1;
        }
        if (FFd < 0)
            throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
        InitDBFile();
    }
    ~TPerNodeReader() { ::close(FFd); }
    TPerNodeReader(const TPerNodeReader &) = delete;
    TPerNodeReader &operator=(const TPerNodeReader &) = delete;

    TGeoIPResult GetCountry(const QString &address, TGeoIPCountry &record) const
    {
        const QByteArray text = address.toUtf8();
        const in_addr_t converted = ::inet_addr(text.constData());
        const quint32 ipnum = converted == INADDR_NONE ? 0 : ntohl(converted);
        if (ipnum == 0)
            return GEOIP_ERROR_IPADDR;
        if (FDatabaseType != 1 && FDatabaseType != 8)
            return GEOIP_ERROR_DBTYPE;
        const std::optional<quint32> leaf = SeekRecord(ipnum);
        if (!leaf)
            return GEOIP_ERROR_IO;
        if (*leaf < TGeoIP::CountryBegin)
            return GEOIP_NODATA;
        const quint32 index = *leaf - TGeoIP::CountryBegin;
        if (index == 0 || index >= quint32(varnoth::CountryCount))
            return GEOIP_NODATA;
        record.CountryCode = QString::fromLatin1(varnoth::CountryCodes[index]);
        record.CountryName = QString::fromLatin1(varnoth::CountryNames[index]);
        return GEOIP_SUCCESS;
    }

private:
    static quint32 LittleEndian(const quint8 *bytes, int count)
    {
        quint32 value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = (value << 8) | bytes[i];
        return value;
    }

    bool ReadAt(qint64 offset, quint8 *buffer, int count) const
    {
        if (offset < 0)
            return false;
        ssize_t got;
        do
            got = ::pread(FFd, buffer, size_t(count), off_t(offset));
        while (got < 0 && errno == EINTR);
        return got == count;
    }

    void InitDBFile()
    {
        struct stat info;
        const qint64 size = ::fstat(FFd, &info) == 0 ? qint64(info.st_size) : 0;
        for (int step = 0; step < 20; ++step) {
            const qint64 at = size - 3 - step;
            quint8 marker[3];
            if (!ReadAt(at, marker, 3))
                return;
            if (marker[0] != 0xFF || marker[1] != 0xFF || marker[2] != 0xFF)
                continue;
            quint8 edition;
            if (!ReadAt(at + 3, &edition, 1))
                return;
            if (edition >= 106)
                edition -= 105;
            std::vector<quint32> segments;
            int recordLength = 3;
            switch (edition) {
            case 1:
            case 8:
                segments = {TGeoIP::CountryBegin};
                break;
            case 7:
                segments = {16700000};
                break;
            case 3:
                segments = {16000000};
                break;
            case 6:
            case 2:
            case 5:
            case 4:
            case 9: {
                quint8 bytes[3];
                if (!ReadAt(at + 4, bytes, 3))
                    return;
                segments = {LittleEndian(bytes, 3)};
                if (edition == 5 || edition == 4)
                    recordLength = 4;
                break;
            }
            default:
                break;
            }
            FDatabaseType = edition;
            FRecordLength = recordLength;
            FDatabaseSegments = std::move(segments);
            return;
        }
    }

    std::optional<quint32> SeekRecord(quint32 ipnum) const
    {
        if (FDatabaseSegments.empty())
            return 0;
        const quint32 segment = FDatabaseSegments.front();
        const int length = FRecordLength == 4 ? 4 : 3;
        quint8 node[8];
        quint32 number = 0;
        for (int bit = 31; bit >= 0; --bit) {
            if (!ReadAt(qint64(number) * 2 * length, node, 2 * length))
                return std::nullopt;
            const quint8 *branch = (ipnum >> bit) & 1 ? node + length : node;
            const quint32 pointer = LittleEndian(branch, length);
            if (pointer >= segment)
                return pointer;
            number = pointer;
        }
        return 0;
    }

    int FFd = -1;
    quint8 FDatabaseType = 1;
    std::vector<quint32> FDatabaseSegments{TGeoIP::CountryBegin};
    qint32 FRecordLength = 3;
};

// Both readers on `file`; prints the first difference.
bool SameAnswers(const QString &file, const std::vector<QString> &addresses)
{
    TGeoIP reader(file);
    TPerNodeReader baseline(file);
    for (const QString &address : addresses) {
        const TGeoIPCountry start{QStringLiteral("XX"), QStringLiteral("kept")};
        TGeoIPCountry record = start, expected = start;
        const TGeoIPResult result = reader.GetCountry(address, record);
        const TGeoIPResult wanted = baseline.GetCountry(address, expected);
        if (result != wanted || record.CountryCode != expected.CountryCode) {
            std::fprintf(stderr, "%s, %s: %d %s, the per-node reader %d %s\n", qPrintable(file),
                         qPrintable(address), int(result), qPrintable(record.CountryCode), int(wanted),
                         qPrintable(expected.CountryCode));
            return false;
        }
    }
    return true;
}

// The real database, then copies cut at a few places (inside the tree, at a
// block's end, inside the trailer) and one with a byte of a node changed.
bool CheckAnswers()
{
    QFile file(Database);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(Database));
        return false;
    }
    const QByteArray bytes = file.readAll();
    const std::vector<QString> many = RandomAddresses(200000, 7);
    if (!SameAnswers(Database, many) || !SameAnswers(Database, Addresses()))
        return false;

    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("GeoIP.dat"));
    const std::vector<QString> some = RandomAddresses(5000, 11);
    const qsizetype size = bytes.size();
    QList<QByteArray> damaged;
    for (qsizetype cut : {qsizetype(5), qsizetype(1023), qsizetype(1025), qsizetype(6 * 4000 + 2), size / 3,
                          size / 2 + 1, size - 2, size - 5, size - 30})
        damaged.append(bytes.left(cut));
    QByteArray changed = bytes;
    changed[6 * 1000 + 2] = char(0x7F); // a node now points far past the tree
    damaged.append(changed);
    for (const QByteArray &data : damaged) {
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size())
            return false;
        out.close();
        if (!SameAnswers(copy, some))
            return false;
    }
    std::fprintf(stderr, "Same answers as the per-node reader: %zu addresses on the database, %zu on each of "
                 "%lld damaged copies\n", many.size() + Addresses().size(), some.size(),
                 qint64(damaged.size()));
    return true;
}

void BM_Lookup(benchmark::State &state)
{
    const std::vector<QString> &addresses = Addresses();
    TGeoIP reader(Database);
    size_t i = 0;
    for (auto _ : state) {
        TGeoIPCountry record;
        benchmark::DoNotOptimize(reader.GetCountry(addresses[i++ % addresses.size()], record));
    }
}
BENCHMARK(BM_Lookup);

// One offline locate as the program makes it.
void BM_Locate(benchmark::State &state)
{
    const std::vector<QString> &addresses = Addresses();
    size_t i = 0;
    for (auto _ : state) {
        TGeoIP reader(Database);
        TGeoIPCountry record;
        benchmark::DoNotOptimize(reader.GetCountry(addresses[i++ % addresses.size()], record));
    }
}
BENCHMARK(BM_Locate);

// The same locate with the earlier reader.
void BM_LocatePerNode(benchmark::State &state)
{
    const std::vector<QString> &addresses = Addresses();
    size_t i = 0;
    for (auto _ : state) {
        TPerNodeReader reader(Database);
        TGeoIPCountry record;
        benchmark::DoNotOptimize(reader.GetCountry(addresses[i++ % addresses.size()], record));
    }
}
BENCHMARK(BM_LocatePerNode);

#ifdef VARNOTH_LEGACY_GEOIP
// The same locate with the legacy C library, reading the file as it goes
// (GEOIP_STANDARD), as the window does.
void BM_LocateLegacyLibrary(benchmark::State &state)
{
    const std::vector<QString> &addresses = Addresses();
    const QByteArray file = QFile::encodeName(Database);
    size_t i = 0;
    for (auto _ : state) {
        GeoIP *geoip = GeoIP_open(file.constData(), GEOIP_STANDARD | GEOIP_SILENCE);
        if (!geoip) {
            state.SkipWithError("libGeoIP cannot open the database");
            break;
        }
        benchmark::DoNotOptimize(GeoIP_id_by_addr(geoip, addresses[i++ % addresses.size()].toLatin1().constData()));
        GeoIP_delete(geoip);
    }
}
BENCHMARK(BM_LocateLegacyLibrary);
#endif

} // namespace

// --no-check skips the comparison, for a run that counts system calls.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const bool check = !(argc > 1 && std::strcmp(argv[argc - 1], "--no-check") == 0);
    if (!check)
        --argc;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (check && !CheckAnswers())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
