#include "cli/Locate.h"

#include "cli/DataFiles.h"
#include "core/Address.h"
#include "core/InputLine.h"
#include "core/Json.h"
#include "core/Terminal.h"
#include "core/geoip/CountryDatabase.h"
#include "core/geoip/LegacyCountryTables.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace cli {

namespace {

using varnoth::FirstField;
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

std::string Escaped(std::string_view text)
{
    return varnoth::EscapeControls(text, varnoth::ControlsKept::None);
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
    return std::nullopt;
}

std::string Shown(std::string_view field)
{
    if (field.size() <= ShownFieldSize)
        return Escaped(field);
    return Escaped(field.substr(0, ShownFieldSize)) + "...";
}

// Answers addresses in the chosen format, in their order. They are taken in
// batches, whose walks go on side by side (CountryDatabase::Countries).
class Answers
{
public:
    Answers(Format format, const Database &v4, const Database &v6, Output &output)
        : FFormat(format), FDatabases{&v4, &v6}, FOutput(output)
    {
    }

    // Takes one address text, which must stay valid until Finish.
    void Add(std::string_view text, const char *where, unsigned long number)
    {
        using namespace varnoth;
        Entry &entry = FEntries[FCount++];
        entry.Text = text;
        entry.Where = where;
        entry.Number = number;
        entry.Family = -1;
        // Dotted IPv4 first: most addresses are, and the others fail at once.
        if (const std::optional<uint32_t> ipv4 = ParseIPv4(text)) {
            entry.Family = 0;
            entry.Zero = *ipv4 == 0;
            entry.Slot = FCount4;
            FIPv4[FCount4++] = *ipv4;
        } else if (text.find(':') != std::string_view::npos) {
            if (const std::optional<Ipv6Bytes> ipv6 = ParseIPv6(text)) {
                // An IPv4-mapped address is answered from the IPv4 data.
                if (IsIPv4Mapped(*ipv6)) {
                    entry.Family = 0;
                    entry.Zero = MappedIPv4(*ipv6) == 0;
                    entry.Slot = FCount4;
                    FIPv4[FCount4++] = MappedIPv4(*ipv6);
                } else {
                    entry.Family = 1;
                    entry.Zero = *ipv6 == Ipv6Bytes{};
                    entry.Slot = FCount6;
                    FIPv6[FCount6++] = *ipv6;
                }
            }
        }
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
                Bad(entry);
                continue;
            }
            const int index = (entry.Family == 0 ? FIndexes4 : FIndexes6)[entry.Slot];
            if (index < 0)
                throw Stop{Escaped(FDatabases[entry.Family]->Path) + " is damaged: the way to "
                           + std::string(entry.Text) + " leads outside the file"};
            Emit(entry, index < varnoth::LegacyCountryCount ? index : 0);
        }
    }

    bool AnyBad() const noexcept { return FAnyBad; }

private:
    static constexpr size_t BatchSize = 64;

    struct Entry
    {
        std::string_view Text;
        const char *Where;
        unsigned long Number;
        int Family; // 0: answered from the IPv4 data, 1: from the IPv6 data, -1: not an address
        bool Zero;  // the all-zero address
        size_t Slot; // in the family's arrays
    };

    void Bad(const Entry &entry)
    {
        FAnyBad = true;
        // What was answered before goes out first, so that a terminal shows
        // the message after the answers of the lines before it.
        FOutput.Flush();
        Message(std::string(entry.Where) + " " + std::to_string(entry.Number) + ": not an IPv4 or IPv6 address: \""
                + Shown(entry.Text) + "\"");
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
    const Database *FDatabases[2];
    Output &FOutput;
    Entry FEntries[BatchSize];
    size_t FCount = 0;
    uint32_t FIPv4[BatchSize];
    int FIndexes4[BatchSize];
    size_t FCount4 = 0;
    varnoth::Ipv6Bytes FIPv6[BatchSize];
    int FIndexes6[BatchSize];
    size_t FCount6 = 0;
    bool FAnyBad = false;
    std::string FAnswers[2][varnoth::LegacyCountryCount];
    std::string FScratch;
};

// Each line of standard input. A line longer than the buffer is judged by
// what the buffer holds of it.
void ReadLines(Answers &answers, Output &output)
{
    const std::unique_ptr<char[]> input(new char[InputSize]);
    char *const buffer = input.get();
    size_t held = 0;
    unsigned long number = 0;
    bool skipping = false; // the rest of an over-long line, already answered
    const auto line = [&](const char *begin, const char *end) {
        ++number;
        const std::string_view field = FirstField(begin, end);
        if (!field.empty())
            answers.Add(field, "line", number);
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

        const char *start = buffer;
        const char *const stop = buffer + held;
        while (const char *newline = static_cast<const char *>(std::memchr(start, '\n', size_t(stop - start)))) {
            if (!skipping)
                line(start, newline);
            skipping = false;
            start = newline + 1;
        }
        held = size_t(stop - start);
        if (end) {
            if (held > 0 && !skipping)
                line(start, stop);
            answers.Finish();
            return;
        }
        if (held == InputSize) {
            if (!skipping)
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
           "                          [--database6 FILE] [ADDRESS...]\n"
           "\n"
           "The country of IPv4 and IPv6 addresses, from GeoIP legacy country databases.\n"
           "Each ADDRESS is answered in turn; with none, or for \"-\", each line of\n"
           "standard input, whose first whitespace-separated field is the address (so an\n"
           "access log can be piped in). Empty lines are skipped. IPv4 addresses are\n"
           "dotted, IPv6 addresses in any RFC 4291 form; an IPv4-mapped address\n"
           "(::ffff:192.0.2.1) is answered from the IPv4 database.\n"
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
           "\n"
           "A line that is not an address is named on standard error and skipped.\n"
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
        } else if (missing) {
            return UsageError(Escaped(arg) + " needs a value");
        } else {
            return UsageError("unknown option \"" + Escaped(arg) + "\"");
        }
    }

    if (inputs.empty())
        inputs.push_back("-");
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
    Answers answers(format, v4, v6, output);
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
    return answers.AnyBad() ? ExitPartial : ExitOk;
}

} // namespace cli
