// Converts a file of IPv4 country ranges into the country database that the
// program reads (GeoIP.dat). See Usage below for the input; the output is:
//
//   - a binary tree over the 32 address bits, most significant bit first. A
//     node is two 3-byte little-endian pointers, the branch for a 0 bit, then
//     the branch for a 1 bit. A pointer below 16776960 is the number of the
//     next node (node n starts at byte 6n); 16776960 + k is a leaf naming
//     country k of geoip/CountryTables.h, 0 being no country.
//   - a line of database information (source, data date, licence);
//   - FF FF FF 01 at the very end: a country database.
//
// The nodes lie in pieces that each fit the 1 KB block the reader fetches: a
// piece holds the PieceSize nodes nearest to its root (breadth first, so at
// least its first 7 levels), numbered depth-first inside with a node's 0-branch
// child right after it. A lookup thus reads one block for every 7 or more
// levels of its walk instead of one for nearly every 1 branch that a plain
// depth-first numbering would jump over. Every node comes after its parent.
// A subtree whose addresses all get one country is a single leaf. Same input,
// same bytes.

#include "core/geoip/CountryTables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char Usage[] =
    "usage: varnoth_mkgeoip RANGES OUTPUT\n"
    "\n"
    "Writes the country database OUTPUT (GeoIP.dat) from the range file RANGES.\n"
    "RANGES holds one range a line, \"low,high,CC\": the range's first and last\n"
    "IPv4 address as decimal numbers and its two-letter country code. Lines that\n"
    "start with # and blank lines are skipped; the comments' Vendor, Generated and\n"
    "License lines go into the database information.\n"
    "\n"
    "Ranges may come in any order, but they must not overlap: an address in two\n"
    "ranges has no single country, so such a file is refused.\n"
    "Codes that the program's country table lacks go to the table's entry for the\n"
    "same territory (RS, ME, XK, CS: YU; CW, SX, BQ: AN; ...). ?? and any other\n"
    "code, and every address in no range, get no country; the ranges of each such\n"
    "code are counted on the output.\n"
    "\n"
    "On any error OUTPUT is left as it was and the exit code is 1.\n";

constexpr quint32 CountryBegin = 16776960;
constexpr int PointerSize = 3;
const char StructureInfo[] = {char(0xFF), char(0xFF), char(0xFF), 1};
constexpr int MaxInfoSize = 200;
constexpr size_t PieceSize = 1024 / (2 * PointerSize);

// Codes younger than the country table, each with the table's code for the
// territory it belonged to then.
const char *const OlderCodes[][2] = {
    {"RS", "YU"}, {"ME", "YU"}, {"XK", "YU"}, {"CS", "YU"},
    {"CW", "AN"}, {"SX", "AN"}, {"BQ", "AN"},
    {"TL", "TP"},
    {"JE", "GB"}, {"GG", "GB"}, {"IM", "GB"}, {"UK", "GB"},
    {"AX", "FI"},
    {"BL", "GP"}, {"MF", "GP"},
    {"SS", "SD"},
};

struct TRange
{
    quint32 Low;
    quint32 High;
    int Index;
    int Line;
};

// A stretch of the address space with one country, up to and including Last.
struct TSegment
{
    quint32 Last;
    int Index;
};

struct TCount
{
    int Index = 0;
    qint64 Ranges = 0;
    qint64 Addresses = 0;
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

// Code to country index, for the table's codes and the younger ones.
std::map<QByteArray, int> CountryIndexes()
{
    std::map<QByteArray, int> indexes;
    for (int i = 1; i < varnoth::CountryCount; ++i) // 0 is the no-country entry, not a code
        indexes.emplace(varnoth::CountryCodes[i], i);
    for (const auto &[code, older] : OlderCodes) {
        const auto found = indexes.find(older);
        if (found == indexes.end())
            throw TError(std::string("the country table has no ") + older);
        indexes.emplace(code, found->second);
    }
    return indexes;
}

bool ParseAddress(const QByteArray &text, quint32 &address)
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
    address = quint32(value);
    return true;
}

bool IsCode(const QByteArray &text)
{
    return text.size() == 2 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '?';
    });
}

// Printable ASCII only, so the text can never hold the FF FF FF marker.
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
    void Read(const QString &fileName);
    QByteArray Database();
    void Report(std::FILE *out) const;

private:
    std::vector<TSegment> Segments() const;
    quint32 Subtree(quint64 low, int bits);
    quint32 Node(quint64 low, int bits);
    std::vector<quint32> Layout() const;

    std::vector<TRange> FRanges;
    std::map<QByteArray, QByteArray> FHeader; // Vendor, Generated, License
    std::map<QByteArray, TCount> FUnmapped;
    std::map<QByteArray, TCount> FOlder;
    QByteArray FSourceName;

    std::vector<TSegment> FSegments;
    size_t FCursor = 0;
    std::vector<std::pair<quint32, quint32>> FNodes;
};

void TConverter::Read(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TError("cannot read " + QFile::encodeName(fileName).toStdString() + ": "
                     + file.errorString().toStdString());
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TError("cannot read " + QFile::encodeName(fileName).toStdString() + ": "
                     + file.errorString().toStdString());
    FSourceName = Printable(QFile::encodeName(QFileInfo(fileName).fileName()));

    const std::map<QByteArray, int> indexes = CountryIndexes();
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
        TRange range{0, 0, 0, lineNumber};
        if (fields.size() != 3 || !ParseAddress(fields[0].trimmed(), range.Low)
            || !ParseAddress(fields[1].trimmed(), range.High) || !IsCode(fields[2].trimmed()))
            throw TError(Where(fileName, lineNumber) + "expected low,high,CC (two addresses from 0 to "
                         "4294967295 and a two-letter code), found \"" + Printable(line.left(80)).toStdString()
                         + "\"");
        if (range.Low > range.High)
            throw TError(Where(fileName, lineNumber) + "the range ends before it begins");

        const QByteArray code = fields[2].trimmed().toUpper();
        const auto found = indexes.find(code);
        range.Index = found == indexes.end() ? 0 : found->second;
        const bool older = found != indexes.end() && code != varnoth::CountryCodes[found->second];
        if (range.Index == 0 || older) {
            TCount &count = (range.Index == 0 ? FUnmapped : FOlder)[code];
            count.Index = range.Index;
            ++count.Ranges;
            count.Addresses += qint64(range.High) - range.Low + 1;
        }
        FRanges.push_back(range);
    }
    if (FRanges.empty())
        throw TError(QFile::encodeName(fileName).toStdString() + ": holds no ranges");

    // Overlapping ranges are refused rather than one of them chosen: an
    // address in two ranges has no single country, and the data we convert
    // never has them, so one is a fault in the file.
    std::sort(FRanges.begin(), FRanges.end(), [](const TRange &a, const TRange &b) {
        return a.Low != b.Low ? a.Low < b.Low : a.Line < b.Line;
    });
    for (size_t i = 1; i < FRanges.size(); ++i) {
        const TRange &before = FRanges[i - 1];
        const TRange &range = FRanges[i];
        if (range.Low <= before.High) {
            const TRange &later = range.Line > before.Line ? range : before;
            const TRange &earlier = range.Line > before.Line ? before : range;
            throw TError(Where(fileName, later.Line) + "the range overlaps the range of line "
                         + std::to_string(earlier.Line));
        }
    }
}

// The whole address space cut where the country changes; gaps between the
// ranges have no country.
std::vector<TSegment> TConverter::Segments() const
{
    std::vector<TSegment> segments;
    const auto add = [&segments](quint32 last, int index) {
        if (!segments.empty() && segments.back().Index == index)
            segments.back().Last = last;
        else
            segments.push_back({last, index});
    };
    quint64 next = 0; // first address not yet covered
    for (const TRange &range : FRanges) {
        if (range.Low > next)
            add(range.Low - 1, 0);
        add(range.High, range.Index);
        next = quint64(range.High) + 1;
    }
    if (next <= 0xFFFFFFFFu)
        add(0xFFFFFFFFu, 0);
    return segments;
}

// The pointer for the 2^bits addresses from `low`: a leaf when they all have
// one country, else a new node. Called in address order, so the segment of
// `low` is found by moving forward only.
quint32 TConverter::Subtree(quint64 low, int bits)
{
    while (FSegments[FCursor].Last < low)
        ++FCursor;
    const quint64 high = low + (quint64(1) << bits) - 1;
    if (FSegments[FCursor].Last >= high)
        return CountryBegin + quint32(FSegments[FCursor].Index);
    return Node(low, bits);
}

quint32 TConverter::Node(quint64 low, int bits)
{
    const size_t number = FNodes.size();
    if (number >= CountryBegin) // a node number must stay below the first leaf
        throw TError("too many nodes for 3-byte pointers");
    FNodes.emplace_back();
    const quint32 zero = Subtree(low, bits - 1);
    const quint32 one = Subtree(low + (quint64(1) << (bits - 1)), bits - 1);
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

QByteArray TConverter::Database()
{
    FSegments = Segments();
    FCursor = 0;
    FNodes.clear();
    Node(0, 32); // the root is a node even when one country covers everything

    const std::vector<quint32> place = Layout();
    std::vector<std::pair<quint32, quint32>> placed(FNodes.size());
    const auto moved = [&place](quint32 pointer) { return pointer < CountryBegin ? place[pointer] : pointer; };
    for (size_t node = 0; node < FNodes.size(); ++node)
        placed[place[node]] = {moved(FNodes[node].first), moved(FNodes[node].second)};

    QByteArray bytes;
    bytes.reserve(qsizetype(placed.size()) * 2 * PointerSize + MaxInfoSize + 4);
    for (const auto &[zero, one] : placed)
        for (quint32 pointer : {zero, one})
            for (int i = 0; i < PointerSize; ++i)
                bytes.append(char((pointer >> (8 * i)) & 0xFF));

    QByteArray info = "Varnoth country database from " + FSourceName;
    for (const char *key : {"Vendor", "Generated", "License"})
        if (FHeader.count(key))
            info += QByteArray(", ") + key + ": " + FHeader.at(key);
    bytes += info.left(MaxInfoSize);
    bytes.append(StructureInfo, sizeof StructureInfo);
    return bytes;
}

void TConverter::Report(std::FILE *out) const
{
    std::fprintf(out, "varnoth_mkgeoip: %zu ranges, %zu nodes", FRanges.size(), FNodes.size());
    if (FHeader.count("Generated"))
        std::fprintf(out, ", data generated %s", FHeader.at("Generated").constData());
    std::fprintf(out, "\n");
    for (const auto &[code, count] : FUnmapped)
        std::fprintf(out, "varnoth_mkgeoip: no country for %s: %lld ranges, %lld addresses\n", code.constData(),
                     count.Ranges, count.Addresses);
    for (const auto &[code, count] : FOlder)
        std::fprintf(out, "varnoth_mkgeoip: %s as %s: %lld ranges, %lld addresses\n", code.constData(),
                     varnoth::CountryCodes[count.Index], count.Ranges, count.Addresses);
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
    if (argc != 3) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const QString input = QFile::decodeName(argv[1]);
    const QString output = QFile::decodeName(argv[2]);
    try {
        // The whole input is checked before anything is written.
        TConverter converter;
        converter.Read(input);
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
