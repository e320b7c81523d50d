#pragma once

#include "core/geoip/DataSets.h"

#include <string>
#include <vector>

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

// The set of `names` to read: the newest whole one among the user's folder,
// /var/lib/varnoth and the shipped folder (the folder "" when there is none).
// A line for each set skipped as damaged or partial goes to `skipped`.
varnoth::geoip::DataSet ChosenSet(const std::vector<varnoth::geoip::DataName> &names,
                                  std::vector<std::string> &skipped);

} // namespace cli
