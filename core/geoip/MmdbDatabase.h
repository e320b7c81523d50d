#pragma once

// MaxMind DB (.mmdb) files through libmaxminddb, which is loaded when the
// first such file is opened, so that runs that read only legacy files never
// pay for it. The file is memory-mapped by the library (MMDB_MODE_MMAP).

#include "core/SharedLibrary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct sockaddr;

namespace varnoth::geoip {

// True when the file ends with a MaxMind DB metadata section: its marker
// lies within the last 128 KB. Legacy GeoIP files never hold it there.
bool IsMmdbFile(const std::string &fileName);

class MmdbLibrary;

class MmdbDatabase
{
public:
    MmdbDatabase();
    ~MmdbDatabase();
    MmdbDatabase(const MmdbDatabase &) = delete;
    MmdbDatabase &operator=(const MmdbDatabase &) = delete;

    // Empty on success, else why the file cannot be used (the library's own
    // checks of its metadata and tree included).
    std::string Open(const std::string &fileName);

    // Whether the file's tree holds IPv6 addresses (IPv4 ones under ::/96).
    bool IPv6Tree() const;

    // Whether some record of the file has a country code, or an AS number
    // (the first records of the tree, by content). Throw std::runtime_error
    // for a damaged file.
    bool HasCountries() const;
    bool HasAs() const;

    // A lookup's answer: the record's offset in the data section (the same
    // offset is the same record), none when no record holds the address.
    // Throws std::runtime_error for a damaged file.
    std::optional<uint32_t> Lookup(const sockaddr *address) const;

    // The fields of the record at an offset from Lookup: the country code
    // (country.iso_code or country_code) and English name when the file has
    // one; the AS number and organisation.
    struct Country
    {
        std::string Code;
        std::string Name;
    };
    struct As
    {
        std::optional<uint32_t> Number;
        std::string Organisation;
    };
    Country CountryAt(uint32_t offset) const;
    As AsAt(uint32_t offset) const;

private:
    template <class Check>
    bool AnyRecord(const Check &check) const;

    std::shared_ptr<MmdbLibrary> FLibrary;
    struct Handle;
    std::unique_ptr<Handle> FHandle;
};

} // namespace varnoth::geoip
