#include "geoip/GeoIP.h"

#include "core/geoip/CountryTables.h"
#include "platform/Errors.h"
#include "platform/RegularFile.h"

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <unistd.h>

namespace {

enum : quint8 {
    EditionCountry = 1,
    EditionCityRev1 = 2,
    EditionRegionRev1 = 3,
    EditionIsp = 4,
    EditionOrg = 5,
    EditionCityRev0 = 6,
    EditionRegionRev0 = 7,
    EditionProxy = 8,
    EditionAsNum = 9,
};

// Newer files number their editions from 106 on for the same kinds.
constexpr quint8 EditionRenumbered = 106;
constexpr quint8 EditionOffset = 105;

constexpr quint32 RegionRev0Begin = 16700000;
constexpr quint32 RegionRev1Begin = 16000000;

// The trailer's marker begins 3 to 22 bytes before the end of the file; the
// edition byte and the segment value follow it, so the last 22 bytes hold all.
constexpr int MarkerSize = 3;
constexpr int MarkerSearchSteps = 20;
constexpr int SegmentSize = 3;
constexpr int TailSize = MarkerSize + MarkerSearchSteps - 1;

// A lookup reads this much from a node on; with the converter's numbering the
// next nodes of the walk mostly lie within it.
constexpr int BlockSize = 1024;

TFileHandle OpenDatabase(const QString &fileName)
{
    qint64 size = 0;
    const int fd = OpenRegularFile(fileName, &size);
    if (fd < 0)
        throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    return TFileHandle(fd, size);
}

quint32 LittleEndian(const quint8 *bytes, int count)
{
    quint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

TFileHandle::~TFileHandle()
{
    if (FFd >= 0)
        ::close(FFd);
}

// FStream is a member of its own, so the file is closed even if the rest of
// the construction throws.
TGeoIP::TGeoIP(const QString &fileName)
    : FStream(OpenDatabase(fileName))
{
    InitDBFile();
}

TGeoIP::~TGeoIP() = default;

// One positioned read: no lookup depends on a file position left by another.
// Returns the number of bytes read, 0 on an error.
int TGeoIP::ReadAt(qint64 offset, quint8 *buffer, int count) const
{
    if (offset < 0 || count <= 0)
        return 0;
    ssize_t got;
    do
        got = ::pread(FStream.Get(), buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : int(got);
}

void TGeoIP::InitDBFile()
{
    // Without a trailer the file is a country database.
    FDatabaseType = EditionCountry;
    FRecordLength = 3;
    FDatabaseSegments = {CountryBegin};

    // The last bytes in one read; `tailBytes` hands out the bytes at an offset of
    // the file when that read got them all.
    const qint64 size = FStream.Size();
    const qint64 tailStart = std::max<qint64>(0, size - TailSize);
    quint8 tail[TailSize];
    const int tailRead = ReadAt(tailStart, tail, int(size - tailStart));
    const auto tailBytes = [&](qint64 offset, int count) -> const quint8 * {
        if (offset < tailStart || offset + count > tailStart + tailRead)
            return nullptr;
        return tail + (offset - tailStart);
    };

    // Three bytes at the end, then one byte earlier each time. Bytes that are
    // not there end the search: a truncated trailer counts as none.
    for (int step = 0; step < MarkerSearchSteps; ++step) {
        const qint64 at = size - MarkerSize - step;
        const quint8 *marker = tailBytes(at, MarkerSize);
        if (!marker)
            return;
        if (marker[0] != 0xFF || marker[1] != 0xFF || marker[2] != 0xFF)
            continue;

        const quint8 *editionByte = tailBytes(at + MarkerSize, 1);
        if (!editionByte)
            return;
        quint8 edition = *editionByte;
        if (edition >= EditionRenumbered)
            edition -= EditionOffset;

        std::vector<quint32> segments;
        int recordLength = 3;
        switch (edition) {
        case EditionCountry:
        case EditionProxy:
            segments = {CountryBegin};
            break;
        case EditionRegionRev0:
            segments = {RegionRev0Begin};
            break;
        case EditionRegionRev1:
            segments = {RegionRev1Begin};
            break;
        case EditionCityRev0:
        case EditionCityRev1:
        case EditionOrg:
        case EditionIsp:
        case EditionAsNum: {
            const quint8 *bytes = tailBytes(at + MarkerSize + 1, SegmentSize);
            if (!bytes)
                return;
            segments = {LittleEndian(bytes, SegmentSize)};
            if (edition == EditionOrg || edition == EditionIsp)
                recordLength = 4;
            break;
        }
        default: // an edition of no known kind has no segment value
            break;
        }
        FDatabaseType = edition;
        FRecordLength = recordLength;
        FDatabaseSegments = std::move(segments);
        return;
    }
}

std::optional<quint32> TGeoIP::SeekRecord(quint32 ipnum) const
{
    if (FDatabaseSegments.empty())
        return 0;
    const quint32 segment = FDatabaseSegments.front();
    const int length = FRecordLength == 4 ? 4 : 3;
    const int nodeSize = 2 * length;

    // The block read last: `blockRead` bytes of the file from `blockStart`.
    quint8 block[BlockSize];
    qint64 blockStart = 0;
    int blockRead = 0;

    quint32 number = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const qint64 offset = qint64(number) * nodeSize;
        if (offset < blockStart || offset + nodeSize > blockStart + blockRead) {
            blockStart = offset;
            blockRead = ReadAt(offset, block, BlockSize);
            if (blockRead < nodeSize)
                return std::nullopt;
        }
        const quint8 *node = block + (offset - blockStart);
        const quint8 *branch = (ipnum >> bit) & 1 ? node + length : node;
        const quint32 pointer = LittleEndian(branch, length);
        if (pointer >= segment)
            return pointer;
        number = pointer;
    }
    return 0;
}

quint32 TGeoIP::AddrToNum(const QString &address)
{
    const QByteArray text = address.toUtf8();
    const in_addr_t number = ::inet_addr(text.constData());
    if (number == INADDR_NONE)
        return 0;
    return ntohl(number);
}

TGeoIPResult TGeoIP::_GetCountry(quint32 ipnum, TGeoIPCountry &record) const
{
    if (FDatabaseType != EditionCountry && FDatabaseType != EditionProxy)
        return GEOIP_ERROR_DBTYPE;

    // A node that cannot be read whole (a damaged or truncated file) ends the
    // lookup; the record is left as it was.
    const std::optional<quint32> leaf = SeekRecord(ipnum);
    if (!leaf)
        return GEOIP_ERROR_IO;

    // A walk that ends without a leaf and a leaf past the end of the tables
    // name no country; neither may index the tables.
    if (*leaf < CountryBegin)
        return GEOIP_NODATA;
    const quint32 index = *leaf - CountryBegin;
    if (index == 0 || index >= quint32(varnoth::CountryCount))
        return GEOIP_NODATA;

    record.CountryCode = QString::fromLatin1(varnoth::CountryCodes[index]);
    record.CountryName = QString::fromLatin1(varnoth::CountryNames[index]);
    return GEOIP_SUCCESS;
}

TGeoIPResult TGeoIP::GetCountry(const QString &address, TGeoIPCountry &record)
{
    const quint32 ipnum = AddrToNum(address);
    if (ipnum == 0)
        return GEOIP_ERROR_IPADDR;
    return _GetCountry(ipnum, record);
}
