// Converts AS ranges ("first,last,asn,organisation" CSV, as ip-location-db's
// @ip-location-db/asn ships them) into GeoIP legacy ASNum databases that
// Debian's geoiplookup -f and geoiplookup6 -f read:
//
//   - GeoIPASNum.dat: IPv4, edition 9;
//   - GeoIPASNumv6.dat: IPv6, edition 21.
//
// Each file is (every choice checked against geoiplookup on files written
// here):
//
//   - a binary tree over the address bits, most significant first: S nodes of
//     two 3-byte little-endian pointers (0 branch, then 1 branch). A pointer
//     below S is a node number; S + k is a leaf whose record starts k bytes
//     after the tree. k = 0 is "IP Address not found": the record area starts
//     with one zero byte.
//   - the records, "AS15169 Google LLC", each ended by a zero byte. In the
//     IPv4 file in ISO 8859-1: geoiplookup converts record bytes from Latin-1
//     to UTF-8 when it prints them, so UTF-8 stored as is would come out
//     mangled. geoiplookup6 prints the bytes as they are, so the IPv6 file
//     holds UTF-8. Both print at most 300 bytes of a record.
//   - three zero bytes and the database information (geoiplookup -v), found
//     by the tools within the file's last 100 bytes;
//   - FF FF FF, the edition byte and S in 3 little-endian bytes.
//
// Every pointer is 3 bytes, so S plus the records' size must stay below 2^24.
// The nodes lie in 1 KB pieces as tools/mkgeoip.cpp lays them out, so that a
// lookup that reads blocks of the file reads few of them.
//
// Overlapping ranges: the smaller range wins where two overlap (it is the more
// specific announcement, as the longer prefix wins in routing); of two of the
// same size the later line wins. Each range that was laid over another is
// counted in the report.

#include "core/Utf8.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

const char Usage[] =
    "usage: varnoth_mkasnum [--v6] [--info TEXT | --package PACKAGE_JSON] RANGES OUTPUT\n"
    "\n"
    "Writes the GeoIP legacy ASNum database OUTPUT (GeoIPASNum.dat, or with --v6\n"
    "GeoIPASNumv6.dat) from RANGES, one range a line: \"first,last,asn,organisation\",\n"
    "the range's first and last address in text form (IPv4, or IPv6 with --v6),\n"
    "the AS number and the organisation in UTF-8, quoted as CSV quotes when it\n"
    "holds a comma or a quote. TEXT is the database information that geoiplookup\n"
    "-v shows (printable ASCII, at most 90 bytes); --package makes it from the\n"
    "package.json of @ip-location-db/asn, whose version carries the data's date\n"
    "(2.3.2026061719: 17 June 2026, 19h UTC).\n"
    "\n"
    "Where ranges overlap the smaller one wins (of equal ones the later line);\n"
    "such ranges are counted on the output. Organisation names are stored as the\n"
    "GeoIP tools print them: in ISO 8859-1 for IPv4 (geoiplookup converts it to\n"
    "UTF-8), in UTF-8 for IPv6 (geoiplookup6 prints it as it is). Characters\n"
    "outside ISO 8859-1 (IPv4), control characters and bad UTF-8 become ? and\n"
    "are counted too.\n"
    "\n"
    "On any error OUTPUT is left as it was and the exit code is 1 (2 for a wrong\n"
    "command line).\n";

using Address = unsigned __int128;

constexpr int PointerSize = 3;
constexpr uint32_t PointerLimit = uint32_t(1) << 24;
constexpr char AsNumEdition = 9;
constexpr char AsNumV6Edition = 21;
// The tools look for the information's three zero bytes within the last 100
// bytes: the trailer takes 7 of them.
constexpr size_t InfoSearch = 100;
constexpr size_t MaxInfoSize = InfoSearch - 3 - 3 - 1 - 3;
// What geoiplookup prints of a record at most.
constexpr size_t MaxRecordSize = 300;
constexpr size_t PieceSize = 1024 / (2 * PointerSize);
// A tree pointer before the records are placed: the record number, marked.
constexpr uint32_t LeafMark = uint32_t(1) << 31;

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Range
{
    Address Low;
    Address High;
    uint32_t Record; // 1 on: into the record list
    size_t Line;
};

// A stretch of the address space with one record, up to and including Last.
struct Segment
{
    Address Last;
    uint32_t Record; // 0: none
};

// One CSV line's fields; quoted fields may hold commas and doubled quotes.
bool SplitCsv(const std::string &line, std::vector<std::string> &fields)
{
    fields.clear();
    std::string field;
    size_t i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            for (;;) {
                if (i >= line.size())
                    return false; // unterminated quote
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != ',')
                return false;
        } else {
            while (i < line.size() && line[i] != ',')
                field += line[i++];
        }
        fields.push_back(field);
        if (i >= line.size())
            return true;
        ++i; // the comma
    }
}

bool ParseAddress(const std::string &text, int bits, Address &address)
{
    unsigned char bytes[16];
    if (text.size() > 45 || inet_pton(bits == 32 ? AF_INET : AF_INET6, text.c_str(), bytes) != 1)
        return false;
    address = 0;
    for (int i = 0; i < bits / 8; ++i)
        address = address << 8 | bytes[i];
    return true;
}

bool ParseAsn(const std::string &text, uint32_t &asn)
{
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    if (value > 0xFFFFFFFFu)
        return false;
    asn = uint32_t(value);
    return true;
}

class Converter
{
public:
    Converter(int bits, char edition) : FBits(bits), FEdition(edition) {}

    void Read(const std::string &fileName);
    std::string Database(const std::string &info);
    void Report(std::FILE *out) const;

private:
    uint32_t RecordOf(uint32_t asn, const std::string &organisation);
    std::string Stored(const std::string &utf8);
    std::vector<Segment> Segments();
    uint32_t Subtree(Address low, int bits);
    uint32_t Node(Address low, int bits);
    std::vector<uint32_t> Layout() const;

    const int FBits;
    const char FEdition;
    std::string FFileName;
    std::vector<Range> FRanges;
    std::vector<std::string> FRecords{std::string()}; // 0: none
    std::unordered_map<std::string, uint32_t> FRecordNumbers;
    size_t FOverlaps = 0;
    size_t FReplaced = 0; // names with characters outside ISO 8859-1 or control characters
    size_t FCut = 0;      // records longer than the tools print

    std::vector<Segment> FSegments;
    size_t FCursor = 0;
    std::vector<std::pair<uint32_t, uint32_t>> FNodes;
    size_t FBytes = 0;
};

std::string Where(const std::string &fileName, size_t line)
{
    return fileName + ":" + std::to_string(line) + ": ";
}

// UTF-8 to what the file holds: ISO 8859-1 for IPv4, UTF-8 for IPv6. What
// ISO 8859-1 cannot hold, a C0 or C1 control character (which a terminal would
// act on) and bad UTF-8 become '?'.
std::string Converter::Stored(const std::string &utf8)
{
    std::string out;
    bool replaced = false;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t code;
        size_t length;
        if (c < 0x80) {
            code = c;
            length = 1;
        } else if (FBits == 128) {
            char32_t ignored;
            length = varnoth::Utf8Sequence(std::string_view(utf8).substr(i), ignored);
            code = length == 0 ? 0xFFFFFFFF : 0x100;
            if (length == 2 && static_cast<unsigned char>(utf8[i]) == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
                code = 0x80; // a C1 control
            if (length == 0)
                length = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80) {
            code = uint32_t(c & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
            length = 2;
            if (code < 0x80)
                code = 0xFFFF; // overlong
        } else {
            code = 0xFFFF;
            length = 1;
            while (i + length < utf8.size() && (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80)
                ++length;
        }
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || (code > 0xFF && FBits == 32)
            || code == 0xFFFFFFFF) {
            out += '?';
            replaced = true;
        } else if (FBits == 128) {
            out.append(utf8, i, length);
        } else {
            out += char(code);
        }
        i += length;
    }
    if (replaced)
        ++FReplaced;
    return out;
}

uint32_t Converter::RecordOf(uint32_t asn, const std::string &organisation)
{
    std::string record = "AS" + std::to_string(asn);
    const std::string name = Stored(organisation);
    if (!name.empty())
        record += ' ' + name;
    if (record.size() > MaxRecordSize) {
        size_t size = MaxRecordSize;
        while (FBits == 128 && (static_cast<unsigned char>(record[size]) & 0xC0) == 0x80)
            --size; // not inside a UTF-8 sequence
        record.resize(size);
        ++FCut;
    }
    const auto [found, added] = FRecordNumbers.emplace(record, uint32_t(FRecords.size()));
    if (added)
        FRecords.push_back(record);
    return found->second;
}

void Converter::Read(const std::string &fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        throw Error("cannot read " + fileName + ": " + std::strerror(errno));
    FFileName = fileName;
    const char *const expected = FBits == 32
        ? "expected first,last,asn,organisation (two IPv4 addresses, an AS number and a name), found \""
        : "expected first,last,asn,organisation (two IPv6 addresses, an AS number and a name), found \"";
    std::string line;
    std::vector<std::string> fields;
    size_t number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        Range range{0, 0, 0, number};
        uint32_t asn = 0;
        if (!SplitCsv(line, fields) || fields.size() != 4 || !ParseAddress(fields[0], FBits, range.Low)
            || !ParseAddress(fields[1], FBits, range.High) || !ParseAsn(fields[2], asn)) {
            std::string shown;
            for (char c : line.substr(0, 80))
                shown += c >= 0x20 && c < 0x7F ? c : '?';
            throw Error(Where(fileName, number) + expected + shown + "\"");
        }
        if (range.Low > range.High)
            throw Error(Where(fileName, number) + "the range ends before it begins");
        range.Record = RecordOf(asn, fields[3]);
        FRanges.push_back(range);
    }
    if (file.bad())
        throw Error("cannot read " + fileName + ": " + std::strerror(errno));
    if (FRanges.empty())
        throw Error(fileName + ": holds no ranges");
}

// The address space cut where the record changes. The ranges are laid in
// from the largest to the smallest (of equal size in line order), each over
// what lies there, so that the smaller one of two overlapping ranges wins.
std::vector<Segment> Converter::Segments()
{
    std::vector<const Range *> order;
    order.reserve(FRanges.size());
    for (const Range &range : FRanges)
        order.push_back(&range);
    std::stable_sort(order.begin(), order.end(),
                     [](const Range *a, const Range *b) { return a->High - a->Low > b->High - b->Low; });

    // First address of a stretch -> its record; a stretch lasts up to the next key.
    std::map<Address, uint32_t> painted{{0, 0}};
    const Address top = FBits == 128 ? ~Address(0) : Address(0xFFFFFFFFu);
    for (const Range *range : order) {
        // Keys at Low and after High, each keeping what lay there.
        const auto cut = [&painted](Address at) {
            auto holder = std::prev(painted.upper_bound(at));
            if (holder->first != at)
                painted.emplace_hint(std::next(holder), at, holder->second);
        };
        if (range->High != top)
            cut(range->High + 1);
        cut(range->Low);
        const auto first = painted.find(range->Low);
        const auto end = range->High == top ? painted.end() : painted.find(range->High + 1);
        if (std::any_of(first, end, [](const auto &stretch) { return stretch.second != 0; }))
            ++FOverlaps;
        painted.erase(std::next(first), end);
        first->second = range->Record;
    }

    std::vector<Segment> segments;
    for (auto it = painted.begin(); it != painted.end(); ++it) {
        const auto next = std::next(it);
        const Address last = next == painted.end() ? top : next->first - 1;
        if (!segments.empty() && segments.back().Record == it->second)
            segments.back().Last = last;
        else
            segments.push_back({last, it->second});
    }
    return segments;
}

// The pointer for the 2^bits addresses from `low` (bits < 128): a leaf when
// they all have one record, else a new node. Called in address order.
uint32_t Converter::Subtree(Address low, int bits)
{
    while (FSegments[FCursor].Last < low)
        ++FCursor;
    const Address high = low + ((Address(1) << bits) - 1);
    if (FSegments[FCursor].Last >= high)
        return LeafMark | FSegments[FCursor].Record;
    return Node(low, bits);
}

uint32_t Converter::Node(Address low, int bits)
{
    const size_t number = FNodes.size();
    if (number >= PointerLimit)
        throw Error("too many nodes for 3-byte pointers");
    FNodes.emplace_back();
    const uint32_t zero = Subtree(low, bits - 1);
    const uint32_t one = Subtree(low + (Address(1) << (bits - 1)), bits - 1);
    FNodes[number] = {zero, one};
    return uint32_t(number);
}

// The place in the file of each node: pieces of PieceSize nodes nearest to
// their root, breadth first, numbered depth-first inside (as mkgeoip does).
std::vector<uint32_t> Converter::Layout() const
{
    constexpr uint32_t None = 0xFFFFFFFF;
    std::vector<uint32_t> place(FNodes.size(), None);
    std::vector<uint32_t> piece(FNodes.size(), None);
    std::deque<uint32_t> roots{0};
    std::vector<uint32_t> members, stack;
    uint32_t next = 0;
    for (uint32_t id = 0; !roots.empty(); ++id) {
        const uint32_t root = roots.front();
        roots.pop_front();
        members = {root};
        piece[root] = id;
        for (size_t i = 0; i < members.size(); ++i)
            for (uint32_t child : {FNodes[members[i]].first, FNodes[members[i]].second}) {
                if (child & LeafMark)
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
            const uint32_t node = stack.back();
            stack.pop_back();
            place[node] = next++;
            for (uint32_t child : {FNodes[node].second, FNodes[node].first}) // the 0 branch first
                if (!(child & LeafMark) && piece[child] == id)
                    stack.push_back(child);
        }
    }
    return place;
}

std::string Converter::Database(const std::string &info)
{
    FSegments = Segments();
    FCursor = 0;
    FNodes.clear();
    Node(0, FBits); // the root is a node even when one record covers everything

    // Each record's offset after the tree; 0 is the zero byte of "none".
    const uint32_t nodes = uint32_t(FNodes.size());
    std::vector<uint32_t> offsets(FRecords.size(), 0);
    std::string records(1, '\0');
    for (size_t i = 1; i < FRecords.size(); ++i) {
        offsets[i] = uint32_t(records.size());
        records += FRecords[i];
        records += '\0';
        if (uint64_t(nodes) + records.size() >= PointerLimit)
            throw Error("the tree and the records do not fit 3-byte pointers");
    }

    const std::vector<uint32_t> place = Layout();
    const auto pointer = [&](uint32_t value) {
        return value & LeafMark ? nodes + offsets[value & ~LeafMark] : place[value];
    };
    std::string bytes(size_t(nodes) * 2 * PointerSize, '\0');
    for (size_t node = 0; node < FNodes.size(); ++node) {
        char *out = bytes.data() + size_t(place[node]) * 2 * PointerSize;
        for (uint32_t value : {pointer(FNodes[node].first), pointer(FNodes[node].second)})
            for (int i = 0; i < PointerSize; ++i)
                *out++ = char((value >> (8 * i)) & 0xFF);
    }
    bytes += records;
    bytes.append(3, '\0');
    bytes += info;
    bytes.append("\xFF\xFF\xFF", 3);
    bytes += FEdition;
    for (int i = 0; i < PointerSize; ++i)
        bytes += char((nodes >> (8 * i)) & 0xFF);
    FBytes = bytes.size();
    return bytes;
}

void Converter::Report(std::FILE *out) const
{
    std::fprintf(out, "varnoth_mkasnum: %zu ranges, %zu records, %zu nodes\n", FRanges.size(),
                 FRecords.size() - 1, FNodes.size());
    std::fprintf(out, "varnoth_mkasnum: %zu ranges overlap a larger one (the smaller range wins there)\n",
                 FOverlaps);
    if (FReplaced > 0)
        std::fprintf(out, "varnoth_mkasnum: %zu names had characters outside ISO 8859-1 or control characters (now ?)\n",
                     FReplaced);
    if (FCut > 0)
        std::fprintf(out, "varnoth_mkasnum: %zu records cut to %zu bytes\n", FCut, MaxRecordSize);
}

// The database information for the ip-location-db package whose package.json
// is given: its version, the data's date that the version carries, the
// sources and the licence.
std::string PackageInfo(const std::string &fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file)
        throw Error("cannot read " + fileName + ": " + std::strerror(errno));
    const std::string json = text.str();
    const size_t key = json.find("\"version\"");
    const size_t open = key == std::string::npos ? key : json.find('"', json.find(':', key));
    const size_t close = open == std::string::npos ? open : json.find('"', open + 1);
    if (close == std::string::npos)
        throw Error(fileName + ": no \"version\"");
    const std::string version = json.substr(open + 1, close - open - 1);
    // major.minor.YYYYMMDDHH
    const size_t dot = version.rfind('.');
    const std::string stamp = dot == std::string::npos ? std::string() : version.substr(dot + 1);
    if (stamp.size() != 10 || !std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })
        || version.size() > 20)
        throw Error(fileName + ": the version \"" + version.substr(0, 20) + "\" carries no date (x.y.YYYYMMDDHH)");
    return "ip-location-db asn " + version + " " + stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-"
        + stamp.substr(6, 2) + ", RouteViews and DB-IP, CC BY 4.0";
}

// Written whole or not at all: a temporary file beside OUTPUT, renamed over it.
void Save(const std::string &bytes, const std::string &fileName)
{
    std::string temporary = fileName + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw Error("cannot write " + fileName + ": " + std::strerror(errno));
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            error = errno;
            break;
        }
        done += size_t(written);
    }
    if (error == 0 && ::fchmod(fd, 0644) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), fileName.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw Error("cannot write " + fileName + ": " + std::strerror(error));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    bool v6 = false;
    std::string info, package;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--v6") {
            v6 = true;
        } else if (argument == "--info" && i + 1 < argc) {
            info = argv[++i];
        } else if (argument == "--package" && i + 1 < argc) {
            package = argv[++i];
        } else if (argument.starts_with("-") && argument != "-") {
            files.clear();
            break;
        } else {
            files.push_back(argument);
        }
    }
    try {
        if (!package.empty())
            info = PackageInfo(package);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "varnoth_mkasnum: %s\n", error.what());
        return 1;
    }
    const bool printable = std::all_of(info.begin(), info.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    if (files.size() != 2 || !printable || info.size() > MaxInfoSize) {
        std::fputs(Usage, stderr);
        return 2;
    }
    try {
        Converter converter(v6 ? 128 : 32, v6 ? AsNumV6Edition : AsNumEdition);
        converter.Read(files[0]);
        const std::string database = converter.Database(info);
        Save(database, files[1]);
        converter.Report(stdout);
        std::printf("varnoth_mkasnum: wrote %zu bytes to %s\n", database.size(), files[1].c_str());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "varnoth_mkasnum: %s\n", error.what());
        return 1;
    }
    return 0;
}
