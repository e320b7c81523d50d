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
// Each file is:
//
//   - a binary tree over the 32 or 128 address bits, most significant bit
//     first. A node is two 3-byte little-endian pointers, the branch for a 0
//     bit, then the branch for a 1 bit. A pointer below 16776960 is the number
//     of the next node (node n starts at byte 6n); 16776960 + k is a leaf
//     naming country k of the file's table, 0 being no country.
//   - three zero bytes and a line of database information (source, data date,
//     licence). The legacy C library finds the information by looking for the
//     zero bytes backwards from the end, within the last 100 bytes only.
//   - FF FF FF and the edition byte at the very end.
//
// The nodes lie in pieces that each fit the 1 KB block the window's reader
// fetches: a piece holds the PieceSize nodes nearest to its root (breadth
// first, so at least its first 7 levels), numbered depth-first inside with a
// node's 0-branch child right after it. A lookup thus reads one block for every
// 7 or more levels of its walk instead of one for nearly every 1 branch that a
// plain depth-first numbering would jump over. Every node comes after its
// parent. A subtree whose addresses all get one country is a single leaf. Same
// input, same bytes.

#include "core/geoip/CountryTables.h"
#include "core/geoip/LegacyCountryTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <deque>
#include <map>
#include <span>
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

using TAddress = unsigned __int128;

constexpr quint32 CountryBegin = 16776960;
constexpr int PointerSize = 3;
constexpr char StructureMarker[] = {char(0xFF), char(0xFF), char(0xFF)};
constexpr char CountryEdition = 1;
constexpr char CountryV6Edition = 12;
// The legacy C library looks for the zero bytes before the database
// information only within the last 100 bytes, the edition's 4 included.
constexpr int InfoSearch = 100;
constexpr int MaxInfoSize = InfoSearch - 3 - int(sizeof StructureMarker) - 1;
constexpr size_t PieceSize = 1024 / (2 * PointerSize);
// Where IPv4-mapped addresses begin: ::ffff:0.0.0.0.
constexpr TAddress MappedBegin = TAddress(0xFFFF) << 32;

// Codes younger than the window's table, each with the table's code for the
// territory it belonged to then.
const char *const WindowOthers[][2] = {
    {"RS", "YU"}, {"ME", "YU"}, {"XK", "YU"}, {"CS", "YU"},
    {"CW", "AN"}, {"SX", "AN"}, {"BQ", "AN"},
    {"TL", "TP"},
    {"JE", "GB"}, {"GG", "GB"}, {"IM", "GB"}, {"UK", "GB"},
    {"AX", "FI"},
    {"BL", "GP"}, {"MF", "GP"},
    {"SS", "SD"},
};

// Codes the legacy index lacks that name one of its countries: another name
// for it, its former code, or a territory it held when the index was made.
// Codes of countries since split (AN, CS, YU) would have to pick one of the
// successors, so they get no country.
const char *const LegacyOthers[][2] = {
    {"UK", "GB"},
    {"XK", "RS"},
    {"TP", "TL"},
    {"ZR", "CD"},
    {"FX", "FR"},
};

// A numbering of countries: leaf minus CountryBegin to code.
struct TIndex
{
    std::span<const char *const> Codes;
    std::span<const char *const[2]> Others;
};

const TIndex WindowIndex{varnoth::CountryCodes, WindowOthers};
const TIndex LegacyIndex{varnoth::LegacyCountryCodes, LegacyOthers};

struct TRange
{
    TAddress Low;
    TAddress High;
    int Index;
    int Line;
    int File; // which input, in the order they were read
};

// A stretch of the address space with one country, up to and including Last.
struct TSegment
{
    TAddress Last;
    int Index;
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

// Code to country index, for the table's codes and the others it takes.
std::map<QByteArray, int> CountryIndexes(const TIndex &table)
{
    std::map<QByteArray, int> indexes;
    for (int i = 1; i < int(table.Codes.size()); ++i) // 0 is the no-country entry, not a code
        indexes.emplace(table.Codes[i], i); // the first of a code that comes twice
    for (const auto &[code, older] : table.Others) {
        const auto found = indexes.find(older);
        if (found == indexes.end())
            throw TError(std::string("the country table has no ") + older);
        indexes.emplace(code, found->second);
    }
    return indexes;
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
    TConverter(int bits, char edition, const TIndex &table) : FBits(bits), FEdition(edition), FTable(table) {}

    // Adds the ranges of a file: IPv4 as decimal numbers (bits 32) or IPv6 in
    // text form (bits 128), each moved up by `offset`.
    void Read(const QString &fileName, int bits, TAddress offset = 0);
    // Sorts the ranges read; throws on overlaps.
    void Check();
    QByteArray Database();
    void Report(std::FILE *out) const;

private:
    std::vector<TSegment> Segments() const;
    quint32 Subtree(TAddress low, int bits);
    quint32 Node(TAddress low, int bits);
    std::vector<quint32> Layout() const;
    QByteArray Info() const;

    const int FBits;
    const char FEdition;
    const TIndex &FTable;

    std::vector<TRange> FRanges;
    std::vector<QString> FFileNames;
    std::map<QByteArray, QByteArray> FHeader; // Vendor, Generated, License
    std::map<QByteArray, TCount> FUnmapped;
    std::map<QByteArray, TCount> FOlder;
    QByteArray FSourceName;

    std::vector<TSegment> FSegments;
    size_t FCursor = 0;
    std::vector<std::pair<quint32, quint32>> FNodes;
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

    const std::map<QByteArray, int> indexes = CountryIndexes(FTable);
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
        const auto found = indexes.find(code);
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

// The whole address space cut where the country changes; gaps between the
// ranges have no country.
std::vector<TSegment> TConverter::Segments() const
{
    std::vector<TSegment> segments;
    const auto add = [&segments](TAddress last, int index) {
        if (!segments.empty() && segments.back().Index == index)
            segments.back().Last = last;
        else
            segments.push_back({last, index});
    };
    const TAddress top = FBits == 128 ? ~TAddress(0) : TAddress(0xFFFFFFFFu);
    TAddress next = 0; // first address not yet covered
    bool full = false;
    for (const TRange &range : FRanges) {
        if (range.Low > next)
            add(range.Low - 1, 0);
        add(range.High, range.Index);
        full = range.High == top;
        next = range.High + 1; // wraps to 0 after the top, which `full` tells
    }
    if (!full)
        add(top, 0);
    return segments;
}

// The pointer for the 2^bits addresses from `low` (bits < 128): a leaf when
// they all have one country, else a new node. Called in address order, so the
// segment of `low` is found by moving forward only.
quint32 TConverter::Subtree(TAddress low, int bits)
{
    while (FSegments[FCursor].Last < low)
        ++FCursor;
    const TAddress high = low + ((TAddress(1) << bits) - 1);
    if (FSegments[FCursor].Last >= high)
        return CountryBegin + quint32(FSegments[FCursor].Index);
    return Node(low, bits);
}

quint32 TConverter::Node(TAddress low, int bits)
{
    const size_t number = FNodes.size();
    if (number >= CountryBegin) // a node number must stay below the first leaf
        throw TError("too many nodes for 3-byte pointers");
    FNodes.emplace_back();
    const quint32 zero = Subtree(low, bits - 1);
    const quint32 one = Subtree(low + (TAddress(1) << (bits - 1)), bits - 1);
    FNodes[number] = {zero, one};
    return quint32(number);
}

// The place in the file of each node of FNodes (see the top of the file).
std::vector<quint32> TConverter::Layout() const
{
    constexpr quint32 None = 0xFFFFFFFF;
    std::vector<quint32> place(FNodes.size(), None);
    std::vector<quint32> piece(FNodes.size(), None); // the piece a node was put in
    std::deque<quint32> roots{0};
    std::vector<quint32> members, stack;
    quint32 next = 0;
    for (quint32 id = 0; !roots.empty(); ++id) {
        const quint32 root = roots.front();
        roots.pop_front();
        members = {root};
        piece[root] = id;
        for (size_t i = 0; i < members.size(); ++i)
            for (quint32 child : {FNodes[members[i]].first, FNodes[members[i]].second}) {
                if (child >= CountryBegin)
                    continue;
                if (members.size() < PieceSize) {
                    piece[child] = id;
                    members.push_back(child);
                } else {
                    roots.push_back(child);
                }
            }
        stack = {root};
        while (!stack.empty()) {
            const quint32 node = stack.back();
            stack.pop_back();
            place[node] = next++;
            for (quint32 child : {FNodes[node].second, FNodes[node].first}) // the 0 branch first
                if (child < CountryBegin && piece[child] == id)
                    stack.push_back(child);
        }
    }
    return place;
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
    FSegments = Segments();
    FCursor = 0;
    FNodes.clear();
    Node(0, FBits); // the root is a node even when one country covers everything

    const std::vector<quint32> place = Layout();
    std::vector<std::pair<quint32, quint32>> placed(FNodes.size());
    const auto moved = [&place](quint32 pointer) { return pointer < CountryBegin ? place[pointer] : pointer; };
    for (size_t node = 0; node < FNodes.size(); ++node)
        placed[place[node]] = {moved(FNodes[node].first), moved(FNodes[node].second)};

    QByteArray bytes(qsizetype(placed.size()) * 2 * PointerSize, Qt::Uninitialized);
    bytes.reserve(bytes.size() + InfoSearch);
    char *out = bytes.data();
    for (const auto &[zero, one] : placed)
        for (quint32 pointer : {zero, one})
            for (int i = 0; i < PointerSize; ++i)
                *out++ = char((pointer >> (8 * i)) & 0xFF);

    bytes.append(3, '\0');
    bytes += Info();
    bytes.append(StructureMarker, sizeof StructureMarker);
    bytes.append(FEdition);
    return bytes;
}

void TConverter::Report(std::FILE *out) const
{
    std::fprintf(out, "varnoth_mkgeoip: %zu ranges, %zu nodes", FRanges.size(), FNodes.size());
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
    const QString dir = QFileInfo(fileName).path();
    QSaveFile file(fileName);
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
        || !file.commit())
        throw TError("cannot write " + QFile::encodeName(fileName).toStdString() + ": "
                     + file.errorString().toStdString());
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
        TConverter converter(v6 ? 128 : 32, v6 ? CountryV6Edition : CountryEdition,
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
