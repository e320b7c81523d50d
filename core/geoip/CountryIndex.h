#pragma once

#include <map>
#include <span>
#include <string>

namespace varnoth::geoip {

// A numbering of countries in a country file: the leaf's index to its code,
// and the codes younger than the table, each with the table's code for the
// territory it names.
struct CountryIndex
{
    std::span<const char *const> Codes;
    std::span<const char *const[2]> Others;
};

// The window's 247 entries (GeoIP.dat), whose older codes stand for the
// territories split off since (RS, ME, XK, CS: YU; CW, SX, BQ: AN; ...).
extern const CountryIndex WindowIndex;
// The legacy C library's 256 entries (GeoIPCountry.dat, GeoIPv6Country.dat),
// which the other GeoIP tools read too.
extern const CountryIndex LegacyIndex;

// Code (upper case) to index, for the table's codes and the others it takes.
// Throws std::runtime_error when an other code names no entry.
std::map<std::string, int> CountryIndexes(const CountryIndex &table);

} // namespace varnoth::geoip
