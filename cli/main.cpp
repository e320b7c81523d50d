// varnoth-cli: the command-line twin of the Varnoth window, for what the
// window does not do. It links no Qt, so one lookup per process stays cheap.

#include "cli/Command.h"
#include "cli/DataFiles.h"
#include "cli/Locate.h"
#include "cli/Rdap.h"
#include "cli/Whois.h"
#include "core/Terminal.h"
#include "core/Version.h"
#include "core/geoip/AsnDatabase.h"
#include "core/geoip/CountryDatabase.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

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
void PrintVersion()
{
    std::printf("varnoth-cli %s\n", VarnothVersion);
    const std::string path = cli::DataFile(cli::DefaultDatabase);
    varnoth::geoip::CountryDatabase database;
    const std::string shownPath = varnoth::EscapeControls(path, varnoth::ControlsKept::None);
    if (path.empty() || !database.Open(path, varnoth::geoip::CountryDatabase::Access::Reads).empty()) {
        std::printf("Country data: missing (no %s)\n", path.empty() ? cli::DefaultDatabase : shownPath.c_str());
        return;
    }
    const std::string info = database.Info();
    if (info.empty())
        std::printf("Country data: %s, no date recorded\n", shownPath.c_str());
    else
        std::printf("Country data: %s (%s)\n", varnoth::EscapeControls(info, varnoth::ControlsKept::None).c_str(),
                    shownPath.c_str());
}

// The source and date of the AS data that locate --asn reads by default, and
// the credit its licence asks for.
void PrintAsVersion()
{
    const std::string path = cli::DataFile(cli::DefaultAsDatabase);
    varnoth::geoip::AsnDatabase database;
    const std::string shownPath = varnoth::EscapeControls(path, varnoth::ControlsKept::None);
    if (path.empty() || !database.Open(path, varnoth::geoip::AsnDatabase::Access::Reads).empty()) {
        std::printf("AS data: missing (no %s)\n", path.empty() ? cli::DefaultAsDatabase : shownPath.c_str());
        return;
    }
    const std::string info = database.Info();
    std::printf("AS data: %s (%s)\n", info.empty() ? "no date recorded" : varnoth::EscapeControls(info, varnoth::ControlsKept::None).c_str(),
                shownPath.c_str());
    std::printf("  IP to AS data by RouteViews (routeviews.org) and DB-IP (db-ip.com), merged by\n"
                "  ip-location-db, licensed under CC BY 4.0.\n");
}

void PrintHelp(const std::vector<std::unique_ptr<cli::Command>> &commands)
{
    std::printf("Usage: varnoth-cli COMMAND [OPTIONS] [ARGUMENTS]\n"
                "\n"
                "Where an Internet address or a domain belongs, from the command line.\n"
                "\n"
                "Commands:\n");
    for (const auto &command : commands)
        std::printf("  %-10s %s\n", command->Name(), command->Summary());
    std::printf("\n"
                "varnoth-cli COMMAND --help describes a command; --version (-V) gives the\n"
                "program's version and the dates of its country and AS data and of its\n"
                "RDAP bootstrap.\n"
                "\n"
                "Exit status: 0 all answered, 1 some input or WHOIS hop failed,\n"
                "2 bad usage or an unusable database; rdap: 3 an object does not exist.\n");
}

} // namespace

int main(int argc, char **argv)
{
    const auto commands = Commands();
    if (argc < 2) {
        PrintHelp(commands);
        return cli::ExitUsage;
    }
    const std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        PrintHelp(commands);
        return cli::ExitOk;
    }
    if (first == "--version" || first == "-V") {
        PrintVersion();
        PrintAsVersion();
        cli::PrintBootstrapDates();
        return cli::ExitOk;
    }
    for (const auto &command : commands) {
        if (first != command->Name())
            continue;
        const std::vector<std::string> args(argv + 2, argv + argc);
        for (const std::string &arg : args) {
            if (arg == "--")
                break;
            if (arg == "--help" || (arg == "-h" && !(command->OwnsShortH() && args.size() > 1))) {
                std::fputs(command->Help(), stdout);
                return cli::ExitOk;
            }
            if (arg == "--version" || arg == "-V") {
                PrintVersion();
                return cli::ExitOk;
            }
        }
        return command->Execute(args);
    }
    std::fprintf(stderr, "varnoth-cli: unknown command \"%s\"; varnoth-cli --help lists the commands\n",
                 varnoth::EscapeControls(first, varnoth::ControlsKept::None).c_str());
    return cli::ExitUsage;
}
