/*
 * Finds, opens and checks each database a locate run reads, and turns every reason one cannot be
 * used into one message. OpenDatabases first sets each path, using the named file or else the
 * default file in the data folder. It then opens the country pair and, when AS lookups are on, the
 * AS pair. OpenDatabase tells .mmdb files from legacy ones and checks a legacy file's closing
 * edition. The first failure returns its message, and nothing after it is opened.
 */
#include "cli/LocateDatabases.h"

#include "cli/DataFiles.h"
#include "cli/ExitStatus.h"
#include "cli/Report.h"
#include "core/geoip/CountryTables.h"

#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace cli::locate {

namespace {

using varnoth::geoip::CountryDatabase;
using varnoth::geoip::MmdbDatabase;

// The window's GeoIP.dat has the country edition too, but numbers its
// countries by the window's older table: read with the current one, Jersey
// would come out as Great Britain and Serbia's addresses under another code.
std::optional<std::string> WindowTableError(const Database &database, const std::string &shownPath)
{
    // rfind at position 0 only matches at the start, so this asks whether Info() begins with the
    // mark; any other file passes with no message.
    if (database.Data.Info().rfind(varnoth::WindowTableMark, 0) != 0)
        return std::nullopt;
    return shownPath + " is the Varnoth window's GeoIP.dat, whose country table is the historical one (Serbia "
        "shows as YU there); for current country codes use GeoIPCountry.dat, made from the same data (the default "
        "without " + database.Option + ")";
}

// Opens an .mmdb file and checks that it has the fields the database is for.
std::optional<std::string> OpenMmdb(Database &database)
{
    const std::string path = Escaped(database.Path);
    // Built before opening so that every refusal below ends the same way, e.g. "..., not a country
    // database that --database takes".
    const std::string expected = std::string(database.IsAs() ? "an AS database" : "a country database") + " that "
        + database.Option + " takes";
    database.Mmdb = std::make_shared<MmdbDatabase>();
    try {
        // Failures come back two ways: an error string for a file the reader cannot take, an
        // exception for damaged data; both become messages here.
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
    // Empty only when no option named the file and the data folder could not be told (see place in
    // OpenDatabases).
    if (database.Path.empty())
        return std::string("cannot tell the program's own folder, where the ") + database.Family + " "
            + database.Kind() + " database is; name it with " + database.Option;
    // An .mmdb file is checked by its fields in OpenMmdb, and none of the edition checks below
    // apply to it.
    if (IsMmdbFile(database.Path))
        return OpenMmdb(database);
    const std::string path = Escaped(database.Path);
    // The reader of the file's kind opens it, Data for country editions and As for AS ones; Layout
    // below is read from that same reader.
    const std::string error =
        database.IsAs() ? database.As.Open(database.Path, access) : database.Data.Open(database.Path, access);
    if (!error.empty())
        return "cannot read the " + std::string(database.Family) + " " + database.Kind() + " database " + path + ": "
            + error;
    const Structure &layout = database.IsAs() ? database.As.Layout() : database.Data.Layout();
    // Every GeoIP file ends with its edition; a file cut short has lost it.
    if (!layout.Marker)
        return path + " is truncated or not a GeoIP database (no GeoIP edition at its end)";
    // A file of another edition, say an AS file given to --database, is refused with both editions
    // named; an unnamed edition is shown by its number.
    if (layout.Edition != database.Edition) {
        const char *name = EditionName(layout.Edition);
        const std::string kind = name ? std::string("a ") + name + " database"
                                      : "of an unknown GeoIP edition (" + std::to_string(layout.Edition) + ")";
        const std::string wanted = database.IsAs() ? std::string("an AS database for ") + database.Family
                                                   : std::string("the ") + database.Family + " country database";
        return path + " is " + kind + ", not " + wanted + " (" + EditionName(database.Edition) + ") that "
            + database.Option + " takes";
    }
    // Only the IPv4 country edition gets the table check; IPv6 and AS files are accepted here.
    if (layout.Edition == EditionCountry)
        return WindowTableError(database, path);
    return std::nullopt;
}

// Only async-signal-safe calls. This covers every file mapped in the
// process, whichever reader mapped it.
void OnBusError(int)
{
    static const char Text[] = "varnoth-cli locate: a database file changed while it was read (cut short or "
                               "copied over in place); stopped\n";
    // sizeof counts the terminating NUL, hence the -1. A failed write cannot be reported from
    // here, so its result is dropped, and _exit skips the cleanup that exit would run.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, Text, sizeof Text - 1);
    ::_exit(ExitUsage);
}

} // namespace

bool Database::IsAs() const
{
    // The IPv4 and IPv6 AS editions; every other edition is treated as country data, which picks
    // the reader and the wording of messages.
    return Edition == varnoth::geoip::EditionAsNum || Edition == varnoth::geoip::EditionAsNumV6;
}

std::optional<std::string> OpenDatabases(Databases &databases, const DatabasePaths &paths,
                                         CountryDatabase::Access access)
{
    const std::string dir = DataDir();
    // A named path wins; otherwise the default name in the data folder, and with no folder Path
    // stays empty.
    const auto place = [&dir](Database &database, const std::optional<std::string> &path, const char *name) {
        if (path)
            database.Path = *path;
        else if (!dir.empty())
            database.Path = dir + '/' + name;
    };
    place(databases.V4, paths.V4, DefaultDatabase);
    place(databases.V6, paths.V6, DefaultDatabase6);
    place(databases.As4, paths.As4, DefaultAsDatabase);
    place(databases.As6, paths.As6, DefaultAsDatabase6);
    struct Pair
    {
        Database *V4, *V6;
        bool Named6;
    };
    // Named6 records whether an IPv6 file was named, which decides whether an IPv4 .mmdb file also
    // answers IPv6.
    std::vector<Pair> pairs{{&databases.V4, &databases.V6, paths.V6.has_value()}};
    if (databases.Asn)
        pairs.push_back({&databases.As4, &databases.As6, paths.As6.has_value()});
    for (const Pair &pair : pairs) {
        if (std::optional<std::string> error = OpenDatabase(*pair.V4, access))
            return error;
        // An .mmdb file opened for IPv4 shares its reader and path with IPv6 unless an IPv6 file
        // was named, which is then opened separately; a legacy IPv4 file always has its IPv6
        // partner opened.
        if (pair.V4->Mmdb && !pair.Named6) {
            pair.V6->Mmdb = pair.V4->Mmdb;
            pair.V6->Path = pair.V4->Path;
        } else if (std::optional<std::string> error = OpenDatabase(*pair.V6, access)) {
            return error;
        }
    }
    return std::nullopt;
}

void StopOnBusError()
{
    struct sigaction action{};
    action.sa_handler = OnBusError;
    // With an empty mask and sa_flags zero from the value-initialisation, the handler blocks no
    // other signals while it runs.
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace cli::locate
