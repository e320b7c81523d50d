/*
 * Implements the update-data command: it reads a location database, checks its signature when a
 * key is given or found, converts the database into five data files, and puts them in place of
 * those in the target folder. Execute keeps a fixed order: options, target folder, a SIGBUS
 * handler, a stat of the source, open, signature check, an exclusive lock on the folder, a date
 * comparison, conversion, a second stat, then writing aside and renaming. Each failure prints a
 * message and returns ExitUsage.
 */
#include "cli/UpdateData.h"

#include "cli/DataFiles.h"
#include "cli/Report.h"
#include "cli/StandardOutput.h"

#include "core/Terminal.h"
#include "core/WriteWhole.h"
#include "core/geoip/DataSets.h"
#include "core/geoip/LocationConverter.h"
#include "core/geoip/LocationDatabase.h"
#include "core/geoip/LocationSignature.h"
#include "core/geoip/Reader.h"
#include "core/geoip/TreeFile.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cli {

namespace {

constexpr char DefaultSource[] = "/var/lib/location/database.db";
constexpr char SystemKey[] = "/var/lib/location/signing-key.pem";
constexpr char LockName[] = ".update-data.lock";


// Device and inode tell whether the path still names the same file; size and both times tell
// whether that file was rewritten. Nanoseconds are compared, so two writes within one second still
// differ.
bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Makes each ancestor of dir in turn. For "/a/b" the search starts at index 1, so it makes "/a"
// and then "/a/b". A folder that already exists is not an error.
bool MakeFolder(const std::string &dir, std::string &error)
{
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? dir : dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot make " + part + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}

// The date of the country files in `dir`, -1 when there are none.
std::time_t DateIn(const std::string &dir)
{
    varnoth::geoip::TreeFile file;
    // Open gives an error text, empty on success; any error, a missing file included, counts as no
    // data here.
    if (!file.Open(dir + "/GeoIPCountry.dat", varnoth::geoip::TreeFile::Access::Reads).empty())
        return -1;
    return varnoth::geoip::InfoDate(file.Info());
}

std::string Date(std::time_t when)
{
    char text[40];
    std::tm parts{};
    // Uses UTC, so the dates in messages do not depend on the local time zone.
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// libloc maps the database: one cut short while it is read raises SIGBUS,
// before anything is written. Only async-signal-safe calls.
void OnBusError(int)
{
    static const char Text[] = "varnoth-cli update-data: the database changed while it was read (cut short); "
                               "nothing replaced\n";
    // _exit, unlike exit, runs no atexit handlers or destructors, which keeps the handler to
    // async-signal-safe calls; what write returns is ignored because nothing more can be done.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, Text, sizeof Text - 1);
    ::_exit(ExitUsage);
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

const std::vector<DeclaredOption> &UpdateData::Options() const
{
    static const std::vector<DeclaredOption> options{
        {"--from", 0, "FILE",
         "  --from FILE           the location database (default\n"
         "                        /var/lib/location/database.db)\n"},
        {"--to", 0, "DIR",
         "  --to DIR              where the files go (default $XDG_DATA_HOME/varnoth/,\n"
         "                        that is ~/.local/share/varnoth/)\n"},
        {"--system", 0, nullptr, "  --system              to /var/lib/varnoth/, for every user (as root)\n"},
        {"--key", 0, "PEM",
         "  --key PEM             check the database's signature with this public key;\n"
         "                        without it, /var/lib/location/signing-key.pem when it\n"
         "                        exists\n"},
        {"--no-verify", 0, nullptr,
         "  --no-verify           no signature check (for a database you made yourself)\n"},
    };
    return options;
}

std::string UpdateData::Help() const
{
    return "Usage: varnoth-cli update-data [--from FILE] [--to DIR | --system]\n"
           "                               [--key PEM | --no-verify]\n"
           "\n"
           "Converts IPFire's location database (what `location update` keeps current)\n"
           "into the country and AS files that varnoth-cli and the window read:\n"
           "GeoIPCountry.dat, GeoIPv6Country.dat, GeoIPASNum.dat, GeoIPASNumv6.dat and\n"
           "the window's GeoIP.dat. Both programs use the newest complete set of these\n"
           "among your folder, /var/lib/varnoth/ and the shipped files.\n"
           "\n"
           "Options:\n"
        + OptionsHelp(Options())
        + "\n"
          "A database that cannot be read, whose signature does not verify, that is\n"
          "older than the files it would replace, or that changes while it is read\n"
          "replaces nothing. The files are written aside and renamed into place only\n"
          "when all five are written, so a full disk or a folder that cannot be\n"
          "written leaves the previous files whole. Two conversions into one folder\n"
          "take turns.\n"
          "\n"
        + ExitStatusHelp({{ExitOk, "converted"}, {ExitUsage, "bad usage, or nothing replaced (the message says why)"}});
}

int UpdateData::Execute(const std::vector<std::string> &args)
{
    // Say escapes the whole text, so the controls in paths and error texts taken from outside are
    // shown escaped.
    const Reporter reporter(Name());
    const auto Say = [&reporter](const std::string &text) { reporter.Message(Escaped(text)); };
    std::string error;
    const std::optional<ScannedLine> line = ScanOptions(Options(), args, error);
    if (!line)
        return reporter.Usage(error);
    if (!line->Operands.empty())
        return reporter.Usage("unexpected argument " + Quoted(line->Operands.front()));
    // The loop keeps the last value of a repeated option; --from defaults to DefaultSource.
    std::string from = DefaultSource, to, key;
    bool system = false, noVerify = false, toGiven = false;
    for (const GivenOption &option : line->Options) {
        // An option with no long name compares as empty and matches none of these.
        const std::string_view name = option.Declared->Name ? option.Declared->Name : "";
        if (name == "--from")
            from = option.Value;
        else if (name == "--to")
            to = option.Value, toGiven = true;
        else if (name == "--key")
            key = option.Value;
        else if (name == "--system")
            system = true;
        else if (name == "--no-verify")
            noVerify = true;
    }
    // toGiven tells an explicit empty --to, which is a usage error, from no --to at all, which
    // selects the user's folder below.
    if (from.empty() || (toGiven && to.empty()))
        return reporter.Usage("an empty file name");
    if (system && toGiven)
        return reporter.Usage("--system and --to name two places; give one");
    if (noVerify && !key.empty())
        return reporter.Usage("--key and --no-verify contradict each other");
    if (system)
        to = varnoth::geoip::SystemDataDir;
    else if (!toGiven)
        to = varnoth::geoip::UserDataDir();
    if (to.empty())
        return reporter.Usage("no folder for the data: set HOME or XDG_DATA_HOME, or give --to DIR");
    // Trailing slashes are removed so that each to + '/' + name has one slash: "/d//" becomes
    // "/d", while "/" alone is kept.
    while (to.size() > 1 && to.back() == '/')
        to.pop_back();

    if (!MakeFolder(to, error)) {
        Say(error);
        return ExitUsage;
    }
    // The handler is installed before the database is opened, because from that point a mapping
    // cut short raises SIGBUS, whose default action ends the process without a message.
    struct sigaction action{};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
    // This stat is taken before the open, so a change at any time until conversion ends shows in
    // the comparison after it.
    struct stat before;
    if (::stat(from.c_str(), &before) != 0) {
        Say(from + ": " + std::strerror(errno));
        return ExitUsage;
    }
    varnoth::geoip::LocationDatabase database;
    error = database.Open(from);
    if (!error.empty()) {
        Say(from + ": " + error + "; nothing replaced");
        return ExitUsage;
    }
    // The system key is used only when no key was given, --no-verify is absent and the file is
    // readable; with no key, verifySeconds stays -1 and the report leaves out the check.
    if (key.empty() && !noVerify && ::access(SystemKey, R_OK) == 0)
        key = SystemKey;
    double verifySeconds = -1;
    const char *checker = "";
    if (!key.empty()) {
        // OpenSSL checks the signature in a fraction of libloc's time; libloc
        // when libcrypto is missing.
        const auto start = std::chrono::steady_clock::now();
        checker = "OpenSSL";
        // libloc's Verify runs only when the check is Unavailable; any other outcome leaves its
        // message, if any, in error.
        const varnoth::geoip::SignatureCheck check = varnoth::geoip::CheckLocationSignature(database.Fd(), key, error);
        if (check == varnoth::geoip::SignatureCheck::Unavailable) {
            checker = "libloc";
            error = database.Verify(key);
        }
        verifySeconds = Since(start);
        if (!error.empty()) {
            Say(from + ": " + error + "; nothing replaced");
            return ExitUsage;
        }
    }
    // One conversion at a time per folder, so its files come from one source.
    // The database is open already: one replaced while this waits is seen
    // below as changed.
    const std::string lockPath = to + '/' + LockName;
    // O_CLOEXEC keeps the lock's descriptor out of any program this one starts.
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) {
        Say("cannot write in " + to + ": " + std::strerror(errno));
        return ExitUsage;
    }
    // A non-blocking attempt comes first, so the user learns why the command waits before the
    // second flock blocks.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        Say("another conversion into " + to + " is running; waiting for it");
        if (::flock(lock, LOCK_EX) != 0) {
            Say("cannot lock " + lockPath + ": " + std::strerror(errno));
            ::close(lock);
            return ExitUsage;
        }
    }
    // Closing the descriptor on any return from here releases the lock, which is therefore held
    // through conversion and renaming.
    struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{lock};

    const std::time_t created = database.CreatedAt();
    // Only the files already in the target folder are compared. DateIn gives -1 when none can be
    // read, so a first conversion goes ahead; an equal date also goes ahead.
    const std::time_t current = DateIn(to);
    if (current >= 0 && created < current) {
        Say(from + ": its data of " + Date(created) + " is older than the data of " + Date(current) + " in " + to
            + "; nothing replaced");
        return ExitUsage;
    }

    varnoth::geoip::ConvertedFiles files;
    // Convert builds all five files as strings in `files`, so nothing reaches the disk before the
    // change check below.
    error = varnoth::geoip::Convert(database, files);
    if (!error.empty()) {
        Say(from + ": " + error + "; nothing replaced");
        return ExitUsage;
    }
    struct stat after;
    // The second stat must match the first in every field SameFile compares; a stat that fails
    // also counts as a change.
    if (::stat(from.c_str(), &after) != 0 || !SameFile(before, after)) {
        Say(from + ": the database changed while it was read; nothing replaced (run again)");
        return ExitUsage;
    }

    // All five aside first; only then each renamed into place, so a full
    // disk or a write error leaves the previous set whole.
    const auto start = std::chrono::steady_clock::now();
    // Pointers into `files` avoid copying the bytes; writing and renaming both walk this one list,
    // so they see the names in the same order.
    const std::pair<const char *, const std::string *> outputs[] = {
        {"GeoIPCountry.dat", &files.Country}, {"GeoIPv6Country.dat", &files.Country6},
        {"GeoIPASNum.dat", &files.AsNum},     {"GeoIPASNumv6.dat", &files.AsNum6},
        {"GeoIP.dat", &files.Window},
    };
    std::vector<std::string> staged;
    for (const auto &[name, bytes] : outputs) {
        // For a target "/d", the first file goes to "/d/GeoIPCountry.dat.new".
        const std::string aside = to + '/' + name + ".new";
        if (!varnoth::WriteWhole(aside, *bytes, error)) {
            // The aside files already written are unlinked before returning.
            for (const std::string &path : staged)
                ::unlink(path.c_str());
            Say(error + "; nothing replaced, the previous files are kept");
            return ExitUsage;
        }
        staged.push_back(aside);
    }
    for (const auto &[name, bytes] : outputs) {
        const std::string aside = to + '/' + name + ".new";
        // rename replaces each target in one step, so a reader opening it sees either the previous
        // file or the new one.
        if (::rename(aside.c_str(), (to + '/' + name).c_str()) != 0) {
            Say("cannot replace " + to + '/' + name + ": " + std::strerror(errno));
            return ExitUsage;
        }
    }
    // Syncing the folder makes the renames durable; if it cannot be opened, the sync is skipped,
    // since the files are already in place.
    const int dir = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    const double writeSeconds = Since(start);

    char seconds[160];
    // The converter's ReadSeconds and WriteSeconds are shown as reading and building; writing is
    // the aside-and-rename time measured here.
    std::snprintf(seconds, sizeof seconds, "Time: reading %.2f s, building %.2f s, writing %.2f s", files.ReadSeconds,
                  files.WriteSeconds, writeSeconds);
    // The source path, the vendor and the folder are escaped because they come from outside.
    std::string said = "Converted " + Escaped(from) + " (" + Escaped(database.Vendor()) + ", data of " + Date(created)
        + "): " + std::to_string(files.Networks) + " networks, " + std::to_string(files.Ases) + " ASes, into "
        + Escaped(to) + "\n" + seconds;
    if (verifySeconds >= 0) {
        std::snprintf(seconds, sizeof seconds, ", signature check %.2f s (%s)", verifySeconds, checker);
        said += seconds;
    }
    said += "\n";
    // Converted, yet not what the programs will read: say so once, here.
    std::vector<std::string> skipped;
    // ChosenSet picks the set the programs will read among all their folders; a note is added only
    // when its date is strictly newer than the data just converted.
    const varnoth::geoip::DataSet inUse = ChosenSet(varnoth::geoip::CountrySet, skipped);
    if (inUse.Date > created)
        said += "Note: the data of " + Date(inUse.Date) + " in " + Escaped(inUse.Folder.Path)
            + " is newer and stays in use\n";
    // The whole report goes to standard output in a single Write.
    StandardOutput out(reporter, 4096);
    out.Write(said);
    return ExitOk;
}

} // namespace cli
