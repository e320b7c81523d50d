#pragma once

#include "core/geoip/LocationDatabase.h"

#include <ctime>
#include <string>

namespace varnoth::geoip {

// The files a location database becomes, each as its bytes: the country
// files of the legacy index, the AS files, and the window's GeoIP.dat with
// the window's own table. A network's answer is that of the most specific
// network holding it, as libloc's lookup gives it; the flags stay out (the
// legacy formats have no place for them).
struct ConvertedFiles
{
    std::string Country;   // GeoIPCountry.dat
    std::string Country6;  // GeoIPv6Country.dat
    std::string AsNum;     // GeoIPASNum.dat
    std::string AsNum6;    // GeoIPASNumv6.dat
    std::string Window;    // GeoIP.dat
    size_t Networks = 0;
    size_t Ases = 0;
    // Where the time went, in seconds.
    double ReadSeconds = 0;
    double WriteSeconds = 0;
};

// Empty on success, else why the database could not be converted.
std::string Convert(LocationDatabase &database, ConvertedFiles &files);

// The database information of a converted file: its date first, then the
// vendor and licence as far as they fit. `window` marks the window's table.
std::string ConvertedInfo(std::time_t created, const std::string &vendor, const std::string &licence, bool window);

// The data's date that a file's database information carries: a converted
// file's "Location database 2026-12-18 02:17:23 UTC", a shipped country
// file's "Generated: Thu, 25 Jun 2026 04:33:59 GMT", a shipped AS file's
// "2026-06-17"; -1 when it carries none.
std::time_t InfoDate(const std::string &info);

} // namespace varnoth::geoip
