#pragma once

// A data folder for the main window: a tiny country database and flag table.

#include "TestSupport.h"

#include <QtEndian>

namespace Fixture {

constexpr quint32 CountryBase = 16776960;
constexpr int Germany = 56;
constexpr int UnitedStates = 225;
constexpr int AnonymousProxy = 244;

// Nodes of a country database with L = 3; each pair is (0 branch, 1 branch).
inline QByteArray Tree(const QList<std::pair<quint32, quint32>> &nodes)
{
    QByteArray bytes;
    for (const auto &[zero, one] : nodes) {
        for (quint32 pointer : {zero, one}) {
            bytes.append(char(pointer & 0xFF));
            bytes.append(char((pointer >> 8) & 0xFF));
            bytes.append(char((pointer >> 16) & 0xFF));
        }
    }
    return bytes;
}

// 0.x-63.x: no country; 64.x-95.x: DE; 96.x-127.x: A1; 128.x-255.x: US.
inline QByteArray CountryDatabase()
{
    return Tree({
        {1, CountryBase + UnitedStates},
        {CountryBase, 2},
        {CountryBase + Germany, CountryBase + AnonymousProxy},
    });
}

inline QByteArray FlagRecord(const char (&code)[5], qint32 image)
{
    QByteArray record(code, 4);
    char index[4];
    qToLittleEndian(image, index);
    record.append(index, 4);
    return record;
}

// DE is stored in small letters first and in capitals second; A1 has none.
inline QByteArray FlagTable()
{
    return FlagRecord("de\0\0", 5) + FlagRecord("DE\0\0", 7) + FlagRecord("US\0\0", 9);
}

inline void WriteDataFolder(const QString &dir)
{
    TestSupport::WriteAll(dir + QStringLiteral("/GeoIP.dat"), CountryDatabase());
    TestSupport::WriteAll(dir + QStringLiteral("/flags.dat"), FlagTable());
}

} // namespace Fixture
