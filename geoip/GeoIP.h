#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

enum TGeoIPResult : quint8 {
    GEOIP_SUCCESS,
    GEOIP_NODATA,
    GEOIP_ERROR_IPADDR,
    GEOIP_ERROR_DBTYPE,
    GEOIP_ERROR_IO,
};

struct TGeoIPCountry
{
    QString CountryCode;
    QString CountryName;
};

// A read-only file descriptor, closed with its owner, and the file's size
// when it was opened.
class TFileHandle
{
public:
    TFileHandle(int fd, qint64 size) noexcept : FFd(fd), FSize(size) {}
    ~TFileHandle();
    TFileHandle(const TFileHandle &) = delete;
    TFileHandle &operator=(const TFileHandle &) = delete;

    int Get() const noexcept { return FFd; }
    qint64 Size() const noexcept { return FSize; }

private:
    int FFd;
    qint64 FSize;
};

// Country lookup in a GeoIP legacy database, the window's face of the shared
// reader (core/geoip/Reader.h). Works on the open file: the edition comes from
// one read of the file's last bytes, and a lookup reads a small block from a
// node and walks on inside it while it can. Nothing is loaded or kept between
// lookups, so readers are cheap to create and lookups do not depend on one
// another.
class TGeoIP
{
public:
    // Throws EFOpenError "Cannot open file <fileName>" when the file cannot be opened.
    explicit TGeoIP(const QString &fileName);
    virtual ~TGeoIP();
    TGeoIP(const TGeoIP &) = delete;
    TGeoIP &operator=(const TGeoIP &) = delete;

    TGeoIPResult GetCountry(const QString &address, TGeoIPCountry &record);

    // Leaf value of the first country entry; leaf minus this is the country index.
    static constexpr quint32 CountryBegin = 16776960;

protected:
    void InitDBFile();
    // The leaf for an address number, 0 when the walk ends without a leaf,
    // nothing when a node cannot be read whole.
    std::optional<quint32> SeekRecord(quint32 ipnum) const;
    static quint32 AddrToNum(const QString &address);
    TGeoIPResult _GetCountry(quint32 ipnum, TGeoIPCountry &record) const;

    TFileHandle FStream;
    quint8 FDatabaseType = 1;
    std::vector<quint32> FDatabaseSegments;
    qint32 FRecordLength = 3;
};
