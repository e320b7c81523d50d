#pragma once

#include "core/SharedLibrary.h"
#include "core/geoip/TreeWriter.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

struct loc_ctx;
struct loc_database;

namespace varnoth::geoip {

// The flags a location database gives a network.
enum NetworkFlag : uint32_t {
    FlagAnonymousProxy = 1 << 0,
    FlagSatelliteProvider = 1 << 1,
    FlagAnycast = 1 << 2,
    FlagDrop = 1 << 3,
};
// "anonymous-proxy", "satellite-provider", "anycast", "drop".
const char *FlagName(NetworkFlag flag);

// One network of a location database. IPv4 networks lie under
// ::ffff:0:0/96, as the database keeps them.
struct LocationNetwork
{
    WideAddress First = 0;
    WideAddress Last = 0;
    unsigned Prefix = 0; // of the 128 bits
    char Country[3] = {};
    uint32_t Asn = 0;
    uint32_t Flags = 0;
};

// IPFire's location database read through libloc, which is loaded when a
// database is first opened: only the commands that read one pay for it.
class LocationDatabase
{
public:
    LocationDatabase();
    ~LocationDatabase();
    LocationDatabase(const LocationDatabase &) = delete;
    LocationDatabase &operator=(const LocationDatabase &) = delete;

    // True when the file starts as a location database does.
    static bool LooksLikeOne(const std::string &path);

    // Empty on success, else why the file cannot be read as a database.
    std::string Open(const std::string &path);
    // Empty when the database's signature verifies with the PEM public key
    // in `keyPath`, else why not.
    std::string Verify(const std::string &keyPath);

    // The open file, as libloc reads it; -1 before Open.
    int Fd() const { return FFile ? fileno(FFile) : -1; }

    std::time_t CreatedAt() const;
    std::string Vendor() const;
    std::string License() const;
    std::string Description() const;

    // Every network, in the database's order (by first address, a network
    // before the ones inside it). Empty on success, else why it stopped.
    std::string ForEachNetwork(const std::function<void(const LocationNetwork &)> &visit);
    // Every AS with its name (UTF-8).
    std::string ForEachAs(const std::function<void(uint32_t, const char *)> &visit);

    // The most specific network holding the address (16 bytes, IPv4 as
    // ::ffff:a.b.c.d); false when none does.
    bool Lookup(const unsigned char address[16], LocationNetwork &network);
    // What a lookup needs of the most specific network holding the address
    // (16 bytes, IPv4 as ::ffff:a.b.c.d): country ("" none), AS (0 none) and
    // flags; false when no network holds it.
    bool Answer(const unsigned char address[16], char country[3], uint32_t &asn, uint32_t &flags);
    // The name of an AS; empty when the database has none.
    std::string AsName(uint32_t asn);

private:
    struct Api;
    std::unique_ptr<Api> FApi;
    loc_ctx *FContext = nullptr;
    loc_database *FDatabase = nullptr;
    std::FILE *FFile = nullptr;
};

} // namespace varnoth::geoip
