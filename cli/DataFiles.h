#pragma once

#include <string>

namespace cli {

// The country databases varnoth-cli reads unless told otherwise.
inline constexpr char DefaultDatabase[] = "GeoIPCountry.dat";
inline constexpr char DefaultDatabase6[] = "GeoIPv6Country.dat";
// The AS databases of locate --asn.
inline constexpr char DefaultAsDatabase[] = "GeoIPASNum.dat";
inline constexpr char DefaultAsDatabase6[] = "GeoIPASNumv6.dat";

// The folder of the data files: beside the executable when they are there
// (the build tree, portable copies), else the installed share folder relative
// to it, so an installed tree can be moved; found nowhere, beside the
// executable, so that a message names where they were looked for. Never the
// working directory. Empty when the executable's own folder is unknown.
std::string DataDir();

// A file in the data folder.
std::string DataFile(const char *name);

} // namespace cli
