#include "cli/Locate.h"

#include "cli/DataFiles.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "core/Address.h"
#include "core/Json.h"
#include "core/LogLine.h"
#include "core/Terminal.h"
#include "core/Utf8.h"
#include "core/geoip/AsnDatabase.h"
#include "core/geoip/CountryDatabase.h"
#include "core/geoip/CountryTables.h"
#include "core/geoip/LegacyCountryTables.h"
#include "core/geoip/MmdbDatabase.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace cli {

namespace {

using varnoth::geoip::AsnDatabase;
using varnoth::geoip::CountryDatabase;
using varnoth::geoip::MmdbDatabase;

enum class Format { Tsv, GeoIPLookup, Json };

// Input is read and output written in large blocks: a million addresses take
// a few dozen system calls, not millions. Addresses from the command line get
// a smaller output buffer, which costs less to set up.
constexpr size_t InputSize = size_t(1) << 20;
constexpr size_t OutputSize = size_t(1) << 20;
constexpr size_t SmallOutputSize = size_t(1) << 13;
// How much of a bad field a message shows.
constexpr size_t ShownFieldSize = 200;


// A name from a database file in an answer: its controls escaped, as a
// file not of ours may hold any bytes; other characters as the file has them.
std::string FromDatabase(std::string_view text)
{
    return varnoth::EscapeControls(text, varnoth::ControlsKept::None);
}

const Reporter Me("locate");

void Message(const std::string &text)
{
    Me.Message(text);
}

int UsageError(const std::string &text)
{
    return Me.Usage(text);
}

// Standard output, in one big buffer. A write that fails is remembered and
// ends the run.
class Output
{
public:
    explicit Output(size_t size) : FBuffer(new char[size]), FSize(size) {}

    void Append(std::string_view text)
    {
        if (text.size() > FSize - FUsed) {
            Flush();
            if (text.size() > FSize) {
                WriteAll(text);
                return;
            }
        }
        std::memcpy(FBuffer.get() + FUsed, text.data(), text.size());
        FUsed += text.size();
    }

    void Flush()
    {
        WriteAll({FBuffer.get(), FUsed});
        FUsed = 0;
    }

    int Error() const noexcept { return FError; }

private:
    void WriteAll(std::string_view text)
    {
        while (!text.empty() && FError == 0) {
            const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                FError = errno;
            else
                text.remove_prefix(size_t(written));
        }
    }

    std::unique_ptr<char[]> FBuffer;
    size_t FSize;
    size_t FUsed = 0;
    int FError = 0;
};

// Ends the run: a database whose tree leads outside the file, or output that
// cannot be written.
struct Stop
{
    std::string Message;
};

void CheckOutput(const Output &output)
{
    if (output.Error() != 0)
        throw Stop{std::string("cannot write the answers: ") + std::strerror(output.Error())};
}

// One of the databases: country or AS data for IPv4 (editions 1 and 9) or
// IPv6 (12 and 21), a GeoIP legacy file or an .mmdb file, which may answer
// both families.
struct Database
{
    const char *Family;  // for messages
    const char *Option;  // the option that names it
    int Edition;         // the legacy edition it must be
    std::string Path;
    CountryDatabase Data;
    AsnDatabase As;
    std::shared_ptr<MmdbDatabase> Mmdb; // when the file is an .mmdb

    bool IsAs() const
    {
        return Edition == varnoth::geoip::EditionAsNum || Edition == varnoth::geoip::EditionAsNumV6;
    }
    const char *Kind() const { return IsAs() ? "AS" : "country"; }
};

// The window's GeoIP.dat has the country edition too, but numbers its
// countries by the window's older table: read with the current one, Jersey
// would come out as Great Britain and Serbia's addresses under another code.
std::optional<std::string> WindowTableError(const Database &database, const std::string &shownPath)
{
    if (database.Data.Info().rfind(varnoth::WindowTableMark, 0) != 0)
        return std::nullopt;
    return shownPath + " is the Varnoth window's GeoIP.dat, whose country table is the historical one (Serbia "
        "shows as YU there); for current country codes use GeoIPCountry.dat, made from the same data (the default "
        "without " + database.Option + ")";
}

// Ends the run with a message when a mapped database file is cut short while
// it is read (a copy or truncate over it in place): its pages past the new
// end are gone, and reading them raises SIGBUS. This covers every file mapped
// in the process, whichever reader mapped it. Only async-signal-safe calls.
void OnBusError(int)
{
    static const char Text[] = "varnoth-cli locate: a database file changed while it was read (cut short or "
                               "copied over in place); stopped\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, Text, sizeof Text - 1);
    ::_exit(ExitUsage);
}

void StopOnBusError()
{
    struct sigaction action{};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

// Opens an .mmdb file and checks that it has the fields the database is for.
std::optional<std::string> OpenMmdb(Database &database)
{
    const std::string path = Escaped(database.Path);
    const std::string expected = std::string(database.IsAs() ? "an AS database" : "a country database") + " that "
        + database.Option + " takes";
    database.Mmdb = std::make_shared<MmdbDatabase>();
    try {
        const std::string error = database.Mmdb->Open(database.Path);
        if (!error.empty())
            return path + " is damaged or not a MaxMind DB file (" + error + "), not " + expected;
        if (database.IsAs() ? !database.Mmdb->HasAs() : !database.Mmdb->HasCountries())
            return path + " is a MaxMind DB file without "
                + (database.IsAs() ? "AS numbers (autonomous_system_number)" : "country codes (country.iso_code or country_code)")
                + ", not " + expected;
    } catch (const std::runtime_error &error) {
        return path + " is damaged (" + error.what() + "), not " + expected;
    }
    return std::nullopt;
}

// Opens and checks a database; the message when it cannot be used.
std::optional<std::string> OpenDatabase(Database &database, CountryDatabase::Access access)
{
    using namespace varnoth::geoip;
    if (database.Path.empty())
        return std::string("cannot tell the program's own folder, where the ") + database.Family + " "
            + database.Kind() + " database is; name it with " + database.Option;
    if (IsMmdbFile(database.Path))
        return OpenMmdb(database);
    const std::string path = Escaped(database.Path);
    const std::string error =
        database.IsAs() ? database.As.Open(database.Path, access) : database.Data.Open(database.Path, access);
    if (!error.empty())
        return "cannot read the " + std::string(database.Family) + " " + database.Kind() + " database " + path + ": "
            + error;
    const Structure &layout = database.IsAs() ? database.As.Layout() : database.Data.Layout();
    // Every GeoIP file ends with its edition; a file cut short has lost it.
    if (!layout.Marker)
        return path + " is truncated or not a GeoIP database (no GeoIP edition at its end)";
    if (layout.Edition != database.Edition) {
        const char *name = EditionName(layout.Edition);
        const std::string kind = name ? std::string("a ") + name + " database"
                                      : "of an unknown GeoIP edition (" + std::to_string(layout.Edition) + ")";
        const std::string wanted = database.IsAs() ? std::string("an AS database for ") + database.Family
                                                   : std::string("the ") + database.Family + " country database";
        return path + " is " + kind + ", not " + wanted + " (" + EditionName(database.Edition) + ") that "
            + database.Option + " takes";
    }
    if (layout.Edition == EditionCountry)
        return WindowTableError(database, path);
    return std::nullopt;
}

// How a message shows a field from the input; long ones cut.
std::string Shown(std::string_view field)
{
    if (field.size() <= ShownFieldSize)
        return Escaped(field);
    return Escaped(field.substr(0, ShownFieldSize)) + "...";
}

bool IsFile(const std::string &name)
{
    struct stat info;
    return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Whether a text holds only characters that a JSON string takes as they
// are and that a parsed address is made of (hex digits, '.' and ':').
bool PlainInJson(std::string_view text)
{
    static constexpr auto Plain = [] {
        std::array<bool, 256> plain{};
        for (const char c : std::string_view("0123456789abcdefABCDEF.:"))
            plain[static_cast<unsigned char>(c)] = true;
        return plain;
    }();
    bool plain = true;
    for (const char c : text)
        plain &= Plain[static_cast<unsigned char>(c)];
    return plain;
}

// The messages for inputs that are not addresses. The first few are named;
// the others are counted into one line at the end, so that the answers of a
// log with many such lines are not buried under their messages. Quiet: only
// that line, counting all.
class Complaints
{
public:
    Complaints(bool quiet, Output &output) : FQuiet(quiet), FOutput(output) {}

    void Add(const char *where, unsigned long number, std::string_view field)
    {
        FAny = true;
        // "locate access.log" meant the file's lines.
        const bool file = std::strcmp(where, "argument") == 0 && IsFile(std::string(field));
        if (!file && (FQuiet || FNamed == Named)) {
            if (FMore++ == 0)
                FFirstMore = std::string(where) + " " + std::to_string(number);
            (std::strcmp(where, "line") == 0 ? FMoreLines : FMoreArguments) = true;
            return;
        }
        ++FNamed;
        std::string text = std::string(where) + " " + std::to_string(number) + ": not an IPv4 or IPv6 address: \""
            + Shown(field) + "\"";
        if (file)
            text += "; to read that file's lines, give it as standard input: < " + Shown(field);
        // What was answered before goes out first, so that a terminal shows
        // the message after the answers of the lines before it.
        FOutput.Flush();
        Message(text);
    }

    // The line that counts the inputs not named, after the answers.
    void Finish()
    {
        if (FMore == 0)
            return;
        const char *noun = FMoreLines && FMoreArguments ? "inputs" : FMoreLines ? "lines" : "arguments";
        std::string text = std::to_string(FMore) + (FNamed > 0 ? " more " : " ");
        if (FMore == 1)
            text += std::string(noun, std::strlen(noun) - 1) + " was not an address, at ";
        else
            text += std::string(noun) + " were not addresses; first at ";
        FOutput.Flush();
        Message(text + FFirstMore);
    }

    bool Any() const noexcept { return FAny; }

private:
    // Inputs named one by one before the rest are only counted.
    static constexpr unsigned long Named = 5;

    bool FQuiet;
    Output &FOutput;
    bool FAny = false;
    unsigned long FNamed = 0;
    unsigned long FMore = 0;
    std::string FFirstMore; // "line 17"
    bool FMoreLines = false;
    bool FMoreArguments = false;
};

// Answers addresses in the chosen format, in their order. They are taken in
// batches, whose walks go on side by side (CountryDatabase::Countries).
class Answers
{
public:
    // `as4` and `as6` are null without --asn.
    // `many`: addresses may come by the million, so once a few thousand
    // have, walks start below tables of the trees' top levels.
    Answers(Format format, bool everyLine, Database &v4, Database &v6, Database *as4, Database *as6,
            Output &output, Complaints &complaints, bool many)
        : FFormat(format), FEveryLine(everyLine), FDatabases{&v4, &v6}, FAs{as4, as6}, FOutput(output),
          FComplaints(complaints), FUntilTop(many ? TopAfter : 0)
    {
    }

    // Takes one field of the input, which must stay valid until Finish.
    void Add(std::string_view field, const char *where, unsigned long number)
    {
        using namespace varnoth;
        Entry &entry = FEntries[FCount++];
        entry.Field = field;
        entry.Text = field;
        entry.Where = where;
        entry.Number = number;
        entry.Family = -1;
        // A bare address, dotted IPv4 first: most fields are one, and this
        // runs for every line. The other forms only when it is not.
        if (const std::optional<uint32_t> ipv4 = ParseIPv4(field)) {
            AddIPv4(entry, *ipv4);
        } else if (const std::optional<Ipv6Bytes> ipv6 = ParseIPv6(field)) {
            AddIPv6(entry, *ipv6);
        } else {
            const LogAddress found = FindAddress(field);
            entry.Text = found.Text;
            if (found.Kind == LogAddress::Family::IPv4)
                AddIPv4(entry, found.IPv4);
            else if (found.Kind == LogAddress::Family::IPv6)
                AddIPv6(entry, found.IPv6);
        }
        if (FCount == BatchSize)
            Finish();
    }

    // A blank line, answered by a line of its own only with --every-line.
    void AddBlank(const char *where, unsigned long number)
    {
        if (!FEveryLine)
            return;
        Entry &entry = FEntries[FCount++];
        entry = Entry{};
        entry.Where = where;
        entry.Number = number;
        entry.Family = -2;
        if (FCount == BatchSize)
            Finish();
    }

    // Answers what was taken.
    void Finish()
    {
        if (FUntilTop > 0 && (FUntilTop -= std::min(FUntilTop, FCount)) == 0)
            LoadTops();
        Countries();
        if (FAs[0])
            AsRecords();
        const size_t count = FCount;
        FCount = FCount4 = FCount6 = 0;
        for (size_t i = 0; i < count; ++i) {
            const Entry &entry = FEntries[i];
            if (entry.Family < 0) {
                if (entry.Family == -1)
                    FComplaints.Add(entry.Where, entry.Number, entry.Field);
                if (FEveryLine)
                    EmitUnread(entry);
                continue;
            }
            Emit(entry);
        }
    }

private:
    static constexpr size_t BatchSize = 64;
    // The top tables cost about as much as this many walks without them.
    static constexpr size_t TopAfter = 4096;
    // A country answer's key: the legacy index, or an .mmdb record's offset
    // past the legacy indexes. An AS answer's key: the record's offset.
    static constexpr uint64_t MmdbKeys = varnoth::LegacyCountryCount;
    static constexpr uint64_t NoRecord = 0;
    // A walk that found the file damaged; the run stops when its answer is
    // due, after those of the addresses before it.
    static constexpr uint64_t Broken = ~uint64_t(0);

    struct Entry;

    void AddIPv4(Entry &entry, uint32_t ipv4)
    {
        entry.Family = 0;
        entry.Zero = ipv4 == 0;
        entry.Slot = FCount4;
        FIPv4[FCount4++] = ipv4;
    }

    void AddIPv6(Entry &entry, const varnoth::Ipv6Bytes &ipv6)
    {
        // An IPv4-mapped address is answered from the IPv4 data.
        if (varnoth::IsIPv4Mapped(ipv6))
            return AddIPv4(entry, varnoth::MappedIPv4(ipv6));
        entry.Family = 1;
        entry.Zero = ipv6 == varnoth::Ipv6Bytes{};
        entry.Slot = FCount6;
        FIPv6[FCount6++] = ipv6;
    }

    struct Entry
    {
        std::string_view Field; // as read
        std::string_view Text;  // the address in it
        const char *Where;
        unsigned long Number;
        int Family; // 0: answered from the IPv4 data, 1: from the IPv6 data, -1: not an address, -2: blank
        bool Zero;  // the all-zero address
        size_t Slot; // in the family's arrays
    };

    // The address of an entry for libmaxminddb.
    struct SocketAddress
    {
        union {
            sockaddr Any;
            sockaddr_in V4;
            sockaddr_in6 V6;
        };
    };
    SocketAddress Socket(int family, size_t slot) const
    {
        SocketAddress address{};
        if (family == 0) {
            address.V4.sin_family = AF_INET;
            address.V4.sin_addr.s_addr = htonl(FIPv4[slot]);
        } else {
            address.V6.sin6_family = AF_INET6;
            std::memcpy(address.V6.sin6_addr.s6_addr, FIPv6[slot].data(), 16);
        }
        return address;
    }

    // The key of each address's record in an .mmdb file: NoRecord or 1 + offset.
    void MmdbRecords(const Database &database, int family, size_t count, uint64_t *keys, std::string &why) const
    {
        for (size_t slot = 0; slot < count; ++slot) {
            const SocketAddress address = Socket(family, slot);
            try {
                const std::optional<uint32_t> offset = database.Mmdb->Lookup(&address.Any);
                keys[slot] = offset ? 1 + uint64_t(*offset) : NoRecord;
            } catch (const std::runtime_error &error) {
                keys[slot] = Broken;
                why = error.what();
            }
        }
    }

    // Stops the run for an address whose walk found the file damaged.
    [[noreturn]] static void Damaged(const Database &database, std::string_view text, const std::string &why)
    {
        if (database.Mmdb)
            throw Stop{Escaped(database.Path) + " is damaged: " + why + " (looking up " + std::string(text) + ")"};
        throw Stop{Escaped(database.Path) + " is damaged: the way to " + std::string(text) + " leads outside the file"};
    }

    void LoadTops()
    {
        for (Database *database : {FDatabases[0], FDatabases[1], FAs[0], FAs[1]}) {
            if (!database || database->Mmdb)
                continue;
            if (database->IsAs())
                database->As.LoadTop();
            else
                database->Data.LoadTop();
        }
    }

    void Countries()
    {
        for (int family = 0; family < 2; ++family) {
            const Database &database = *FDatabases[family];
            const size_t count = family == 0 ? FCount4 : FCount6;
            uint64_t *keys = FCountryKeys[family];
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

    void AsRecords()
    {
        for (int family = 0; family < 2; ++family) {
            const Database &database = *FAs[family];
            const size_t count = family == 0 ? FCount4 : FCount6;
            uint64_t *keys = FAsKeys[family];
            if (database.Mmdb) {
                MmdbRecords(database, family, count, keys, FWhy[1][family]);
                continue;
            }
            if (family == 0)
                database.As.Records(FIPv4, keys, count);
            else
                database.As.Records(FIPv6, keys, count);
            static_assert(AsnDatabase::Outside == Broken);
        }
    }

    // The line of --every-line for a field that is not an address or a
    // blank line: in TSV the field shown as messages show it and two empty
    // columns; what geoiplookup prints for what it cannot read; in JSON the
    // input and the error.
    void EmitUnread(const Entry &entry)
    {
        const bool blank = entry.Family == -2;
        // geoiplookup6's line for what looks like IPv6.
        const int family = std::count(entry.Field.begin(), entry.Field.end(), ':') >= 2 ? 1 : 0;
        switch (FFormat) {
        case Format::Tsv:
            // With --asn, the AS's two columns are empty too.
            FScratch.assign(Shown(entry.Field)).append(FAs[0] ? "\t\t\t\t\n" : "\t\t\n");
            break;
        case Format::GeoIPLookup:
            FScratch.clear();
            for (const Database *database : {FDatabases[family], FAs[family]})
                if (database)
                    FScratch.append(EditionName(database->Edition))
                        .append(": can't resolve hostname ( ")
                        .append(Shown(entry.Field))
                        .append(" )\n");
            break;
        case Format::Json:
            FScratch.assign("{\"input\":");
            varnoth::AppendJsonString(FScratch, entry.Field);
            FScratch.append(blank ? ",\"error\":\"blank line\"}\n" : ",\"error\":\"not an IPv4 or IPv6 address\"}\n");
            break;
        }
        FOutput.Append(FScratch);
    }

    void Emit(const Entry &entry)
    {
        const int family = entry.Family;
        const uint64_t country = FCountryKeys[family][entry.Slot];
        const uint64_t as = FAs[family] ? FAsKeys[family][entry.Slot] : NoRecord;
        if (country == Broken)
            Damaged(*FDatabases[family], entry.Text, FWhy[0][family]);
        if (as == Broken)
            Damaged(*FAs[family], entry.Text, FWhy[1][family]);
        switch (FFormat) {
        case Format::Tsv:
            FOutput.Append(entry.Text);
            break;
        case Format::GeoIPLookup:
            // The GeoIP legacy tools take the all-zero address for one they
            // could not read.
            if (entry.Zero) {
                Unresolved(EditionName(FDatabases[family]->Edition), entry.Text);
                if (FAs[family])
                    Unresolved(EditionName(FAs[family]->Edition), entry.Text);
                return;
            }
            break;
        case Format::Json:
            // A parsed address is mostly hex digits, dots and colons, which
            // need no escaping: only other text goes through the escaper.
            // The country's part closes the address's string.
            if (PlainInJson(entry.Text)) {
                FOutput.Append("{\"address\":\"");
                FOutput.Append(entry.Text);
            } else {
                FScratch.assign("{\"address\":");
                varnoth::AppendJsonString(FScratch, entry.Text);
                FScratch.pop_back();
                FOutput.Append(FScratch);
            }
            break;
        }
        // The last part of a line ends it.
        FOutput.Append(CountryAnswer(family, country));
        if (FAs[family])
            FOutput.Append(AsAnswer(family, as));
    }

    // What ends an answer line after its last part.
    const char *LineEnd() const
    {
        switch (FFormat) {
        case Format::Tsv:
            return "\n";
        case Format::Json:
            return "}\n";
        case Format::GeoIPLookup:
            break;
        }
        return "";
    }

    void Unresolved(const char *edition, std::string_view text)
    {
        FOutput.Append(edition);
        FOutput.Append(": can't resolve hostname ( ");
        FOutput.Append(text);
        FOutput.Append(" )\n");
    }

    static const char *EditionName(int edition) { return varnoth::geoip::EditionName(edition); }

    // A country's part of an answer line, made the first time it is needed,
    // so that one lookup does not pay for all of them.
    const std::string &CountryAnswer(int family, uint64_t key)
    {
        using namespace varnoth;
        if (key < MmdbKeys) {
            std::string &answer = FAnswers[family][key];
            if (answer.empty())
                answer = CountryText(family, key == 0 ? "" : LegacyCountryCodes[key], LegacyCountryNames[key]);
            return answer;
        }
        std::string &answer = FMmdbAnswers[family][key];
        if (answer.empty()) {
            const MmdbDatabase::Country country = FDatabases[family]->Mmdb->CountryAt(uint32_t(key - MmdbKeys));
            std::string name = country.Name;
            if (name.empty()) {
                name = "N/A";
                for (int i = 1; i < LegacyCountryCount; ++i)
                    if (country.Code == LegacyCountryCodes[i])
                        name = LegacyCountryNames[i];
            }
            answer = CountryText(family, country.Code, country.Code.empty() ? LegacyCountryNames[0] : name);
        }
        return answer;
    }

    // `code` empty: no country. Ends the line unless an AS part follows.
    std::string CountryText(int family, const std::string &rawCode, const std::string &rawName) const
    {
        using namespace varnoth;
        const std::string code = FromDatabase(rawCode), name = FromDatabase(rawName);
        const char *end = FAs[family] ? "" : LineEnd();
        switch (FFormat) {
        case Format::Tsv:
            return "\t" + (code.empty() ? std::string("--") : code) + "\t" + name + end;
        case Format::GeoIPLookup:
            return std::string(EditionName(FDatabases[family]->Edition)) + ": "
                + (code.empty() ? "IP Address not found" : code + ", " + name) + "\n";
        case Format::Json:
            break;
        }
        if (code.empty())
            return std::string("\",\"code\":null,\"name\":null") + end;
        std::string answer = "\",\"code\":";
        AppendJsonString(answer, rawCode);
        answer += ",\"name\":";
        AppendJsonString(answer, rawName);
        return answer + end;
    }

    const std::string &AsAnswer(int family, uint64_t key)
    {
        const auto [found, added] = FAsAnswers[family].try_emplace(key);
        if (!added)
            return found->second;
        const Database &database = *FAs[family];
        std::optional<uint32_t> number;
        std::string organisation;
        bool known = key != NoRecord;
        if (known && database.Mmdb) {
            MmdbDatabase::As as = database.Mmdb->AsAt(uint32_t(key - 1));
            number = as.Number;
            organisation = std::move(as.Organisation);
            known = number || !organisation.empty();
        } else if (known) {
            varnoth::geoip::AsRecord record = varnoth::geoip::ParseAsRecord(database.As.Record(key), family == 0);
            number = record.Number;
            organisation = std::move(record.Organisation);
        }
        const std::string shownNumber = number ? "AS" + std::to_string(*number) : std::string();
        std::string &answer = found->second;
        switch (FFormat) {
        case Format::Tsv:
            answer = "\t" + (number ? shownNumber : std::string("--")) + "\t" + FromDatabase(organisation);
            break;
        case Format::GeoIPLookup: {
            answer = std::string(EditionName(database.Edition)) + ": ";
            if (!known)
                answer += "IP Address not found";
            else if (!number)
                answer += FromDatabase(organisation);
            else
                answer += shownNumber + (organisation.empty() ? "" : " " + FromDatabase(organisation));
            answer += "\n";
            break;
        }
        case Format::Json:
            answer = ",\"asn\":" + (number ? std::to_string(*number) : std::string("null")) + ",\"as_org\":";
            if (!known || organisation.empty())
                answer += "null";
            else
                varnoth::AppendJsonString(answer, organisation);
            break;
        }
        answer += LineEnd();
        return answer;
    }

    Format FFormat;
    bool FEveryLine;
    Database *FDatabases[2];
    Database *FAs[2];
    Output &FOutput;
    Complaints &FComplaints;
    size_t FUntilTop;
    Entry FEntries[BatchSize];
    size_t FCount = 0;
    uint32_t FIPv4[BatchSize];
    size_t FCount4 = 0;
    varnoth::Ipv6Bytes FIPv6[BatchSize];
    size_t FCount6 = 0;
    uint64_t FCountryKeys[2][BatchSize];
    uint64_t FAsKeys[2][BatchSize];
    std::string FAnswers[2][varnoth::LegacyCountryCount];
    std::unordered_map<uint64_t, std::string> FMmdbAnswers[2];
    std::unordered_map<uint64_t, std::string> FAsAnswers[2];
    std::string FScratch;
    std::string FWhy[2][2]; // [country, AS][family]: why an .mmdb lookup failed
};

// Each line of standard input: lines end at LF, CR LF or a lone CR, and a
// byte order mark before the first is dropped. A line longer than the buffer
// is judged by what the buffer holds of it.
void ReadLines(Answers &answers, Output &output)
{
    const std::unique_ptr<char[]> input(new char[InputSize]);
    char *const buffer = input.get();
    size_t held = 0;
    unsigned long number = 0;
    bool skipping = false; // the rest of an over-long line, already answered
    bool afterCr = false;  // the last line ended at a CR at the end of the buffer
    const auto line = [&](const char *begin, const char *end) {
        if (skipping) {
            skipping = false;
            return;
        }
        if (++number == 1 && end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
            begin += 3;
        const std::string_view field = varnoth::FirstField({begin, size_t(end - begin)});
        if (!field.empty())
            answers.Add(field, "line", number);
        else
            answers.AddBlank("line", number);
    };
    for (;;) {
        // Answers go out before waiting for more, so that they appear as
        // lines come in.
        output.Flush();
        CheckOutput(output);
        ssize_t got;
        do
            got = ::read(STDIN_FILENO, buffer + held, InputSize - held);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            throw Stop{std::string("cannot read standard input: ") + std::strerror(errno)};
        const bool end = got == 0;
        held += size_t(got);

        const char *const stop = buffer + held;
        const char *const start = varnoth::SplitLines(buffer, stop, afterCr, line);
        held = size_t(stop - start);
        if (end) {
            if (held > 0)
                line(start, stop);
            answers.Finish();
            return;
        }
        if (held == InputSize) {
            line(start, stop);
            skipping = true;
            held = 0;
        }
        // The fields point into the buffer: answered before it moves.
        answers.Finish();
        if (held > 0 && start != buffer)
            std::memmove(buffer, start, held);
    }
}

} // namespace

const std::vector<OptionSpec> &Locate::Options() const
{
    static const std::vector<OptionSpec> options{
        {"--format", 0, "FORMAT",
         "  --format tsv          the address, TAB, the country code, TAB, the country\n"
         "                        name; -- and N/A for no country (the default); with\n"
         "                        --asn then TAB, AS15169, TAB, the organisation (--\n"
         "                        and an empty field for no AS)\n"
         "  --format geoiplookup  what geoiplookup -f FILE and geoiplookup6 -f FILE6 print;\n"
         "                        with --asn each country line is followed by the line\n"
         "                        of the AS file\n"
         "  --format json         one JSON object a line: address, code and name, with\n"
         "                        --asn asn (a number) and as_org (null when unknown)\n"},
        {"--database", 0, "FILE",
         "  --database FILE       the IPv4 country database (GeoIP Country Edition, or an\n"
         "                        .mmdb file); GeoIPCountry.dat of the program's data by\n"
         "                        default. An .mmdb file with an IPv6 tree answers IPv6\n"
         "                        addresses too, unless --database6 names another file.\n"},
        {"--database6", 0, "FILE",
         "  --database6 FILE      the IPv6 country database (GeoIP Country V6 Edition, or\n"
         "                        an .mmdb file); GeoIPv6Country.dat by default\n"},
        {"--asn", 0, nullptr,
         "  --asn                 adds the AS of each address\n"},
        {"--asn-database", 0, "FILE",
         "  --asn-database FILE   the IPv4 AS database (GeoIP ASNum Edition, or an .mmdb\n"
         "                        file); GeoIPASNum.dat by default; implies --asn\n"},
        {"--asn-database6", 0, "FILE",
         "  --asn-database6 FILE  the IPv6 AS database (GeoIP ASNum V6 Edition, or an\n"
         "                        .mmdb file); GeoIPASNumv6.dat by default; implies --asn\n"},
        {"--every-line", 0, nullptr,
         "  --every-line          one output line for every input, so that answers pair\n"
         "                        with input lines: for a line that is not an address\n"
         "                        or is empty, the field and two empty columns (tsv),\n"
         "                        geoiplookup's \"can't resolve hostname\" line, or\n"
         "                        {\"input\":...,\"error\":...} (json)\n"},
        {"--quiet", 'q', nullptr,
         "  -q, --quiet           no message for each input that is not an address,\n"
         "                        only the line that counts them\n"},
    };
    return options;
}

std::string Locate::Help() const
{
    return std::string("Usage: varnoth-cli locate [--format tsv|geoiplookup|json] [--database FILE]\n"
           "                          [--database6 FILE] [--asn] [--asn-database FILE]\n"
           "                          [--asn-database6 FILE] [-q] [--every-line]\n"
           "                          [ADDRESS...]\n"
           "\n"
           "The country of IPv4 and IPv6 addresses, and with --asn the AS (autonomous\n"
           "system: its number and organisation) that announces them, offline, from GeoIP\n"
           "legacy databases or MaxMind DB (.mmdb) files.\n"
           "Each ADDRESS is answered in turn; with none, or for \"-\", each line of\n"
           "standard input, whose first whitespace-separated field is the address (so an\n"
           "access log can be piped in: varnoth-cli locate < access.log). Lines end at\n"
           "LF, CR LF or CR; empty lines are skipped. IPv4 addresses are dotted, IPv6\n"
           "addresses in any RFC 4291 form; an IPv4-mapped address (::ffff:192.0.2.1) is\n"
           "answered from the IPv4 database. As logs write them, 192.0.2.1:8080,\n"
           "[2001:db8::1]:443, [2001:db8::1], fe80::1%eth0 (the zone dropped) and the\n"
           "first entry of a forwarded-for list (192.0.2.1,198.51.100.7) are read too;\n"
           "the answer shows the address itself. Forms that could be read two ways\n"
           "(010.1.1.1, 1.2.3) are not addresses.\n"
           "\n"
           "Options:\n")
        + OptionsHelp(Options())
        + "\n"
           ".mmdb files are told by their content and read with libmaxminddb: the country\n"
           "from country.iso_code (GeoLite2, DB-IP) or country_code (ip-location-db), the\n"
           "AS from autonomous_system_number and autonomous_system_organization.\n"
           "The bundled AS data: RouteViews and DB-IP through ip-location-db (CC BY 4.0),\n"
           "dated 17 June 2026; varnoth-cli --version names it.\n"
           "\n"
           "Requests per organisation in an access log:\n"
           "  varnoth-cli locate --asn < access.log | cut -f 5 | sort | uniq -c | sort -rn\n"
           "\n"
           "The first 5 inputs that are not addresses are named on standard error, the\n"
           "others counted in one line at the end; they are skipped.\n"
           "With no ADDRESS and a terminal as standard input, this help is shown.\n"
        + ExitStatusHelp({{ExitOk, "all answered"},
                          {ExitPartial, "some input was not an address"},
                          {ExitUsage, "bad usage or a database that cannot be used"}});
}

int Locate::Execute(const std::vector<std::string> &args)
{
    Format format = Format::Tsv;
    Database v4{"IPv4", "--database", varnoth::geoip::EditionCountry, {}, {}, {}, {}};
    Database v6{"IPv6", "--database6", varnoth::geoip::EditionCountryV6, {}, {}, {}, {}};
    Database as4{"IPv4", "--asn-database", varnoth::geoip::EditionAsNum, {}, {}, {}, {}};
    Database as6{"IPv6", "--asn-database6", varnoth::geoip::EditionAsNumV6, {}, {}, {}, {}};
    std::optional<std::string> path4, path6, asPath4, asPath6;
    bool asn = false;
    std::vector<std::string> inputs;
    bool quiet = false, everyLine = false;
    std::string error;
    const std::optional<ScannedLine> line = ScanOptions(Options(), args, error);
    if (!line)
        return UsageError(error);
    inputs = line->Operands;
    for (const GivenOption &option : line->Options) {
        const std::string name = option.Spec->Name, &value = option.Value;
        if (name == "--format") {
            if (value == "tsv")
                format = Format::Tsv;
            else if (value == "geoiplookup")
                format = Format::GeoIPLookup;
            else if (value == "json")
                format = Format::Json;
            else
                return UsageError("unknown format " + Quoted(value) + " (tsv, geoiplookup or json)");
        } else if (name == "--database") {
            path4 = value;
        } else if (name == "--database6") {
            path6 = value;
        } else if (name == "--quiet") {
            quiet = true;
        } else if (name == "--every-line") {
            everyLine = true;
        } else if (name == "--asn") {
            asn = true;
        } else if (name == "--asn-database") {
            asPath4 = value;
            asn = true;
        } else if (name == "--asn-database6") {
            asPath6 = value;
            asn = true;
        }
    }

    if (inputs.empty()) {
        // Nothing to answer yet, and someone at the terminal: say how to ask
        // rather than wait for lines in silence. "-" still reads the terminal.
        if (::isatty(STDIN_FILENO) == 1) {
            {
                StandardOutput out(Me, 1 << 13);
                out.Write(Help());
            }
            return ExitUsage;
        }
        inputs.push_back("-");
    }
    StopOnBusError();
    // Standard input may bring many addresses: the databases are mapped into
    // memory, and once a few thousand addresses came, walks start below
    // tables of the trees' top levels (Answers). A few
    // addresses from the command line read a few small blocks of the files.
    const bool many = std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
    const auto access = many ? CountryDatabase::Access::Mapped : CountryDatabase::Access::Reads;

    // Every database is checked before anything is answered, so that an
    // unusable one leaves standard output empty. An .mmdb file named for
    // IPv4 answers IPv6 too, unless another file is named for it.
    const std::string dir = DataDir();
    const auto place = [&dir](Database &database, const std::optional<std::string> &path, const char *name) {
        if (path)
            database.Path = *path;
        else if (!dir.empty())
            database.Path = dir + '/' + name;
    };
    place(v4, path4, DefaultDatabase);
    place(v6, path6, DefaultDatabase6);
    place(as4, asPath4, DefaultAsDatabase);
    place(as6, asPath6, DefaultAsDatabase6);
    std::vector<std::pair<Database *, Database *>> pairs{{&v4, &v6}};
    if (asn)
        pairs.emplace_back(&as4, &as6);
    for (const auto &[ipv4, ipv6] : pairs) {
        if (const std::optional<std::string> error = OpenDatabase(*ipv4, access)) {
            Message(*error);
            return ExitUsage;
        }
        const bool named6 = ipv6 == &v6 ? path6.has_value() : asPath6.has_value();
        if (ipv4->Mmdb && !named6) {
            ipv6->Mmdb = ipv4->Mmdb;
            ipv6->Path = ipv4->Path;
        } else if (const std::optional<std::string> error = OpenDatabase(*ipv6, access)) {
            Message(*error);
            return ExitUsage;
        }
    }
    Output output(many ? OutputSize : SmallOutputSize);
    Complaints complaints(quiet, output);
    Answers answers(format, everyLine, v4, v6, asn ? &as4 : nullptr, asn ? &as6 : nullptr, output, complaints,
                    many);
    try {
        unsigned long argument = 0;
        for (const std::string &input : inputs) {
            if (input == "-")
                ReadLines(answers, output);
            else
                answers.Add(input, "argument", ++argument);
        }
        answers.Finish();
        output.Flush();
        CheckOutput(output);
    } catch (const Stop &stop) {
        output.Flush();
        Message(stop.Message);
        return ExitUsage;
    }
    complaints.Finish();
    return complaints.Any() ? ExitPartial : ExitOk;
}

} // namespace cli
