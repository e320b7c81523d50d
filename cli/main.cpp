// varnoth-cli: the command-line twin of the Varnoth window, for what the
// window does not do. It links no Qt, so one lookup per process stays cheap.

#include "cli/Command.h"
#include "cli/DataFiles.h"
#include "cli/Locate.h"
#include "cli/Rdap.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"
#include "cli/UpdateData.h"
#include "cli/Whois.h"
#include "core/Version.h"
#include "core/geoip/DataSets.h"
#include "core/geoip/LocationConverter.h"
#include "core/geoip/TreeFile.h"

#include <algorithm>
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
// data's date and a note when that is old; empty when it is missing.
std::string SetText(const char *title, const std::vector<varnoth::geoip::DataName> &names, bool &found)
{
    std::vector<std::string> skipped;
    const varnoth::geoip::DataSet set = cli::ChosenSet(names, skipped);
    const std::string path = set.Folder.Path.empty() ? std::string() : set.Folder.Path + '/' + names.front().Name;
    varnoth::geoip::TreeFile file;
    found = !path.empty() && file.Open(path, varnoth::geoip::TreeFile::Access::Reads).empty();
    if (!found)
        return std::string(title) + ": missing (no " + (path.empty() ? names.front().Name : cli::Escaped(path)) + ")\n";
    const std::string info = file.Info();
    std::string text = std::string(title) + ": " + (info.empty() ? "no date recorded" : cli::Escaped(info)) + " ("
        + cli::Escaped(path) + ")\n";
    for (size_t i = 1; i < names.size(); ++i)
        text += "  and " + cli::Escaped(set.Folder.Path + '/' + names[i].Name) + "\n";
    text += "  from " + set.Folder.Label;
    const std::time_t date = varnoth::geoip::InfoDate(info);
    if (date >= 0) {
        char day[16];
        std::tm parts{};
        gmtime_r(&date, &parts);
        std::strftime(day, sizeof day, "%Y-%m-%d", &parts);
        text += std::string(", data of ") + day;
        const std::time_t age = std::time(nullptr) - date;
        if (age > OldData)
            text += "; " + std::to_string(age / (24 * 60 * 60))
                + " days old: `location update` and `varnoth-cli update-data` bring current data";
    }
    text += "\n";
    for (const std::string &line : skipped)
        text += "  " + cli::Escaped(line) + "\n";
    return text;
}

// The version, and the files, source and date of the country data that
// locate reads by default.
std::string VersionText()
{
    bool found = false;
    return std::string("varnoth-cli ") + VarnothVersion + "\n" + SetText("Country data", varnoth::geoip::CountrySet, found);
}

// The same for the AS data of locate --asn, and the credit its licence asks
// for.
std::string AsVersionText()
{
    bool found = false;
    std::string text = SetText("AS data", varnoth::geoip::AsSet, found);
    if (found)
        text += "  IP to AS data by RouteViews (routeviews.org) and DB-IP (db-ip.com), merged by\n"
                "  ip-location-db, licensed under CC BY 4.0; converted location data: IPFire\n"
                "  Location data, licensed under CC BY-SA 4.0.\n";
    return text;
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
        name.resize(std::max<size_t>(name.size(), 11), ' ');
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
    const cli::Reporter program("");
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
        for (const std::string &arg : args) {
            if (arg == "--")
                break;
            if (arg == "--help" || (arg == "-h" && !(command->OwnsShortH() && args.size() > 1)))
                return Print(reporter, command->Help(), cli::ExitOk);
            if (arg == "--version" || arg == "-V")
                return Print(reporter, VersionText(), cli::ExitOk);
        }
        return command->Execute(args);
    }
    program.Message("unknown command " + cli::Quoted(first) + "; varnoth-cli --help lists the commands");
    return cli::ExitUsage;
}
