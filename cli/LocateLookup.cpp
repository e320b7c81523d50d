/*
 * Looks up addresses in batches and passes each answer, or each input that holds no address, to a
 * Receiver in input order. Add and AddUnread fill a batch of up to 64 entries and sort the
 * addresses into per-family arrays. Finish runs when the batch fills or when the caller calls it,
 * and resolves every IPv4 and IPv6 slot together before any answer goes out. Depending on the
 * database, the answers come from a location database, an .mmdb file or legacy GeoIP data. Results
 * travel as 64-bit keys, which CountryOf, FlagsOf and AsOf turn back into names.
 */
#include "cli/LocateLookup.h"

#include "cli/Report.h"
#include "core/LogLine.h"
#include "core/geoip/CountryTables.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace cli::locate {

namespace {

using varnoth::geoip::AsnDatabase;
using varnoth::geoip::MmdbDatabase;

// A walk that found the file damaged; the run stops when its answer is due,
// after those of the addresses before it.
constexpr uint64_t Broken = ~uint64_t(0);
// AS walks that leave the file report Outside; with equal values those keys read as Broken without
// translation.
static_assert(AsnDatabase::Outside == Broken);

// An address for libmaxminddb.
struct SocketAddress
{
    // One storage viewed as a generic, IPv4 or IPv6 socket address, so either family can be filled
    // and passed as a sockaddr pointer.
    union {
        sockaddr Any;
        sockaddr_in V4;
        sockaddr_in6 V6;
    };
};

} // namespace

namespace {

// A location database's country key: past the legacy indexes, the code's two
// bytes and the network's flags.
constexpr uint64_t LocationKey(const char code[3], uint32_t flags)
{
    // The code's two bytes fill bits 0-15 and the flags bits 16 up, all past the legacy indexes:
    // code bytes 0x41, 0x42 with no flags give MmdbKeys + 1 + 0x4142. The +1 keeps even an empty
    // code above MmdbKeys.
    return MmdbKeys + 1 + (uint64_t(uint8_t(code[0])) << 8 | uint8_t(code[1])) + (uint64_t(flags) << 16);
}

} // namespace

std::vector<const char *> FlagsOf(const Database &database, uint64_t key)
{
    std::vector<const char *> names;
    // Key 0 (no network found) and legacy index keys carry no flags.
    if (!database.Location || key <= MmdbKeys)
        return names;
    const uint32_t flags = uint32_t((key - MmdbKeys - 1) >> 16);
    using namespace varnoth::geoip;
    for (NetworkFlag flag : {FlagAnycast, FlagAnonymousProxy, FlagSatelliteProvider, FlagDrop})
        if (flags & flag)
            names.push_back(FlagName(flag));
    return names;
}

CountryName CountryOf(const Database &database, uint64_t key)
{
    using namespace varnoth;
    if (database.Location && key > MmdbKeys) {
        // Undoes LocationKey: the low 16 bits are the code, and 0 means the network has no
        // country.
        const uint32_t code = uint32_t((key - MmdbKeys - 1) & 0xFFFF);
        if (code == 0)
            return {"", LegacyCountryNames[0], false};
        const std::string text{char(code >> 8), char(code & 0xFF)};
        for (int i = 1; i < LegacyCountryCount; ++i)
            if (text == LegacyCountryCodes[i])
                return {text, LegacyCountryNames[i], true};
        return {text, "N/A", false};
    }
    // Below MmdbKeys the key is the legacy index itself; 0 means none, so NoRecord and a missing
    // network both land here.
    if (key < MmdbKeys)
        return {key == 0 ? "" : LegacyCountryCodes[key], LegacyCountryNames[key], key != 0};
    // Otherwise key - MmdbKeys is the record offset, because Countries added MmdbKeys - 1 to 1 +
    // offset.
    const MmdbDatabase::Country country = database.Mmdb->CountryAt(uint32_t(key - MmdbKeys));
    if (country.Code.empty())
        return {"", LegacyCountryNames[0], false};
    // The file's own name first, then the legacy table's; a code in neither keeps "N/A" with
    // NameKnown false.
    if (!country.Name.empty())
        return {country.Code, country.Name, true};
    for (int i = 1; i < LegacyCountryCount; ++i)
        if (country.Code == LegacyCountryCodes[i])
            return {country.Code, LegacyCountryNames[i], true};
    return {country.Code, "N/A", false};
}

AsName AsOf(const Database &database, int family, uint64_t key)
{
    AsName as;
    // Every real key is 1 + something (AS number, offset), undone with key - 1 below; NoRecord (0)
    // means none.
    as.Known = key != NoRecord;
    if (as.Known && database.Location) {
        as.Number = uint32_t(key - 1);
        as.Organisation = database.Location->AsName(*as.Number);
    } else if (as.Known && database.Mmdb) {
        MmdbDatabase::As found = database.Mmdb->AsAt(uint32_t(key - 1));
        as.Number = found.Number;
        as.Organisation = std::move(found.Organisation);
        // A record with neither number nor organisation counts as no AS.
        as.Known = as.Number || !as.Organisation.empty();
    } else if (as.Known) {
        varnoth::geoip::AsRecord record = varnoth::geoip::ParseAsRecord(database.As.Record(key), family == 0);
        as.Number = record.Number;
        as.Organisation = std::move(record.Organisation);
    }
    return as;
}

Lookup::Lookup(Databases &databases, Receiver &receiver, bool many)
    : FDatabases(databases), FReceiver(receiver), FUntilTop(many ? TopAfter : 0)
{
}

void Lookup::Add(std::string_view field, Origin from)
{
    using namespace varnoth;
    // Slots are overwritten, not cleared: Family -1 keeps an entry off the lookup path, and Finish
    // then reads only What, Field and From.
    Entry &entry = FEntries[FCount++];
    entry.Field = field;
    entry.Text = field;
    entry.From = from;
    entry.Family = -1;
    entry.What = Unread::Kind::NotAnAddress;
    // A bare address, dotted IPv4 first: most fields are one, and this runs
    // for every line. The other forms only when it is not.
    if (const std::optional<uint32_t> ipv4 = ParseIPv4(field)) {
        AddIPv4(entry, *ipv4);
    } else if (const std::optional<Ipv6Bytes> ipv6 = ParseIPv6(field)) {
        AddIPv6(entry, *ipv6);
    } else {
        // Searches inside the field for an address. Text narrows to it while Field keeps what was
        // read. If none is found, Family stays -1 and the entry is answered as NotAnAddress.
        const LogAddress found = FindAddress(field);
        entry.Text = found.Text;
        if (found.Kind == LogAddress::Family::IPv4)
            AddIPv4(entry, found.IPv4);
        else if (found.Kind == LogAddress::Family::IPv6)
            AddIPv6(entry, found.IPv6);
    }
    // The arrays hold BatchSize entries, so a full batch is answered before the next Add.
    if (FCount == BatchSize)
        Finish();
}

void Lookup::AddUnread(Unread::Kind what, Origin from)
{
    Entry &entry = FEntries[FCount++];
    // Reset whole, so no view into an earlier buffer survives.
    entry = Entry{};
    entry.From = from;
    entry.Family = -1;
    entry.What = what;
    if (FCount == BatchSize)
        Finish();
}

void Lookup::Finish()
{
    // With many, FUntilTop starts at 4096 and drops by each batch's count, so after 64 full
    // batches it reaches 0 and the top tables load once; after that it stays 0. std::min stops a
    // partial batch from wrapping the unsigned count.
    if (FUntilTop > 0 && (FUntilTop -= std::min(FUntilTop, FCount)) == 0)
        LoadTops();
    // Must come before AsRecords: a location database shared by country and AS fills the AS keys
    // here and sets FAsAnswered.
    Countries();
    if (FDatabases.Asn) {
        AsRecords();
        // Each family's AS keys go to the receiver before any Answered, so it can fetch ahead.
        FReceiver.Coming(0, FAsKeys[0], FCount4);
        FReceiver.Coming(1, FAsKeys[1], FCount6);
    }
    const size_t count = FCount;
    // Reset before answers go out, so a Stop thrown part-way leaves an empty batch rather than a
    // stale one.
    FCount = FCount4 = FCount6 = 0;
    for (size_t i = 0; i < count; ++i) {
        const Entry &entry = FEntries[i];
        const int family = entry.Family;
        if (family < 0) {
            FReceiver.NotAnswered({entry.What, entry.Field, entry.From});
            continue;
        }
        const uint64_t country = FCountryKeys[family][entry.Slot];
        const uint64_t as = FDatabases.Asn ? FAsKeys[family][entry.Slot] : NoRecord;
        // Throws at this entry's turn, after the answers of the entries before it have gone out.
        if (country == Broken)
            Damaged(FDatabases.Country(family), entry.Text, FWhy[0][family]);
        if (as == Broken)
            Damaged(*FDatabases.As(family), entry.Text, FWhy[1][family]);
        FReceiver.Answered({entry.Field, entry.Text, family, entry.Zero, country, as});
    }
}

void Lookup::AddIPv4(Entry &entry, uint32_t ipv4)
{
    entry.Family = 0;
    entry.Zero = ipv4 == 0;
    // Slot links the entry to its place in the family's address array and, after the walks, in the
    // key arrays.
    entry.Slot = FCount4;
    FIPv4[FCount4++] = ipv4;
}

void Lookup::AddIPv6(Entry &entry, const varnoth::Ipv6Bytes &ipv6)
{
    // An IPv4-mapped address is answered from the IPv4 data.
    if (varnoth::IsIPv4Mapped(ipv6))
        return AddIPv4(entry, varnoth::MappedIPv4(ipv6));
    entry.Family = 1;
    entry.Zero = ipv6 == varnoth::Ipv6Bytes{};
    entry.Slot = FCount6;
    FIPv6[FCount6++] = ipv6;
}

void Lookup::LoadTops()
{
    for (Database *database : {&FDatabases.V4, &FDatabases.V6, &FDatabases.As4, &FDatabases.As6}) {
        // .mmdb and location databases have no top tables, and AS data is skipped unless it is
        // read.
        if (database->Mmdb || database->Location || (database->IsAs() && !FDatabases.Asn))
            continue;
        if (database->IsAs())
            database->As.LoadTop();
        else
            database->Data.LoadTop();
    }
}

// The key of each address's record in an .mmdb file: NoRecord or 1 + offset.
void Lookup::MmdbRecords(const Database &database, int family, size_t count, uint64_t *keys, std::string &why) const
{
    for (size_t slot = 0; slot < count; ++slot) {
        SocketAddress address{};
        if (family == 0) {
            address.V4.sin_family = AF_INET;
            // FIPv4 holds host order; sin_addr takes network order.
            address.V4.sin_addr.s_addr = htonl(FIPv4[slot]);
        } else {
            address.V6.sin6_family = AF_INET6;
            std::memcpy(address.V6.sin6_addr.s6_addr, FIPv6[slot].data(), 16);
        }
        try {
            const std::optional<uint32_t> offset = database.Mmdb->Lookup(&address.Any);
            // Offset 0 becomes key 1, kept apart from NoRecord.
            keys[slot] = offset ? 1 + uint64_t(*offset) : NoRecord;
        } catch (const std::runtime_error &error) {
            // The rest of the batch is still looked up; Finish throws when this slot is due. FWhy
            // keeps only the last failure's text.
            keys[slot] = Broken;
            why = error.what();
        }
    }
}

// Country keys (LocationKey) and, when `as` is given, AS keys (NoRecord or
// 1 + the AS number) from one lookup each.
void Lookup::LocationAnswers(const Database &database, int family, size_t count, uint64_t *countries,
                             uint64_t *as) const
{
    // The first twelve bytes are the IPv4-mapped prefix. A call handles one family, so for IPv4
    // only the last four bytes change, most significant first.
    unsigned char address[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    for (size_t slot = 0; slot < count; ++slot) {
        if (family == 0) {
            for (int i = 0; i < 4; ++i)
                address[12 + i] = uint8_t(FIPv4[slot] >> (24 - 8 * i));
        } else {
            std::memcpy(address, FIPv6[slot].data(), 16);
        }
        char code[3];
        uint32_t asn = 0, flags = 0;
        const bool found = database.Location->Answer(address, code, asn, flags);
        // Not found becomes key 0, which CountryOf reads as no country.
        countries[slot] = found ? LocationKey(code, flags) : 0;
        if (as)
            as[slot] = asn == 0 ? NoRecord : 1 + uint64_t(asn);
    }
}

void Lookup::Damaged(const Database &database, std::string_view text, const std::string &why)
{
    // .mmdb failures carry the reader's text, while a legacy walk only fails by leading outside
    // the file.
    if (database.Mmdb)
        throw Stop{Escaped(database.Path) + " is damaged: " + why + " (looking up " + std::string(text) + ")"};
    throw Stop{Escaped(database.Path) + " is damaged: the way to " + std::string(text) + " leads outside the file"};
}

void Lookup::Countries()
{
    for (int family = 0; family < 2; ++family) {
        const Database &database = FDatabases.Country(family);
        const size_t count = family == 0 ? FCount4 : FCount6;
        uint64_t *keys = FCountryKeys[family];
        FAsAnswered[family] = false;
        if (database.Location) {
            const Database *as = FDatabases.As(family);
            // True only when AS lookups use the same location database, so one Answer call per
            // address fills both key arrays.
            FAsAnswered[family] = as && as->Location == database.Location;
            LocationAnswers(database, family, count, keys, FAsAnswered[family] ? FAsKeys[family] : nullptr);
            continue;
        }
        if (database.Mmdb) {
            MmdbRecords(database, family, count, keys, FWhy[0][family]);
            for (size_t slot = 0; slot < count; ++slot)
                if (keys[slot] != NoRecord && keys[slot] != Broken)
                    keys[slot] += MmdbKeys - 1;
            continue;
        }
        int indexes[BatchSize];
        if (family == 0)
            database.Data.Countries(FIPv4, indexes, count);
        else
            database.Data.Countries(FIPv6, indexes, count);
        for (size_t slot = 0; slot < count; ++slot)
            keys[slot] = indexes[slot] < 0 ? Broken
                                           : uint64_t(indexes[slot] < varnoth::LegacyCountryCount ? indexes[slot] : 0);
    }
}

void Lookup::AsRecords()
{
    for (int family = 0; family < 2; ++family) {
        // Only called with --asn, so As(family) is not null.
        const Database &database = *FDatabases.As(family);
        const size_t count = family == 0 ? FCount4 : FCount6;
        uint64_t *keys = FAsKeys[family];
        if (FAsAnswered[family])
            continue;
        if (database.Location) {
            // The country keys of this call are not needed and are dropped.
            uint64_t countries[BatchSize];
            LocationAnswers(database, family, count, countries, keys);
            continue;
        }
        if (database.Mmdb) {
            MmdbRecords(database, family, count, keys, FWhy[1][family]);
            continue;
        }
        if (family == 0)
            database.As.Records(FIPv4, keys, count);
        else
            database.As.Records(FIPv6, keys, count);
    }
}

} // namespace cli::locate
