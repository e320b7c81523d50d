#pragma once

#include "cli/LocateDatabases.h"
#include "core/Address.h"
#include "core/geoip/LegacyCountryTables.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli::locate {

// Ends the run: a database whose tree leads outside the file, input or
// output that cannot be read or written. An empty message: said already.
struct Stop
{
    std::string Message;
};

// Where an input came from, for messages: "line" 17, "argument" 2.
struct Origin
{
    const char *Where;
    unsigned long Number;
};

// An address answered: what names its country and AS records (CountryOf,
// AsOf).
struct Answer
{
    std::string_view Field; // as read
    std::string_view Text;  // the address in it
    int Family;             // 0: answered from the IPv4 data, 1: from the IPv6 data
    bool Zero;              // the all-zero address
    uint64_t Country;
    uint64_t As; // NoRecord without --asn
};

// An input that is no address: a field that is none, a line without the
// chosen field (Missing), or a blank line (Blank, which is no fault).
struct Unread
{
    enum class Kind { NotAnAddress, Missing, Blank };
    Kind What;
    std::string_view Field; // as read; empty unless NotAnAddress
    Origin From;
};

// Where a batch's answers go, in the order of the inputs.
class Receiver
{
public:
    virtual ~Receiver() = default;
    // The AS keys (Answer::As) of a family's addresses in the batch whose
    // answers come next, so that what they need can be fetched ahead.
    virtual void Coming(int /*family*/, const uint64_t * /*as*/, size_t /*count*/) {}
    virtual void Answered(const Answer &answer) = 0;
    virtual void NotAnswered(const Unread &input) = 0;
};

// A country answer's key: the legacy index, or an .mmdb record's offset past
// the legacy indexes. An AS answer's key: the record's offset, or NoRecord.
inline constexpr uint64_t MmdbKeys = varnoth::LegacyCountryCount;
inline constexpr uint64_t NoRecord = 0;

// A country as the data names it: Code empty for none (Name then "N/A");
// NameKnown false when the name is only "N/A" for want of one.
struct CountryName
{
    std::string Code, Name;
    bool NameKnown = false;
};
CountryName CountryOf(const Database &database, uint64_t key);
// The flags of a location database's network ("anycast", ...); none for
// other kinds of database.
std::vector<const char *> FlagsOf(const Database &database, uint64_t key);

// An AS as the data names it. Known: the address has a record at all.
struct AsName
{
    bool Known = false;
    std::optional<uint32_t> Number;
    std::string Organisation;
};
AsName AsOf(const Database &database, int family, uint64_t key);

// Answers addresses in their order, taken in batches whose walks go on side
// by side (CountryDatabase::Countries), to a Receiver.
class Lookup
{
public:
    // `many`: addresses may come by the million, so once a few thousand
    // have, walks start below tables of the trees' top levels.
    Lookup(Databases &databases, Receiver &receiver, bool many);

    // Takes one field of the input, which must stay valid until Finish.
    void Add(std::string_view field, Origin from);
    // An input without an address to look up: passed on in its turn.
    void AddUnread(Unread::Kind what, Origin from);
    // Answers what was taken.
    void Finish();

private:
    static constexpr size_t BatchSize = 64;
    // The top tables cost about as much as this many walks without them.
    static constexpr size_t TopAfter = 4096;

    struct Entry
    {
        std::string_view Field, Text;
        Origin From;
        int Family; // 0, 1; -1 for an input without an address
        Unread::Kind What;
        bool Zero;
        size_t Slot; // in the family's arrays
    };

    void AddIPv4(Entry &entry, uint32_t ipv4);
    void AddIPv6(Entry &entry, const varnoth::Ipv6Bytes &ipv6);
    void LoadTops();
    void MmdbRecords(const Database &database, int family, size_t count, uint64_t *keys, std::string &why) const;
    void LocationAnswers(const Database &database, int family, size_t count, uint64_t *countries, uint64_t *as) const;
    void Countries();
    void AsRecords();
    [[noreturn]] static void Damaged(const Database &database, std::string_view text, const std::string &why);

    Databases &FDatabases;
    Receiver &FReceiver;
    size_t FUntilTop;
    Entry FEntries[BatchSize];
    size_t FCount = 0;
    uint32_t FIPv4[BatchSize];
    size_t FCount4 = 0;
    varnoth::Ipv6Bytes FIPv6[BatchSize];
    size_t FCount6 = 0;
    uint64_t FCountryKeys[2][BatchSize];
    uint64_t FAsKeys[2][BatchSize];
    bool FAsAnswered[2] = {}; // by the country lookup, from one location database
    std::string FWhy[2][2]; // [country, AS][family]: why an .mmdb lookup failed
};

} // namespace cli::locate
