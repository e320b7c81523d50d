// varnoth-cli: the command-line twin of the Varnoth window, for what the
// window does not do. It links no Qt, so one lookup per process stays cheap.

#include "cli/Command.h"
#include "cli/DataFiles.h"
#include "cli/Locate.h"
#include "cli/Rdap.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "cli/Whois.h"
#include "core/Version.h"
#include "core/geoip/AsnDatabase.h"
#include "core/geoip/CountryDatabase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Each call builds new command objects, and main calls it once. This order is the order HelpText
// lists the commands and the order main matches the first argument against their names.
std::vector<std::unique_ptr<cli::Command>> Commands()
{
    std::vector<std::unique_ptr<cli::Command>> commands;
    commands.push_back(std::make_unique<cli::Locate>());
    commands.push_back(std::make_unique<cli::Whois>());
    commands.push_back(std::make_unique<cli::Rdap>());
    return commands;
}

// The version, and the source and date of the country data that locate reads
// by default, as its database-info text gives them.
std::string VersionText()
{
    std::string text = std::string("varnoth-cli ") + VarnothVersion + "\n";
    // An empty path from DataFile, or a non-empty text from Open, counts as missing data. The line
    // then names the default file when there is no path, and the escaped path when there is one.
    // The version text is printed either way.
    const std::string path = cli::DataFile(cli::DefaultDatabase);
    varnoth::geoip::CountryDatabase database;
    const std::string shownPath = cli::Escaped(path);
    if (path.empty() || !database.Open(path, varnoth::geoip::CountryDatabase::Access::Reads).empty())
        return text + "Country data: missing (no " + (path.empty() ? cli::DefaultDatabase : shownPath) + ")\n";
    const std::string info = database.Info();
    if (info.empty())
        return text + "Country data: " + shownPath + ", no date recorded\n";
    return text + "Country data: " + cli::Escaped(info) + " (" + shownPath + ")\n";
}

// The source and date of the AS data that locate --asn reads by default, and
// the credit its licence asks for.
std::string AsVersionText()
{
    // The rules are the same as in VersionText, but when the AS data is missing the credit lines
    // are dropped; they are printed only when the file opens.
    const std::string path = cli::DataFile(cli::DefaultAsDatabase);
    varnoth::geoip::AsnDatabase database;
    const std::string shownPath = cli::Escaped(path);
    if (path.empty() || !database.Open(path, varnoth::geoip::AsnDatabase::Access::Reads).empty())
        return std::string("AS data: missing (no ") + (path.empty() ? cli::DefaultAsDatabase : shownPath) + ")\n";
    const std::string info = database.Info();
    return "AS data: " + (info.empty() ? std::string("no date recorded") : cli::Escaped(info)) + " (" + shownPath
        + ")\n"
          "  IP to AS data by RouteViews (routeviews.org) and DB-IP (db-ip.com), merged by\n"
          "  ip-location-db, licensed under CC BY 4.0.\n";
}

std::string HelpText(const std::vector<std::unique_ptr<cli::Command>> &commands)
{
    std::string text = "Usage: varnoth-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
                       "\n"
                       "Where an Internet address or a domain belongs, from the command line.\n"
                       "\n"
                       "Commands:\n";
    for (const auto &command : commands) {
        std::string name = command->Name();
        // Names are padded with spaces to at least ten columns so the summaries line up, and a
        // longer name keeps its length. For example, "rdap" gets six spaces and then the
        // separating one, so its summary starts at column 14.
        name.resize(std::max<size_t>(name.size(), 10), ' ');
        text += "  " + name + " " + command->Summary() + "\n";
    }
    return text
        + "\n"
          "varnoth-cli COMMAND --help describes a command; --version (-V) gives the\n"
          "program's version and the dates of its country and AS data and of its\n"
          "RDAP bootstrap.\n"
          "\n"
        + cli::ExitStatusHelp({{cli::ExitOk, "all answered"},
                               {cli::ExitPartial, "some input or a WHOIS hop failed"},
                               {cli::ExitUsage, "bad usage or an unusable database"},
                               {cli::ExitNotFound, "rdap: an object does not exist"}});
}

// Help and version texts: written whole, a failed write is the usage status.
int Print(const cli::Reporter &reporter, const std::string &text, int status)
{
    cli::StandardOutput out(reporter, 1 << 12);
    return out.Write(text) ? status : cli::ExitUsage;
}

} // namespace

int main(int argc, char **argv)
{
    const auto commands = Commands();
    // This reporter carries messages that concern no single command, so it is named with an empty
    // string.
    const cli::Reporter program("");
    // With no command at all the help is still printed, but the exit status is the usage one.
    if (argc < 2)
        return Print(program, HelpText(commands), cli::ExitUsage);
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help")
        return Print(program, HelpText(commands), cli::ExitOk);
    if (first == "--version" || first == "-V")
        return Print(program, VersionText() + AsVersionText() + cli::BootstrapDates(), cli::ExitOk);
    for (const auto &command : commands) {
        if (first != command->Name())
            continue;
        const cli::Reporter reporter(command->Name());
        const std::vector<std::string> args(argv + 2, argv + argc);
        // Help and version options are looked for before the command runs, so they win wherever
        // they stand among its arguments. An argument of "--" ends the search, so any later
        // arguments reach Execute as they are.
        for (const std::string &arg : args) {
            if (arg == "--")
                break;
            // When the command's OwnsShortH is true and any other argument is present, -h is left
            // to the command. So -h means help only when it is the sole argument, while --help
            // always does.
            if (arg == "--help" || (arg == "-h" && !(command->OwnsShortH() && args.size() > 1)))
                return Print(reporter, command->Help(), cli::ExitOk);
            // Inside a command only the version and the country data are printed, without the AS
            // data or the RDAP bootstrap dates that the program-level option adds.
            if (arg == "--version" || arg == "-V")
                return Print(reporter, VersionText(), cli::ExitOk);
        }
        return command->Execute(args);
    }
    program.Message("unknown command " + cli::Quoted(first) + "; varnoth-cli --help lists the commands");
    return cli::ExitUsage;
}
