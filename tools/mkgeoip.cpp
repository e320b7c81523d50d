// Converts files of country ranges into GeoIP legacy country databases, of
// three kinds (see Usage below for the input and the command line):
//
//   - GeoIP.dat, the window's: IPv4, edition 1, leaves naming the countries of
//     core/geoip/CountryTables.h (247 entries);
//   - GeoIPCountry.dat: IPv4, edition 1, leaves in the 256-entry country index
//     of the legacy C library (core/geoip/LegacyCountryTables.h), so that
//     other GeoIP tools read it too;
//   - GeoIPv6Country.dat: IPv6, edition 12, the same 256-entry index; IPv4
//     ranges, when given, go under ::ffff:0:0/96, so that an IPv4-mapped
//     address gets the country of its IPv4 address.
//
// Each file is a GeoIP legacy country file as core/geoip/TreeWriter.h writes
// it (the tree, three zero bytes, a line of database information: source,
// data date, licence; FF FF FF and the edition byte), leaves naming country k
// of the file's table, 0 being no country. Same input, same bytes.

#include "core/WriteWhole.h"
#include "core/geoip/CountryIndex.h"
#include "core/geoip/CountryTables.h"
#include "core/geoip/TreeWriter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: varnoth_mkgeoip [--index legacy] RANGES OUTPUT\n"
    "       varnoth_mkgeoip --v6 [--mapped RANGES] RANGES6 OUTPUT\n"
    "\n"
    "Writes the IPv4 country database OUTPUT from the range file RANGES: without\n"
    "--index the window's GeoIP.dat, with its own 247-entry country table; with\n"
    "--index legacy GeoIPCountry.dat, with the 256-entry country index of the\n"
    "legacy GeoIP C library, which other GeoIP tools read too (geoiplookup -f).\n"
    "With --v6, writes the IPv6 country database OUTPUT (GeoIPv6Country.dat, the\n"
    "256-entry index, for geoiplookup6 -f) from the range file RANGES6, and with\n"
    "--mapped also the IPv4 ranges of RANGES, as IPv4-mapped addresses\n"
    "(::ffff:1.2.3.4).\n"
    "\n"
    "RANGES holds one range a line, \"low,high,CC\": the range's first and last\n"
    "IPv4 address as decimal numbers and its two-letter country code. RANGES6\n"
    "holds \"first,last,CC\" lines with IPv6 addresses in text form (2001:db8::).\n"
    "Lines that start with # and blank lines are skipped; the comments' Vendor,\n"
    "Generated and License lines go into the database information (of the first\n"
    "file that has them).\n"
    "\n"
    "Ranges may come in any order, but they must not overlap: an address in two\n"
    "ranges has no single country, so such a file is refused.\n"
    "Codes that the country table lacks go to the table's entry for the same\n"
    "territory (window: RS, ME, XK, CS: YU; CW, SX, BQ: AN; ...; legacy: UK: GB;\n"
    "XK: RS; TP: TL; ...). ?? and any other code, and every address in no range,\n"
    "get no country; the ranges of each such code are counted on the output.\n"
    "\n"
    "On any error OUTPUT is left as it was and the exit code is 1 (2 for a wrong\n"
    "command line).\n";

using TAddress = varnoth::geoip::WideAddress;
using varnoth::geoip::CountryIndex;
using varnoth::geoip::LegacyIndex;
using varnoth::geoip::WindowIndex;

// The legacy C library looks for the zero bytes before the database
// information only within the last 100 bytes, the edition's 4 included.
constexpr int MaxInfoSize = int(varnoth::geoip::MaxCountryInfo);
// Where IPv4-mapped addresses begin: ::ffff:0.0.0.0.
constexpr TAddress MappedBegin = TAddress(0xFFFF) << 32;

struct TRange
{
    TAddress Low;
    TAddress High;
    int Index;
    int Line;
    int File; // which input, in the order they were read
};

struct TCount
{
    int Index = 0;
    qint64 Ranges = 0;
    TAddress Spans = 0; // sum of high - low; the addresses are this plus Ranges
};

class TError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string Where(const QString &fileName, int line)
{
    return QFile::encodeName(fileName).toStdString() + ":" + std::to_string(line) + ": ";
}

std::string Decimal(TAddress value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// a + b in decimal, for counts of IPv6 addresses that may reach 2^128.
std::string DecimalSum(TAddress a, TAddress b)
{
    const TAddress sum = a + b;
    if (sum >= a)
        return Decimal(sum);
    std::string high = "340282366920938463463374607431768211456", low = Decimal(sum); // 2^128 + sum
    low.insert(low.begin(), high.size() - low.size(), '0');
    int carry = 0;
    for (size_t i = high.size(); i-- > 0;) {
        const int digit = (high[i] - '0') + (low[i] - '0') + carry;
        high[i] = char('0' + digit % 10);
        carry = digit / 10;
    }
    return high; // 2^128 + sum < 10^39, so no carry is left
}

bool ParseNumber(const QByteArray &text, TAddress &address)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    quint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint64(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    address = value;
    return true;
}

bool ParseIPv6(const QByteArray &text, TAddress &address)
{
    unsigned char bytes[16];
    if (text.size() > 45 || inet_pton(AF_INET6, text.constData(), bytes) != 1)
        return false;
    address = 0;
    for (unsigned char byte : bytes)
        address = address << 8 | byte;
    return true;
}

bool IsCode(const QByteArray &text)
{
    return text.size() == 2 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '?';
    });
}

// Printable ASCII only, so the text can never hold the FF FF FF marker nor
// the zero bytes that the database information starts after.
QByteArray Printable(const QByteArray &text)
{
    QByteArray clean;
    for (char c : text)
        clean.append(c >= 0x20 && c < 0x7F ? c : '?');
    return clean;
}

class TConverter
{
public:
    TConverter(int bits, char edition, const CountryIndex &table) : FBits(bits), FEdition(edition), FTable(table) {}

    // Adds the ranges of a file: IPv4 as decimal numbers (bits 32) or IPv6 in
    // text form (bits 128), each moved up by `offset`.
    void Read(const QString &fileName, int bits, TAddress offset = 0);
    // Sorts the ranges read; throws on overlaps.
    void Check();
    QByteArray Database();
    void Report(std::FILE *out) const;

private:
    QByteArray Info() const;

    const int FBits;
    const char FEdition;
    const CountryIndex &FTable;

    std::vector<TRange> FRanges;
    std::vector<QString> FFileNames;
    std::map<QByteArray, QByteArray> FHeader; // Vendor, Generated, License
    std::map<QByteArray, TCount> FUnmapped;
    std::map<QByteArray, TCount> FOlder;
    QByteArray FSourceName;

    quint32 FNodes = 0;
};

void TConverter::Read(const QString &fileName, int bits, TAddress offset)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError("cannot read " + QFile::encodeName(fileName).toStdString() + ": "
                     + file.errorString().toStdString());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TError("cannot read " + QFile::encodeName(fileName).toStdString() + ": "
                     + file.errorString().toStdString());
    const int fileNumber = int(FFileNames.size());
    FFileNames.push_back(fileName);
    if (FSourceName.isEmpty())
        FSourceName = Printable(QFile::encodeName(QFileInfo(fileName).fileName()));

    const std::map<std::string, int> indexes = varnoth::geoip::CountryIndexes(FTable);
    const auto parse = bits == 32 ? ParseNumber : ParseIPv6;
    const char *const expected = bits == 32
        ? "expected low,high,CC (two addresses from 0 to 4294967295 and a two-letter code), found \""
        : "expected first,last,CC (two IPv6 addresses and a two-letter code), found \"";
    const size_t before = FRanges.size();
    FRanges.reserve(before + size_t(text.count('\n')) + 1);
    int lineNumber = 0;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const QByteArray line = text.mid(start, end - start).trimmed();
        start = end + 1;
        ++lineNumber;

        if (line.isEmpty())
            continue;
        if (line.startsWith('#')) {
            for (const char *key : {"Vendor", "Generated", "License"}) {
                const QByteArray prefix = QByteArray(key) + ':';
                const QByteArray body = line.mid(1).trimmed();
                if (body.startsWith(prefix) && !FHeader.count(key))
                    FHeader[key] = Printable(body.mid(prefix.size()).trimmed());
            }
            continue;
        }

        const QList<QByteArray> fields = line.split(',');
        TRange range{0, 0, 0, lineNumber, fileNumber};
        if (fields.size() != 3 || !parse(fields[0].trimmed(), range.Low) || !parse(fields[1].trimmed(), range.High)
            || !IsCode(fields[2].trimmed()))
            throw TError(Where(fileName, lineNumber) + expected + Printable(line.left(80)).toStdString() + "\"");
        if (range.Low > range.High)
            throw TError(Where(fileName, lineNumber) + "the range ends before it begins");
        range.Low += offset;
        range.High += offset;

        const QByteArray code = fields[2].trimmed().toUpper();
        const auto found = indexes.find(code.toStdString());
        range.Index = found == indexes.end() ? 0 : found->second;
        const bool older = found != indexes.end() && code != FTable.Codes[found->second];
        if (range.Index == 0 || older) {
            TCount &count = (range.Index == 0 ? FUnmapped : FOlder)[code];
            count.Index = range.Index;
            ++count.Ranges;
            count.Spans += range.High - range.Low;
        }
        FRanges.push_back(range);
    }
    if (FRanges.size() == before)
        throw TError(QFile::encodeName(fileName).toStdString() + ": holds no ranges");
}

// Overlapping ranges are refused rather than one of them chosen: an address
// in two ranges has no single country, and the data we convert never has
// them, so one is a fault in the file.
void TConverter::Check()
{
    const auto readBefore = [](const TRange &a, const TRange &b) {
        return a.File != b.File ? a.File < b.File : a.Line < b.Line;
    };
    std::sort(FRanges.begin(), FRanges.end(), [&readBefore](const TRange &a, const TRange &b) {
        return a.Low != b.Low ? a.Low < b.Low : readBefore(a, b);
    });
    for (size_t i = 1; i < FRanges.size(); ++i) {
        const TRange &before = FRanges[i - 1];
        const TRange &range = FRanges[i];
        if (range.Low <= before.High) {
            const TRange &later = readBefore(before, range) ? range : before;
            const TRange &earlier = readBefore(before, range) ? before : range;
            std::string other = "the range of line " + std::to_string(earlier.Line);
            if (earlier.File != later.File)
                other += " of " + QFile::encodeName(FFileNames[earlier.File]).toStdString();
            throw TError(Where(FFileNames[later.File], later.Line) + "the range overlaps " + other);
        }
    }
}

// Where the data came from, its date and licence: as much as fits, the date
// before the licence. The window's file says first that its numbering is the
// window's, which readers of the legacy index refuse: it has their edition.
QByteArray TConverter::Info() const
{
    const QByteArray mark = &FTable == &WindowIndex ? QByteArray(varnoth::WindowTableMark) + ", " : QByteArray();
    const int room = MaxInfoSize - int(mark.size());
    const auto piece = [this](const char *key) {
        return FHeader.count(key) ? QByteArray(key) + ": " + FHeader.at(key) : QByteArray();
    };
    QByteArray source = piece("Vendor");
    if (source.isEmpty())
        source = "Source: " + FSourceName;
    const QByteArray date = piece("Generated").left(room);
    const QByteArray licence = piece("License");

    QByteArray info = source.left(std::max(0, room - (date.isEmpty() ? 0 : int(date.size()) + 2)));
    if (!date.isEmpty())
        info += (info.isEmpty() ? "" : ", ") + date;
    if (!licence.isEmpty() && info.size() + 2 + licence.size() <= room)
        info += ", " + licence;
    return mark + info;
}

QByteArray TConverter::Database()
{
    std::vector<varnoth::geoip::ValueRange> ranges;
    ranges.reserve(FRanges.size());
    for (const TRange &range : FRanges)
        ranges.push_back({range.Low, range.High, uint32_t(range.Index)});
    const QByteArray info = Info();
    const std::string bytes =
        varnoth::geoip::CountryFile(FBits, FEdition, varnoth::geoip::StretchesOf(ranges, FBits),
                                    std::string_view(info.constData(), size_t(info.size())), &FNodes);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void TConverter::Report(std::FILE *out) const
{
    std::fprintf(out, "varnoth_mkgeoip: %zu ranges, %u nodes", FRanges.size(), unsigned(FNodes));
    if (FHeader.count("Generated"))
        std::fprintf(out, ", data generated %s", FHeader.at("Generated").constData());
    std::fprintf(out, "\n");
    for (const auto &[code, count] : FUnmapped)
        std::fprintf(out, "varnoth_mkgeoip: no country for %s: %lld ranges, %s addresses\n", code.constData(),
                     count.Ranges, DecimalSum(count.Spans, TAddress(count.Ranges)).c_str());
    for (const auto &[code, count] : FOlder)
        std::fprintf(out, "varnoth_mkgeoip: %s as %s: %lld ranges, %s addresses\n", code.constData(),
                     FTable.Codes[count.Index], count.Ranges, DecimalSum(count.Spans, TAddress(count.Ranges)).c_str());
}

void Save(const QByteArray &bytes, const QString &fileName)
{
    std::string error;
    if (!varnoth::WriteWhole(QFile::encodeName(fileName).toStdString(),
                             std::string_view(bytes.constData(), size_t(bytes.size())), error))
        throw TError(error);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    bool legacy = false, v6 = false, withMapped = false;
    QString mapped;
    std::vector<QString> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--index" && i + 1 < argc && std::string(argv[i + 1]) == "legacy") {
            legacy = true;
            ++i;
        } else if (argument == "--v6") {
            v6 = true;
        } else if (argument == "--mapped" && i + 1 < argc && !withMapped) {
            withMapped = true;
            mapped = QFile::decodeName(argv[++i]);
        } else if (argument.starts_with("-") && argument != "-") {
            files.clear();
            break;
        } else {
            files.push_back(QFile::decodeName(argv[i]));
        }
    }
    if (files.size() != 2 || (withMapped && !v6)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString &input = files[0];
    const QString &output = files[1];
    try {
        // The whole input is checked before anything is written.
        TConverter converter(v6 ? 128 : 32, v6 ? varnoth::geoip::CountryV6EditionByte : varnoth::geoip::CountryEditionByte,
                             v6 || legacy ? LegacyIndex : WindowIndex);
        converter.Read(input, v6 ? 128 : 32);
        if (withMapped)
            converter.Read(mapped, 32, MappedBegin);
        converter.Check();
        const QByteArray database = converter.Database();
        Save(database, output);
        converter.Report(stdout);
        std::printf("varnoth_mkgeoip: wrote %lld bytes to %s\n", qint64(database.size()),
                    QFile::encodeName(output).constData());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "varnoth_mkgeoip: %s\n", error.what());
        return 1;
    }
    return 0;
}
