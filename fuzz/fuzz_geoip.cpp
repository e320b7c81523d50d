// Arbitrary bytes as a country database: no input may crash the reader, make
// it read outside a buffer or index outside the country tables.
#include "geoip/GeoIP.h"
#include "platform/Errors.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Exposes the protected numeric lookup of TGeoIP so that it can be called with raw numbers; the
// constructors are inherited as they are.
class TFuzzReader : public TGeoIP
{
public:
    using TGeoIP::TGeoIP;
    using TGeoIP::_GetCountry;
};

const QString &DatabasePath()
{
    // Made once per process: every run overwrites the same file in one temporary directory, and
    // the directory is removed when the process ends.
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("GeoIP.dat"));
    return path;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckLookup(TGeoIPResult result, const TGeoIPCountry &record)
{
    // No result code above GEOIP_ERROR_IO is allowed. On success the record must hold a two-letter
    // code and a name. On any failure it must still hold the "XX"/"kept" values it came in with,
    // so a failing lookup never writes a partial record.
    Check(result <= GEOIP_ERROR_IO);
    if (result == GEOIP_SUCCESS)
        Check(record.CountryCode.size() == 2 && !record.CountryName.isEmpty());
    else
        Check(record.CountryCode == QLatin1String("XX") && record.CountryName == QLatin1String("kept"));
}

// For example, bytes 01 02 03 with at 1 and size 3 give 0x02030000.
quint32 Word(const uint8_t *data, size_t size, size_t at)
{
    quint32 value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | (at + i < size ? data[at + i] : 0);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        // The QFile is closed at the end of this block, so the bytes are on disk before the reader
        // opens the path.
        QFile file(DatabasePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        if (size > 0 && file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }

    TFuzzReader reader(DatabasePath());

    const TGeoIPCountry kept{QStringLiteral("XX"), QStringLiteral("kept")};
    // The first and last four input bytes give addresses that follow the data; the fixed numbers
    // probe the edges and middle of the IPv4 range.
    const quint32 numbers[] = {Word(data, size, 0), Word(data, size, size >= 4 ? size - 4 : 0),
                               0x08080808, 0x80000000, 0x7FFFFFFF, 1, 0xFFFFFFFE};
    for (quint32 number : numbers) {
        TGeoIPCountry record = kept;
        CheckLookup(reader._GetCountry(number, record), record);
    }

    // The first bytes, up to a zero byte, as address text.
    const size_t textSize = strnlen(reinterpret_cast<const char *>(data), size < 24 ? size : 24);
    // The bytes are read as Latin-1, so every byte becomes one character; the text is cut at the
    // first zero byte and at 24 bytes.
    const QString texts[] = {QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(textSize)),
                             QStringLiteral("1.2.3.4"), QStringLiteral("255.255.255.255")};
    for (const QString &text : texts) {
        TGeoIPCountry record = kept;
        CheckLookup(reader.GetCountry(text, record), record);
    }
    return 0;
}
