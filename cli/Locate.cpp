/*
 * Runs the locate command. Execute parses options into a format, a field choice and database
 * paths, opens the databases, then feeds each operand or each line of standard input to a Lookup
 * that answers through an AnswerWriter. Answers sits between Lookup and the writer, giving every
 * unanswered input to Complaints and, with --every-line, to the writer as well. Whether standard
 * input is read decides both how the databases are opened and how large the output buffer is. The
 * exit status comes from a Stop exception, a failed flush, or whether Complaints saw any input
 * that was not an address.
 */
#include "cli/Locate.h"

#include "cli/LocateDatabases.h"
#include "cli/LocateInput.h"
#include "cli/LocateLookup.h"
#include "cli/LocateWriters.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"

#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {

using namespace locate;

// Answers go out in large blocks when many addresses come; addresses from
// the command line get a smaller output buffer, which costs less to set up.
constexpr size_t OutputSize = size_t(1) << 20;
// 8 KiB, against 1 MiB for OutputSize.
constexpr size_t SmallOutputSize = size_t(1) << 13;

// A batch's answers to the writer, its inputs without an answer to the
// messages (and with --every-line to the writer too).
class Answers : public Receiver
{
public:
    // Holds references only: in Execute it is declared after the writer and complaints, so it is
    // destroyed before them.
    Answers(AnswerWriter &writer, Complaints &complaints, bool everyLine)
        : FWriter(writer), FComplaints(complaints), FEveryLine(everyLine)
    {
    }

    // Passes the writer's calls straight through, changing nothing.
    void Coming(int family, const uint64_t *as, size_t count) override { FWriter.Coming(family, as, count); }
    void Answered(const Answer &answer) override { FWriter.Answered(answer); }

    // Complaints names or counts each unanswered input; the writer gets it only under
    // --every-line, so that output lines keep pairing with input lines.
    void NotAnswered(const Unread &input) override
    {
        FComplaints.Add(input);
        if (FEveryLine)
            FWriter.NotAnswered(input);
    }

private:
    AnswerWriter &FWriter;
    Complaints &FComplaints;
    bool FEveryLine;
};

} // namespace

// Built once on first call and shared by ScanOptions and Help. The second member is the short
// letter, 0 for none, and the third the value's name, null for an option that takes no value.
const std::vector<DeclaredOption> &Locate::Options() const
{
    static const std::vector<DeclaredOption> options{
        {"--format", 0, "FORMAT",
         "  --format tsv          the address, TAB, the country code, TAB, the country\n"
         "                        name; -- and N/A for no country (the default); with\n"
         "                        --asn then TAB, AS15169, TAB, the organisation (--\n"
         "                        and an empty field for no AS)\n"
         "  --format geoiplookup  what geoiplookup -f FILE and geoiplookup6 -f FILE6 print;\n"
         "                        with --asn each country line is followed by the line\n"
         "                        of the AS file\n"
         "  --format csv          comma-separated values (RFC 4180, lines ending in LF)\n"
         "                        under a header line: address,code,name, with --asn\n"
         "                        then asn,as_org (AS15169 and the organisation); an\n"
         "                        empty field for what is unknown\n"
         "  --format json         one JSON object a line: address, code and name, with\n"
         "                        --asn asn (a number) and as_org (null when unknown)\n"},
        {"--field", 0, "N",
         "  --field N             read the address from field N of each input line: 1\n"
         "                        the first (the default), -1 the last, -2 the one\n"
         "                        before; fields are split at blanks, and a field in\n"
         "                        double quotes is one field whose first word is read\n"},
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

// The usage text, then each option's text from Options, then notes, examples and the exit
// statuses, so the option list and help cannot drift apart.
std::string Locate::Help() const
{
    return std::string("Usage: varnoth-cli locate [--format tsv|csv|geoiplookup|json] [--field N]\n"
           "                          [--database FILE] [--database6 FILE] [--asn]\n"
           "                          [--asn-database FILE] [--asn-database6 FILE] [-q]\n"
           "                          [--every-line] [ADDRESS...]\n"
           "\n"
           "The country of IPv4 and IPv6 addresses, and with --asn the AS (autonomous\n"
           "system: its number and organisation) that announces them, offline, from GeoIP\n"
           "legacy databases or MaxMind DB (.mmdb) files.\n"
           "Each ADDRESS is answered in turn; with none, or for \"-\", each line of\n"
           "standard input, whose first whitespace-separated field (or field N, with\n"
           "--field N) is the address: so an access log can be piped in (varnoth-cli\n"
           "locate < access.log), and behind a load balancer --field -1 reads a last,\n"
           "quoted X-Forwarded-For field. Lines end at LF, CR LF or CR; empty lines are\n"
           "skipped. IPv4 addresses are dotted, IPv6 addresses in any RFC 4291 form; an\n"
           "IPv4-mapped address (::ffff:192.0.2.1) is answered from the IPv4 database.\n"
           "As logs write them, 192.0.2.1:8080, [2001:db8::1]:443, [2001:db8::1],\n"
           "fe80::1%eth0 (the zone dropped) and the first entry of a forwarded-for list\n"
           "(192.0.2.1,198.51.100.7) are read too; the answer shows the address itself.\n"
           "Forms that could be read two ways (010.1.1.1, 1.2.3) are not addresses.\n"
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
    const Reporter reporter(Name());
    std::string error;
    // ScanOptions splits options from operands; any failure is a usage error with its reason.
    const std::optional<ScannedLine> line = ScanOptions(Options(), args, error);
    if (!line)
        return reporter.Usage(error);
    Format format = Format::Tsv;
    FieldChoice field;
    Databases databases;
    DatabasePaths paths;
    bool quiet = false, everyLine = false;
    for (const GivenOption &option : line->Options) {
        // The name is copied, while the value refers into the scanned line, which outlives the
        // loop.
        const std::string name = option.Declared->Name, &value = option.Value;
        // Options apply in order, so a later --format or --database replaces an earlier one.
        if (name == "--format") {
            if (value == "tsv")
                format = Format::Tsv;
            else if (value == "csv")
                format = Format::Csv;
            else if (value == "geoiplookup")
                format = Format::GeoIPLookup;
            else if (value == "json")
                format = Format::Json;
            else
                return reporter.Usage("unknown format " + Quoted(value) + " (tsv, csv, geoiplookup or json)");
        } else if (name == "--field") {
            // ParseFieldNumber rejects 0, the one number the message names as invalid.
            const std::optional<FieldChoice> choice = ParseFieldNumber(value);
            if (!choice)
                return reporter.Usage("--field " + Quoted(value)
                                      + " is not a field number (1 the first, -1 the last; not 0)");
            field = *choice;
        } else if (name == "--database") {
            paths.V4 = value;
        } else if (name == "--database6") {
            paths.V6 = value;
        } else if (name == "--quiet") {
            quiet = true;
        } else if (name == "--every-line") {
            everyLine = true;
        } else if (name == "--asn") {
            // Any of --asn, --asn-database or --asn-database6 turns on the AS lookups.
            databases.Asn = true;
        } else if (name == "--asn-database") {
            paths.As4 = value;
            databases.Asn = true;
        } else if (name == "--asn-database6") {
            paths.As6 = value;
            databases.Asn = true;
        }
    }
    // Copied so that a lone "-" can be added when no operand was given.
    std::vector<std::string> inputs = line->Operands;
    // A CSV record of ours is one line, and an address holds no quote: an
    // argument with either is a mistake (a pasted line), said before any
    // output.
    if (format == Format::Csv) {
        // Only CSV is checked, since a line end or quote would break its one-line records.
        for (const std::string &input : inputs)
            if (input.find_first_of("\r\n\"") != input.npos)
                return reporter.Usage("the argument " + Quoted(input)
                                      + " holds a line end or a double quote, which no address has");
    }

    if (inputs.empty()) {
        // Nothing to answer yet, and someone at the terminal: say how to ask
        // rather than wait for lines in silence. "-" still reads the terminal.
        if (::isatty(STDIN_FILENO) == 1) {
            // The help goes through StandardOutput, so a write error is handled as for answers;
            // the exit status is still a usage error.
            StandardOutput out(reporter, SmallOutputSize);
            out.Write(Help());
            return ExitUsage;
        }
        // With no operands and input from a pipe or file, a lone "-" makes the rest of Execute
        // read standard input as if "-" were given.
        inputs.push_back("-");
    }
    // Called before any database is opened.
    StopOnBusError();
    // Standard input may bring many addresses: the databases are mapped into
    // memory, and once a few thousand addresses came, walks start below
    // tables of the trees' top levels (Lookup). A few addresses from the
    // command line read a few small blocks of the files.
    const bool many = std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
    const auto access = many ? varnoth::geoip::CountryDatabase::Access::Mapped
                             : varnoth::geoip::CountryDatabase::Access::Reads;
    std::vector<std::string> skipped;
    // A returned reason means the databases cannot be used; the skipped lines are printed through
    // Escaped before that reason.
    const std::optional<std::string> unusable = OpenDatabases(databases, paths, access, skipped);
    for (const std::string &line : skipped)
        reporter.Message(Escaped(line));
    if (unusable) {
        reporter.Message(*unusable);
        return ExitUsage;
    }

    // The same choice as the database access: large blocks for standard input, a small buffer for
    // arguments alone.
    StandardOutput out(reporter, many ? OutputSize : SmallOutputSize);
    Complaints complaints(quiet, field.Number, out, reporter);
    const std::unique_ptr<AnswerWriter> writer = MakeAnswerWriter(format, databases, out);
    Answers answers(*writer, complaints, everyLine);
    // Declared last, since it refers to the answers, which refer to the writer and complaints.
    Lookup lookup(databases, answers, many);
    try {
        // Begin runs before any input is added, so whatever the format writes first comes ahead of
        // the answers.
        writer->Begin();
        unsigned long argument = 0;
        for (const std::string &input : inputs) {
            if (input == "-")
                ReadLines(lookup, out, field);
            else
                lookup.Add(input, {"argument", ++argument});
        }
        // Must follow the last Add, so that inputs still held in a batch are answered before the
        // flush.
        lookup.Finish();
        // A failed flush exits with a usage error, and Complaints is never finished.
        if (!out.Flush())
            return ExitUsage;
    } catch (const Stop &stop) {
        // Answers written before the Stop are still flushed, then its message, if any, is printed.
        out.Flush();
        if (!stop.Message.empty())
            reporter.Message(stop.Message);
        return ExitUsage;
    }
    // Finished after the output is flushed, so the line counting bad inputs comes after all
    // answers.
    complaints.Finish();
    // A partial status when any input was not an address, even though every address was answered.
    return complaints.Any() ? ExitPartial : ExitOk;
}

} // namespace cli
