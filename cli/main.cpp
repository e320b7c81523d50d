// varnoth-cli: the command-line twin of the Varnoth window, for what the
// window does not do. It links no Qt, so one lookup per process stays cheap.

#include "cli/Command.h"
#include "cli/DataFiles.h"
#include "cli/Locate.h"
#include "cli/Rdap.h"
#include "cli/UpdateData.h"
#include "cli/Whois.h"
#include "core/Terminal.h"
#include "core/Version.h"
#include "core/geoip/DataSets.h"
#include "core/geoip/LocationConverter.h"
#include "core/geoip/TreeFile.h"

#include <cstdio>
#include <cstring>
#include <ctime>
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
    commands.push_back(std::make_unique<cli::UpdateData>());
    return commands;
}

// Data older than this is worth a word in --version (not in every lookup).
constexpr std::time_t OldData = 60 * 24 * 60 * 60;

// The files of a set in use: each file's name, where the set comes from, its
// data's date and a note when that is old.
bool PrintSet(const char *title, const std::vector<varnoth::geoip::DataName> &names)
{
    std::vector<std::string> skipped;
    const varnoth::geoip::DataSet set = cli::ChosenSet(names, skipped);
    const std::string path = set.Folder.Path.empty() ? std::string() : set.Folder.Path + '/' + names.front().Name;
    varnoth::geoip::TreeFile file;
    const std::string shownPath = varnoth::EscapeControls(path, varnoth::ControlsKept::None);
    if (path.empty() || !file.Open(path, varnoth::geoip::TreeFile::Access::Reads).empty()) {
        std::printf("%s: missing (no %s)\n", title, path.empty() ? names.front().Name : shownPath.c_str());
        return false;
    }
    const std::string info = file.Info();
    std::printf("%s: %s (%s)\n", title,
                info.empty() ? "no date recorded" : varnoth::EscapeControls(info, varnoth::ControlsKept::None).c_str(),
                shownPath.c_str());
    for (size_t i = 1; i < names.size(); ++i)
        std::printf("  and %s\n",
                    varnoth::EscapeControls(set.Folder.Path + '/' + names[i].Name, varnoth::ControlsKept::None).c_str());
    const std::time_t date = varnoth::geoip::InfoDate(info);
    std::printf("  from %s", set.Folder.Label.c_str());
    if (date >= 0) {
        char day[16];
        std::tm parts{};
        gmtime_r(&date, &parts);
        std::strftime(day, sizeof day, "%Y-%m-%d", &parts);
        std::printf(", data of %s", day);
        const std::time_t age = std::time(nullptr) - date;
        if (age > OldData)
            std::printf("; %lld days old: `location update` and `varnoth-cli update-data` bring current data",
                        static_cast<long long>(age / (24 * 60 * 60)));
    }
    std::printf("\n");
    for (const std::string &line : skipped)
        std::printf("  %s\n", varnoth::EscapeControls(line, varnoth::ControlsKept::None).c_str());
    return true;
}

// The version, and the source and date of the country data that locate reads
// by default, as its database-info text gives them.
void PrintVersion()
{
    std::printf("varnoth-cli %s\n", VarnothVersion);
    PrintSet("Country data", varnoth::geoip::CountrySet);
}

// The source and date of the AS data that locate --asn reads by default, and
// the credit its licence asks for.
void PrintAsVersion()
{
    if (!PrintSet("AS data", varnoth::geoip::AsSet))
        return;
    std::printf("  IP to AS data by RouteViews (routeviews.org) and DB-IP (db-ip.com), merged by\n"
                "  ip-location-db, licensed under CC BY 4.0; converted location data: IPFire\n"
                "  Location data, licensed under CC BY-SA 4.0.\n");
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
