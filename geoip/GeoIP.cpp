#include "geoip/GeoIP.h"

#include "core/geoip/CountryTables.h"
#include "core/geoip/Reader.h"
#include "platform/Errors.h"
#include "platform/RegularFile.h"

#include <arpa/inet.h>
#include <unistd.h>

namespace {

using namespace varnoth::geoip;

TFileHandle OpenDatabase(const QString &fileName)
{
    qint64 size = 0;
    const int fd = OpenRegularFile(fileName, &size);
    if (fd < 0)
        throw EFOpenError(QStringLiteral("Cannot open file ") + fileName);
    return TFileHandle(fd, size);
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

// Each operation reads the file afresh, a block at a time: no lookup depends
// on what another one read.
void TGeoIP::InitDBFile()
{
    const Structure structure = ReadStructure(BlockReads(FStream.Get(), quint64(FStream.Size())));
    FDatabaseType = quint8(structure.Edition);
    FRecordLength = structure.RecordLength;
    FDatabaseSegments.clear();
    if (structure.Segment)
        FDatabaseSegments.push_back(*structure.Segment);
}

std::optional<quint32> TGeoIP::SeekRecord(quint32 ipnum) const
{
    Structure structure;
    structure.Edition = FDatabaseType;
    structure.Segment.reset();
    if (!FDatabaseSegments.empty())
        structure.Segment = FDatabaseSegments.front();
    structure.RecordLength = FRecordLength == 4 ? 4 : 3;
    return varnoth::geoip::SeekRecord(BlockReads(FStream.Get(), quint64(FStream.Size())), structure, ipnum);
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
