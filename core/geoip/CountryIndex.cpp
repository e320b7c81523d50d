#include "core/geoip/CountryIndex.h"

#include "core/geoip/CountryTables.h"
#include "core/geoip/LegacyCountryTables.h"

#include <stdexcept>

namespace varnoth::geoip {

namespace {

// Codes younger than the window's table, each with the table's code for the
// territory it belonged to then.
const char *const WindowOthers[][2] = {
    {"RS", "YU"}, {"ME", "YU"}, {"XK", "YU"}, {"CS", "YU"},
    {"CW", "AN"}, {"SX", "AN"}, {"BQ", "AN"},
    {"TL", "TP"},
    {"JE", "GB"}, {"GG", "GB"}, {"IM", "GB"}, {"UK", "GB"},
    {"AX", "FI"},
    {"BL", "GP"}, {"MF", "GP"},
    {"SS", "SD"},
};

// Codes the legacy index lacks that name one of its countries: another name
// for it, its former code, or a territory it held when the index was made.
// Codes of countries since split (AN, CS, YU) would have to pick one of the
// successors, so they get no country.
const char *const LegacyOthers[][2] = {
    {"UK", "GB"},
    {"XK", "RS"},
    {"TP", "TL"},
    {"ZR", "CD"},
    {"FX", "FR"},
};

} // namespace

const CountryIndex WindowIndex{varnoth::CountryCodes, WindowOthers};
const CountryIndex LegacyIndex{varnoth::LegacyCountryCodes, LegacyOthers};

std::map<std::string, int> CountryIndexes(const CountryIndex &table)
{
    std::map<std::string, int> indexes;
    for (int i = 1; i < int(table.Codes.size()); ++i) // 0 is the no-country entry, not a code
        indexes.emplace(table.Codes[i], i); // the first of a code that comes twice
    for (const auto &[code, older] : table.Others) {
        const auto found = indexes.find(older);
        if (found == indexes.end())
            throw std::runtime_error(std::string("the country table has no ") + older);
        indexes.emplace(code, found->second);
    }
    return indexes;
}

} // namespace varnoth::geoip
