#pragma once

#include "core/geoip/AsnDatabase.h"
#include "core/geoip/CountryDatabase.h"
#include "core/geoip/MmdbDatabase.h"

#include <memory>
#include <optional>
#include <string>

namespace cli::locate {

// One of locate's databases: country or AS data for IPv4 (editions 1 and 9)
// or IPv6 (12 and 21), a GeoIP legacy file or an .mmdb file, which may
// answer both families.
struct Database
{
    const char *Family; // for messages
    const char *Option; // the option that names it
    int Edition;        // the legacy edition it must be
    std::string Path;
    varnoth::geoip::CountryDatabase Data;
    varnoth::geoip::AsnDatabase As;
    std::shared_ptr<varnoth::geoip::MmdbDatabase> Mmdb; // when the file is an .mmdb

    bool IsAs() const;
    const char *Kind() const { return IsAs() ? "AS" : "country"; }
};

// The four databases of a run; the AS ones only read with --asn.
struct Databases
{
    Database V4{"IPv4", "--database", varnoth::geoip::EditionCountry, {}, {}, {}, {}};
    Database V6{"IPv6", "--database6", varnoth::geoip::EditionCountryV6, {}, {}, {}, {}};
    Database As4{"IPv4", "--asn-database", varnoth::geoip::EditionAsNum, {}, {}, {}, {}};
    Database As6{"IPv6", "--asn-database6", varnoth::geoip::EditionAsNumV6, {}, {}, {}, {}};
    bool Asn = false;

    // Family 0 is IPv4, 1 IPv6.
    Database &Country(int family) { return family == 0 ? V4 : V6; }
    const Database &Country(int family) const { return family == 0 ? V4 : V6; }
    // Null without --asn.
    const Database *As(int family) const { return !Asn ? nullptr : family == 0 ? &As4 : &As6; }
};

// The files the options named; the program's own data where they named none.
struct DatabasePaths
{
    std::optional<std::string> V4, V6, As4, As6;
};

// Places and opens every database the run reads, each checked (its edition,
// the fields of an .mmdb file) before anything is answered, so that an
// unusable one leaves standard output empty: the message saying why, or
// nothing. An .mmdb file named for IPv4 answers IPv6 too, unless another file
// is named for it.
std::optional<std::string> OpenDatabases(Databases &databases, const DatabasePaths &paths,
                                         varnoth::geoip::CountryDatabase::Access access);

// A mapped database file cut short while it is read (a copy or truncate over
// it in place) raises SIGBUS: from here on that ends the run with a message
// instead of a crash.
void StopOnBusError();

} // namespace cli::locate
