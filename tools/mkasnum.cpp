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
// core/geoip/TreeWriter.h writes the file (as it writes mkgeoip's), with the
// nodes in 1 KB pieces, so that a lookup that reads blocks of the file reads
// few of them.
//
// Overlapping ranges: the smaller range wins where two overlap (it is the more
// specific announcement, as the longer prefix wins in routing); of two of the
// same size the later line wins. Each range that was laid over another is
// counted in the report.

#include "core/WriteWhole.h"
#include "core/geoip/TreeWriter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

using Address = varnoth::geoip::WideAddress;

// The tools look for the information's three zero bytes within the last 100
// bytes.
constexpr size_t MaxInfoSize = varnoth::geoip::MaxAsInfo;
constexpr size_t MaxRecordSize = varnoth::geoip::MaxAsRecord;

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
    std::vector<varnoth::geoip::Stretch> Segments();

    const int FBits;
    const char FEdition;
    std::string FFileName;
    std::vector<Range> FRanges;
    std::vector<std::string> FRecords{std::string()}; // 0: none
    std::unordered_map<std::string, uint32_t> FRecordNumbers;
    size_t FOverlaps = 0;
    size_t FReplaced = 0; // names with characters outside ISO 8859-1 or control characters
    size_t FCut = 0;      // records longer than the tools print

    uint32_t FNodes = 0;
};

std::string Where(const std::string &fileName, size_t line)
{
    return fileName + ":" + std::to_string(line) + ": ";
}

uint32_t Converter::RecordOf(uint32_t asn, const std::string &organisation)
{
    bool replaced = false, cut = false;
    const std::string record = varnoth::geoip::AsRecordText(FBits, asn, organisation, replaced, cut);
    FReplaced += replaced;
    FCut += cut;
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
std::vector<varnoth::geoip::Stretch> Converter::Segments()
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

    std::vector<varnoth::geoip::Stretch> segments;
    for (auto it = painted.begin(); it != painted.end(); ++it) {
        const auto next = std::next(it);
        const Address last = next == painted.end() ? top : next->first - 1;
        if (!segments.empty() && segments.back().Value == it->second)
            segments.back().Last = last;
        else
            segments.push_back({last, it->second});
    }
    return segments;
}

std::string Converter::Database(const std::string &info)
{
    return varnoth::geoip::AsFile(FBits, FEdition, Segments(), FRecords, info, &FNodes);
}

void Converter::Report(std::FILE *out) const
{
    std::fprintf(out, "varnoth_mkasnum: %zu ranges, %zu records, %u nodes\n", FRanges.size(),
                 FRecords.size() - 1, unsigned(FNodes));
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

void Save(const std::string &bytes, const std::string &fileName)
{
    std::string error;
    if (!varnoth::WriteWhole(fileName, bytes, error))
        throw Error(error);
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
        Converter converter(v6 ? 128 : 32, v6 ? varnoth::geoip::AsNumV6EditionByte : varnoth::geoip::AsNumEditionByte);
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
