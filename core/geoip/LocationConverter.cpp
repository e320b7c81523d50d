/*
 * Turns a location database read through libloc into the bytes of the legacy GeoIP files. Convert
 * first copies every network and AS name into memory and puts the networks into first-address
 * order. Then, for the IPv4 part and then for the whole 128-bit space, Paint flattens the nested
 * networks into adjoining stretches, each naming its most specific network. Answers maps those
 * stretches to country numbers or AS record numbers, and CountryFile and AsFile build the files
 * from them. ConvertedInfo writes the data's date into each file's database information, and
 * InfoDate reads a date back from that text or from the text of shipped files.
 */
#include "core/geoip/LocationConverter.h"

#include "core/geoip/CountryIndex.h"
#include "core/geoip/CountryTables.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace varnoth::geoip {

namespace {

constexpr WideAddress MappedBegin = WideAddress(0xFFFF) << 32;
constexpr WideAddress MappedLast = MappedBegin + 0xFFFFFFFFu;
constexpr char DatePrefix[] = "Location database ";

// The stretches of the networks over 32 bits (the IPv4 networks) or 128 bits
// (all), each naming the most specific network there (its number plus 1; 0
// none). `sorted` is in the database's order: by first address, a network
// before those inside it.
std::vector<Stretch> Paint(const std::vector<LocationNetwork> &sorted, int bits)
{
    const WideAddress top = bits == 128 ? ~WideAddress(0) : WideAddress(0xFFFFFFFFu);
    std::vector<Stretch> stretches;
    stretches.reserve(2 * sorted.size() + 1); // a network adds at most two
    WideAddress cursor = 0; // first address not yet given a value
    // Once `top` has been emitted, `cursor = top + 1` wraps to 0 in the 128-bit painting, so
    // `done` makes every later emit a no-op.
    bool done = false;
    const auto emit = [&](WideAddress last, uint32_t v) {
        if (done || last < cursor)
            return;
        // Neighbours with the same value merge into one stretch, so a value can cover the gaps on
        // both sides of an inner network.
        if (!stretches.empty() && stretches.back().Value == v)
            stretches.back().Last = last;
        else
            stretches.push_back({last, v});
        done = last == top;
        cursor = last + 1;
    };
    std::vector<std::pair<WideAddress, uint32_t>> open; // the networks holding the cursor: last, value
    for (size_t i = 0; i < sorted.size(); ++i) {
        WideAddress first = sorted[i].First, last = sorted[i].Last;
        if (bits == 32) {
            if (last < MappedBegin || first > MappedLast)
                continue;
            // The IPv4 networks are clipped to the mapped range and shifted down to 0..0xFFFFFFFF.
            first = std::max(first, MappedBegin) - MappedBegin;
            last = std::min(last, MappedLast) - MappedBegin;
        }
        // Closes the networks that end before this one starts. The innermost is on top, so it
        // paints up to its end first, and the outer ones then paint what lies after it.
        while (!open.empty() && open.back().first < first) {
            emit(open.back().first, open.back().second);
            open.pop_back();
        }
        // The gap before this network belongs to the innermost network that is still open, or to
        // none (0).
        if (first > cursor)
            emit(first - 1, open.empty() ? 0 : open.back().second);
        // The value is the index plus 1, so 0 can mean "no network".
        open.emplace_back(last, uint32_t(i + 1));
    }
    while (!open.empty()) {
        emit(open.back().first, open.back().second);
        open.pop_back();
    }
    // Paints whatever is left up to `top` as "no network"; this is ignored when `top` is already
    // reached.
    emit(top, 0);
    return stretches;
}

// The stretches of one answer: each network's value, neighbours of one value
// joined.
template <class Value>
std::vector<Stretch> Answers(const std::vector<Stretch> &painted, const std::vector<LocationNetwork> &sorted,
                             const Value &value)
{
    std::vector<Stretch> stretches;
    stretches.reserve(painted.size());
    for (const Stretch &stretch : painted) {
        // `stretch.Value - 1` turns the painted value back into an index into `sorted`; stretches
        // with no network stay 0.
        const uint32_t v = stretch.Value == 0 ? 0 : value(sorted[stretch.Value - 1]);
        if (!stretches.empty() && stretches.back().Value == v)
            stretches.back().Last = stretch.Last;
        else
            stretches.push_back({stretch.Last, v});
    }
    return stretches;
}

bool Before(const LocationNetwork &a, const LocationNetwork &b)
{
    // At the same first address, the smaller prefix (the wider network) comes first. This is the
    // order Paint needs to nest networks.
    return a.First != b.First ? a.First < b.First : a.Prefix < b.Prefix;
}

std::string Printable(const std::string &text)
{
    std::string clean;
    // Every byte outside printable ASCII becomes '?', including each byte of a UTF-8 sequence.
    for (char c : text)
        clean += c >= 0x20 && c < 0x7F ? c : '?';
    return clean;
}

// The AS answers of one file: a record per distinct text, numbered from 1.
class AsRecords
{
public:
    // `names` is kept by reference, so it must outlive this object; in Convert it does.
    AsRecords(int bits, const std::unordered_map<uint32_t, std::string> &names) : FBits(bits), FNames(names) {}

    uint32_t Of(uint32_t asn)
    {
        // AS 0 means "none" and maps to record 0, the empty string at Records[0].
        if (asn == 0)
            return 0;
        if (asn == FLastAsn) // neighbouring networks often share their AS
            return FLastRecord;
        // FLastAsn starting at 0 cannot give a false hit, because asn 0 has already returned.
        FLastAsn = asn;
        FLastRecord = Find(asn);
        return FLastRecord;
    }

    // A record's number is its index. Slot 0 is reserved for "no AS", and Find appends the others.
    std::vector<std::string> Records{std::string()};

private:
    uint32_t Find(uint32_t asn)
    {
        const auto known = FByAsn.find(asn);
        if (known != FByAsn.end())
            return known->second;
        const auto name = FNames.find(asn);
        bool replaced = false, cut = false;
        const std::string record = AsRecordText(FBits, asn, name == FNames.end() ? std::string() : name->second,
                                            replaced, cut);
        // Two ASes whose texts come out equal share one record, because emplace keeps the first
        // number given.
        const auto [found, added] = FByText.emplace(record, uint32_t(Records.size()));
        if (added)
            Records.push_back(record);
        FByAsn.emplace(asn, found->second);
        return found->second;
    }

    uint32_t FLastAsn = 0;
    uint32_t FLastRecord = 0;
    const int FBits;
    const std::unordered_map<uint32_t, std::string> &FNames;
    std::unordered_map<uint32_t, uint32_t> FByAsn;
    std::unordered_map<std::string, uint32_t> FByText;
};

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::string ConvertedInfo(std::time_t created, const std::string &vendor, const std::string &licence, bool window)
{
    char date[40];
    std::tm parts{};
    gmtime_r(&created, &parts);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &parts);
    std::string info = window ? std::string(varnoth::WindowTableMark) + ", " : std::string();
    info += DatePrefix;
    info += date;
    const size_t room = MaxAsInfo; // the smaller of the two, so every file says the same
    const std::string cleanLicence = Printable(licence);
    const std::string cleanVendor = Printable(vendor);
    // Room for the licence is held back first, so a long vendor is cut rather than the licence
    // dropped.
    const size_t licenceRoom = cleanLicence.empty() ? 0 : cleanLicence.size() + 2;
    // The vendor goes in only if at least one of its characters fits. For example, after a
    // 41-character date line and a 12-character licence, the vendor gets room − 57 characters.
    if (!cleanVendor.empty() && info.size() + 2 + licenceRoom < room)
        info += ", " + cleanVendor.substr(0, room - info.size() - 2 - licenceRoom);
    if (!cleanLicence.empty() && info.size() + 2 + cleanLicence.size() <= room)
        info += ", " + cleanLicence;
    // Cuts the text when the date line alone is longer than `room`.
    return info.substr(0, room);
}

std::time_t InfoDate(const std::string &info)
{
    std::tm parts{};
    const size_t converted = info.find(DatePrefix);
    if (converted != std::string::npos) {
        const char *end = strptime(info.c_str() + converted + std::strlen(DatePrefix), "%Y-%m-%d %H:%M:%S UTC", &parts);
        return end ? timegm(&parts) : -1;
    }
    const size_t generated = info.find("Generated: ");
    if (generated != std::string::npos) {
        // 11 is the length of "Generated: ". The zone name after the time is not parsed, and
        // timegm reads the time as UTC.
        const char *end = strptime(info.c_str() + generated + 11, "%a, %d %b %Y %H:%M:%S", &parts);
        return end ? timegm(&parts) : -1;
    }
    // A plain date: "... 2026-06-17, ..."
    for (size_t at = 0; at + 10 <= info.size(); ++at) {
        // Cleared on each try, since a failed strptime can leave fields set.
        parts = {};
        const char *start = info.c_str() + at;
        // Only positions where a word starts and that have the shape of a date are tried. The loop
        // bound keeps start[4] and start[7] inside the string.
        if ((at == 0 || info[at - 1] == ' ') && std::isdigit(static_cast<unsigned char>(start[0]))
            && start[4] == '-' && start[7] == '-') {
            const char *end = strptime(start, "%Y-%m-%d", &parts);
            // The date must end the word, so "2026-06-17x" is not taken.
            if (end && (*end == '\0' || *end == ',' || *end == ' '))
                return timegm(&parts);
        }
    }
    return -1;
}

std::string Convert(LocationDatabase &database, ConvertedFiles &files)
{
    auto start = std::chrono::steady_clock::now();
    std::vector<LocationNetwork> networks;
    networks.reserve(1 << 21); // a current database holds about 1.3 million
    std::string error = database.ForEachNetwork([&networks](const LocationNetwork &network) {
        networks.push_back(network);
    });
    if (!error.empty())
        return error;
    std::unordered_map<uint32_t, std::string> names;
    error = database.ForEachAs([&names](uint32_t asn, const char *name) { names.emplace(asn, name); });
    if (!error.empty())
        return error;
    // A linear check that skips the O(n log n) sort when the database's order already fits.
    if (!std::is_sorted(networks.begin(), networks.end(), Before))
        std::sort(networks.begin(), networks.end(), Before);
    files.Networks = networks.size();
    files.Ases = names.size();
    files.ReadSeconds = Since(start);

    start = std::chrono::steady_clock::now();
    try {
        // Two letters to index, a table for every pair of bytes: no string made per network.
        const auto table = [](const CountryIndex &index) {
            // 65536 entries indexed by a code's two bytes; for example, "DE" sits at 0x4445. Codes
            // that are not in the index give 0.
            std::vector<uint16_t> codes(1 << 16, 0);
            for (const auto &[code, number] : CountryIndexes(index))
                if (code.size() == 2)
                    codes[uint8_t(code[0]) << 8 | uint8_t(code[1])] = uint16_t(number);
            return codes;
        };
        const auto country = [](const std::vector<uint16_t> &codes) {
            return [&codes](const LocationNetwork &network) -> uint32_t {
                // A network without a country has two NUL bytes and reads entry 0.
                return codes[uint8_t(network.Country[0]) << 8 | uint8_t(network.Country[1])];
            };
        };
        const std::vector<uint16_t> legacy = table(LegacyIndex);
        const std::vector<uint16_t> window = table(WindowIndex);
        const std::time_t created = database.CreatedAt();
        const std::string vendor = database.Vendor(), licence = database.License();
        const std::string info = ConvertedInfo(created, vendor, licence, false);
        // There are separate record sets because AsRecordText is given the bit count, and each AS
        // file carries its own list.
        AsRecords records4(32, names), records6(128, names);
        const auto asn4 = [&](const LocationNetwork &n) { return records4.Of(n.Asn); };
        const auto asn6 = [&](const LocationNetwork &n) { return records6.Of(n.Asn); };
        // One address size at a time, so that only one painting is held.
        {
            const std::vector<Stretch> painted = Paint(networks, 32);
            // The country file and the window's file share one painting; they differ only in the
            // index table and in the window mark in their information.
            files.Country = CountryFile(32, CountryEditionByte, Answers(painted, networks, country(legacy)), info);
            files.Window = CountryFile(32, CountryEditionByte, Answers(painted, networks, country(window)),
                                       ConvertedInfo(created, vendor, licence, true));
            files.AsNum = AsFile(32, AsNumEditionByte, Answers(painted, networks, asn4), records4.Records, info);
        }
        {
            const std::vector<Stretch> painted = Paint(networks, 128);
            files.Country6 = CountryFile(128, CountryV6EditionByte, Answers(painted, networks, country(legacy)), info);
            files.AsNum6 = AsFile(128, AsNumV6EditionByte, Answers(painted, networks, asn6), records6.Records, info);
        }
    } catch (const std::exception &failure) {
        // Exceptions from building the files become the error text. Files filled before the throw
        // are left as they are.
        return failure.what();
    }
    // WriteSeconds is set only when every file was built.
    files.WriteSeconds = Since(start);
    return {};
}

} // namespace varnoth::geoip
