#include "cli/Locate.h"

#include "cli/DataFiles.h"
#include "core/Address.h"
#include "core/Json.h"
#include "core/LogLine.h"
#include "core/Terminal.h"
#include "core/Utf8.h"
#include "core/geoip/CountryDatabase.h"
#include "core/geoip/CountryTables.h"
#include "core/geoip/LegacyCountryTables.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

using varnoth::geoip::CountryDatabase;

enum class Format { Tsv, GeoIPLookup, Json };

// Input is read and output written in large blocks: a million addresses take
// a few dozen system calls, not millions. Addresses from the command line get
// a smaller output buffer, which costs less to set up.
constexpr size_t InputSize = size_t(1) << 20;
constexpr size_t OutputSize = size_t(1) << 20;
constexpr size_t SmallOutputSize = size_t(1) << 13;
// How much of a bad field a message shows.
constexpr size_t ShownFieldSize = 200;

constexpr char Me[] = "varnoth-cli locate";

// Characters that show nothing or only a blank: a byte order mark, bidi
// controls, zero-width and no-break spaces.
bool IsInvisible(char32_t code)
{
    return code == 0x00A0 || code == 0x00AD || code == 0x061C || code == 0x1680 || code == 0x180E
        || (code >= 0x2000 && code <= 0x200F) || (code >= 0x2028 && code <= 0x202F)
        || (code >= 0x205F && code <= 0x206F) || code == 0x3000 || code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB);
}

// Text from outside (a field, a file name) as a message shows it: controls
// as \xNN, and characters that show nothing as \u{XXXX}, so that a message
// never seems to refuse a valid address nor is reordered on screen.
std::string Escaped(std::string_view text)
{
    std::string visible;
    visible.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const size_t length = std::max<size_t>(varnoth::Utf8Sequence(text, code), 1);
        if (length > 1 && IsInvisible(code)) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\u{%04x}", unsigned(code));
            visible += escape;
        } else {
            visible.append(text.data(), length);
        }
        text.remove_prefix(length);
    }
    return varnoth::EscapeControls(visible, varnoth::ControlsKept::None);
}

void Message(const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", Me, text.c_str());
}

int UsageError(const std::string &text)
{
    std::fprintf(stderr, "%s: %s; varnoth-cli locate --help tells more\n", Me, text.c_str());
    return ExitUsage;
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

// One of the two databases: the IPv4 one (edition 1) or the IPv6 one (12).
struct Database
{
    const char *Family;  // for messages
    const char *Option;  // the option that names it
    int Edition;         // the edition it must be
    std::string Path;
    CountryDatabase Data;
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

// Opens and checks a database; the message when it cannot be used.
std::optional<std::string> OpenDatabase(Database &database, CountryDatabase::Access access)
{
    using namespace varnoth::geoip;
    if (database.Path.empty())
        return std::string("cannot tell the program's own folder, where the ") + database.Family
            + " country database is; name it with " + database.Option;
    const std::string path = Escaped(database.Path);
    const std::string error = database.Data.Open(database.Path, access);
    if (!error.empty())
        return "cannot read the " + std::string(database.Family) + " country database " + path + ": " + error;
    const Structure &layout = database.Data.Layout();
    // Every GeoIP country file ends with its edition; a file cut short has lost it.
    if (!layout.Marker)
        return path + " is truncated or not a GeoIP database (no GeoIP edition at its end)";
    if (layout.Edition != database.Edition) {
        const char *name = EditionName(layout.Edition);
        const std::string kind = name ? std::string("a ") + name + " database"
                                      : "of an unknown GeoIP edition (" + std::to_string(layout.Edition) + ")";
        return path + " is " + kind + ", not the " + database.Family + " country database (" + EditionName(database.Edition)
            + ") that " + database.Option + " takes";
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
    Answers(Format format, bool everyLine, const Database &v4, const Database &v6, Output &output,
            Complaints &complaints)
        : FFormat(format), FEveryLine(everyLine), FDatabases{&v4, &v6}, FOutput(output), FComplaints(complaints)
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
        FDatabases[0]->Data.Countries(FIPv4, FIndexes4, FCount4);
        FDatabases[1]->Data.Countries(FIPv6, FIndexes6, FCount6);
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
            const int index = (entry.Family == 0 ? FIndexes4 : FIndexes6)[entry.Slot];
            if (index < 0)
                throw Stop{Escaped(FDatabases[entry.Family]->Path) + " is damaged: the way to "
                           + std::string(entry.Text) + " leads outside the file"};
            Emit(entry, index < varnoth::LegacyCountryCount ? index : 0);
        }
    }

private:
    static constexpr size_t BatchSize = 64;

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

    // The line of --every-line for a field that is not an address or a
    // blank line: in TSV the field shown as messages show it and two empty
    // columns; what geoiplookup prints for what it cannot read; in JSON the
    // input and the error.
    void EmitUnread(const Entry &entry)
    {
        const bool blank = entry.Family == -2;
        switch (FFormat) {
        case Format::Tsv:
            FScratch.assign(Shown(entry.Field)).append("\t\t\n");
            break;
        case Format::GeoIPLookup:
            // geoiplookup6's line for what looks like IPv6.
            FScratch.assign(EditionName(std::count(entry.Field.begin(), entry.Field.end(), ':') >= 2 ? 1 : 0))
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

    void Emit(const Entry &entry, int index)
    {
        switch (FFormat) {
        case Format::Tsv:
            FOutput.Append(entry.Text);
            break;
        case Format::GeoIPLookup:
            // The GeoIP legacy tools take the all-zero address for one they
            // could not read.
            if (entry.Zero) {
                FOutput.Append(EditionName(entry.Family));
                FOutput.Append(": can't resolve hostname ( ");
                FOutput.Append(entry.Text);
                FOutput.Append(" )\n");
                return;
            }
            break;
        case Format::Json:
            FScratch.assign("{\"address\":");
            varnoth::AppendJsonString(FScratch, entry.Text);
            FOutput.Append(FScratch);
            break;
        }
        FOutput.Append(Answer(entry.Family, index));
    }

    const char *EditionName(int family) const
    {
        return varnoth::geoip::EditionName(FDatabases[family]->Edition);
    }

    // What follows the address for a country (index 0: none): made when
    // first needed, so that one lookup does not pay for all of them.
    const std::string &Answer(int family, int index)
    {
        using namespace varnoth;
        std::string &answer = FAnswers[family][index];
        if (!answer.empty())
            return answer;
        const std::string code = LegacyCountryCodes[index];
        const std::string name = LegacyCountryNames[index];
        switch (FFormat) {
        case Format::Tsv:
            answer = "\t" + code + "\t" + name + "\n";
            break;
        case Format::GeoIPLookup:
            answer = std::string(EditionName(family)) + ": " + (index == 0 ? "IP Address not found" : code + ", " + name)
                + "\n";
            break;
        case Format::Json:
            if (index == 0) {
                answer = ",\"code\":null,\"name\":null}\n";
            } else {
                answer = ",\"code\":";
                AppendJsonString(answer, code);
                answer += ",\"name\":";
                AppendJsonString(answer, name);
                answer += "}\n";
            }
            break;
        }
        return answer;
    }

    Format FFormat;
    bool FEveryLine;
    const Database *FDatabases[2];
    Output &FOutput;
    Complaints &FComplaints;
    Entry FEntries[BatchSize];
    size_t FCount = 0;
    uint32_t FIPv4[BatchSize];
    int FIndexes4[BatchSize];
    size_t FCount4 = 0;
    varnoth::Ipv6Bytes FIPv6[BatchSize];
    int FIndexes6[BatchSize];
    size_t FCount6 = 0;
    std::string FAnswers[2][varnoth::LegacyCountryCount];
    std::string FScratch;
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

// "--name VALUE" or "--name=VALUE" at args[i]: the value, and i moved past it.
std::optional<std::string> OptionValue(const std::vector<std::string> &args, size_t &i, const std::string &name,
                                       bool &missing)
{
    const std::string &arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size()) {
            missing = true;
            return std::nullopt;
        }
        return args[++i];
    }
    if (arg.compare(0, name.size() + 1, name + "=") == 0)
        return arg.substr(name.size() + 1);
    return std::nullopt;
}

} // namespace

const char *Locate::Help() const
{
    return "Usage: varnoth-cli locate [--format tsv|geoiplookup|json] [--database FILE]\n"
           "                          [--database6 FILE] [-q] [--every-line] [ADDRESS...]\n"
           "\n"
           "The country of IPv4 and IPv6 addresses, from GeoIP legacy country databases.\n"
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
           "Options:\n"
           "  --format tsv          the address, TAB, the country code, TAB, the country\n"
           "                        name; -- and N/A for no country (the default)\n"
           "  --format geoiplookup  what geoiplookup -f FILE and geoiplookup6 -f FILE6 print\n"
           "  --format json         one JSON object a line: address, code and name\n"
           "                        (null for no country)\n"
           "  --database FILE       the IPv4 country database (GeoIP Country Edition);\n"
           "                        GeoIPCountry.dat of the program's data by default\n"
           "  --database6 FILE      the IPv6 country database (GeoIP Country V6 Edition);\n"
           "                        GeoIPv6Country.dat of the program's data by default\n"
           "  --every-line          one output line for every input, so that answers pair\n"
           "                        with input lines: for a line that is not an address\n"
           "                        or is empty, the field and two empty columns (tsv),\n"
           "                        geoiplookup's \"can't resolve hostname\" line, or\n"
           "                        {\"input\":...,\"error\":...} (json)\n"
           "  -q, --quiet           no message for each input that is not an address,\n"
           "                        only the line that counts them\n"
           "\n"
           "The first 5 inputs that are not addresses are named on standard error, the\n"
           "others counted in one line at the end; they are skipped.\n"
           "With no ADDRESS and a terminal as standard input, this help is shown.\n"
           "Exit status: 0 all answered, 1 some input was not an address, 2 bad usage\n"
           "or a database that cannot be used.\n";
}

int Locate::Execute(const std::vector<std::string> &args)
{
    Format format = Format::Tsv;
    Database v4{"IPv4", "--database", varnoth::geoip::EditionCountry, {}, {}};
    Database v6{"IPv6", "--database6", varnoth::geoip::EditionCountryV6, {}, {}};
    std::optional<std::string> path4, path6;
    std::vector<std::string> inputs;
    bool quiet = false, everyLine = false;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsDone || arg == "-" || arg.empty() || arg[0] != '-') {
            inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        bool missing = false;
        if (const auto value = OptionValue(args, i, "--format", missing)) {
            if (*value == "tsv")
                format = Format::Tsv;
            else if (*value == "geoiplookup")
                format = Format::GeoIPLookup;
            else if (*value == "json")
                format = Format::Json;
            else
                return UsageError("unknown format \"" + Escaped(*value) + "\" (tsv, geoiplookup or json)");
        } else if (const auto value = OptionValue(args, i, "--database", missing)) {
            path4 = *value;
        } else if (const auto value = OptionValue(args, i, "--database6", missing)) {
            path6 = *value;
        } else if (arg == "-q" || arg == "--quiet") {
            quiet = true;
        } else if (arg == "--every-line") {
            everyLine = true;
        } else if (missing) {
            return UsageError(Escaped(arg) + " needs a value");
        } else {
            return UsageError("unknown option \"" + Escaped(arg) + "\"");
        }
    }

    if (inputs.empty()) {
        // Nothing to answer yet, and someone at the terminal: say how to ask
        // rather than wait for lines in silence. "-" still reads the terminal.
        if (::isatty(STDIN_FILENO) == 1) {
            std::fputs(Help(), stdout);
            return ExitUsage;
        }
        inputs.push_back("-");
    }
    StopOnBusError();
    // Standard input may bring many addresses: the databases are mapped into
    // memory and walks start below tables of the trees' top levels. A few
    // addresses from the command line read a few small blocks of the files.
    const bool many = std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
    const auto access = many ? CountryDatabase::Access::Mapped : CountryDatabase::Access::Reads;

    // Both databases are checked before anything is answered, so that an
    // unusable one leaves standard output empty.
    if (!path4 || !path6) {
        const std::string dir = DataDir();
        if (!dir.empty()) {
            v4.Path = dir + '/' + DefaultDatabase;
            v6.Path = dir + '/' + DefaultDatabase6;
        }
    }
    if (path4)
        v4.Path = *path4;
    if (path6)
        v6.Path = *path6;
    for (Database *database : {&v4, &v6}) {
        if (const std::optional<std::string> error = OpenDatabase(*database, access)) {
            Message(*error);
            return ExitUsage;
        }
    }
    if (many) {
        v4.Data.LoadTop();
        v6.Data.LoadTop();
    }
    Output output(many ? OutputSize : SmallOutputSize);
    Complaints complaints(quiet, output);
    Answers answers(format, everyLine, v4, v6, output, complaints);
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
