/*
 * Reads a location database through libloc, which is opened at run time. Api holds pointers to
 * libloc's functions, typed from its headers and looked up by name. Open must succeed before any
 * other member is used. It loads the library, opens the file and keeps it open, checks that it is
 * a regular file with the database's magic, starts a libloc context with logging silenced, and
 * builds the database from the stream. The other methods call through FApi on FDatabase, copy
 * libloc's answers into LocationNetwork or plain values, and release each libloc object they get.
 * The destructor frees the database, then the context, then the file.
 */
#include "core/geoip/LocationDatabase.h"

#include <libloc/as.h>
#include <libloc/database.h>
#include <libloc/libloc.h>
#include <libloc/network.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace varnoth::geoip {

namespace {

constexpr char Magic[] = "LOCDBXX";

WideAddress Wide(const in6_addr *address)
{
    WideAddress value = 0;
    for (unsigned char byte : address->s6_addr)
        value = value << 8 | byte;
    return value;
}

// A log callback that drops every message. Open installs it so that libloc prints nothing.
void Quiet(loc_ctx *, int, const char *, int, const char *, const char *, va_list) {}

} // namespace

// libloc's functions, typed from its own headers.
struct LocationDatabase::Api
{
    // The library is loaded when Api is built; Open checks Loaded before resolving anything.
    SharedLibrary Library{"libloc.so.1"};
    decltype(&loc_new) New = nullptr;
    decltype(&loc_unref) Unref = nullptr;
    decltype(&loc_set_log_fn) SetLogFn = nullptr;
    decltype(&loc_database_new) DatabaseNew = nullptr;
    decltype(&loc_database_unref) DatabaseUnref = nullptr;
    decltype(&loc_database_verify) Verify = nullptr;
    decltype(&loc_database_created_at) CreatedAt = nullptr;
    decltype(&loc_database_get_vendor) Vendor = nullptr;
    decltype(&loc_database_get_license) License = nullptr;
    decltype(&loc_database_get_description) Description = nullptr;
    decltype(&loc_database_lookup) Lookup = nullptr;
    decltype(&loc_database_get_as) GetAs = nullptr;
    decltype(&loc_database_enumerator_new) EnumeratorNew = nullptr;
    decltype(&loc_database_enumerator_unref) EnumeratorUnref = nullptr;
    decltype(&loc_database_enumerator_next_network) NextNetwork = nullptr;
    decltype(&loc_database_enumerator_next_as) NextAs = nullptr;
    decltype(&loc_network_unref) NetworkUnref = nullptr;
    decltype(&loc_network_get_first_address) FirstAddress = nullptr;
    decltype(&loc_network_get_last_address) LastAddress = nullptr;
    decltype(&loc_network_prefix) Prefix = nullptr;
    decltype(&loc_network_get_country_code) CountryCode = nullptr;
    decltype(&loc_network_get_asn) Asn = nullptr;
    decltype(&loc_network_has_flag) HasFlag = nullptr;
    decltype(&loc_as_unref) AsUnref = nullptr;
    decltype(&loc_as_get_number) AsNumber = nullptr;
    decltype(&loc_as_get_name) AsGetName = nullptr;

    bool Resolve()
    {
        // The && chain stops at the first symbol it cannot find, so Resolve is true only when
        // every pointer is set.
        return Library.Resolve("loc_new", New) && Library.Resolve("loc_unref", Unref)
            && Library.Resolve("loc_set_log_fn", SetLogFn) && Library.Resolve("loc_database_new", DatabaseNew)
            && Library.Resolve("loc_database_unref", DatabaseUnref) && Library.Resolve("loc_database_verify", Verify)
            && Library.Resolve("loc_database_created_at", CreatedAt)
            && Library.Resolve("loc_database_get_vendor", Vendor)
            && Library.Resolve("loc_database_get_license", License)
            && Library.Resolve("loc_database_get_description", Description)
            && Library.Resolve("loc_database_lookup", Lookup) && Library.Resolve("loc_database_get_as", GetAs)
            && Library.Resolve("loc_database_enumerator_new", EnumeratorNew)
            && Library.Resolve("loc_database_enumerator_unref", EnumeratorUnref)
            && Library.Resolve("loc_database_enumerator_next_network", NextNetwork)
            && Library.Resolve("loc_database_enumerator_next_as", NextAs)
            && Library.Resolve("loc_network_unref", NetworkUnref)
            && Library.Resolve("loc_network_get_first_address", FirstAddress)
            && Library.Resolve("loc_network_get_last_address", LastAddress)
            && Library.Resolve("loc_network_prefix", Prefix)
            && Library.Resolve("loc_network_get_country_code", CountryCode)
            && Library.Resolve("loc_network_get_asn", Asn) && Library.Resolve("loc_network_has_flag", HasFlag)
            && Library.Resolve("loc_as_unref", AsUnref) && Library.Resolve("loc_as_get_number", AsNumber)
            && Library.Resolve("loc_as_get_name", AsGetName);
    }

    void Fill(loc_network *from, LocationNetwork &to) const
    {
        to.First = Wide(FirstAddress(from));
        to.Last = Wide(LastAddress(from));
        to.Prefix = Prefix(from);
        const char *code = CountryCode(from);
        // A null or empty code leaves both letters NUL.
        to.Country[0] = code && code[0] ? code[0] : '\0';
        to.Country[1] = code && code[0] ? code[1] : '\0';
        to.Country[2] = '\0';
        to.Asn = Asn(from);
        to.Flags = 0;
        // Only these four flags are copied; any other bits libloc sets are dropped.
        for (uint32_t flag : {LOC_NETWORK_FLAG_ANONYMOUS_PROXY, LOC_NETWORK_FLAG_SATELLITE_PROVIDER,
                              LOC_NETWORK_FLAG_ANYCAST, LOC_NETWORK_FLAG_DROP})
            if (HasFlag(from, flag))
                to.Flags |= flag;
    }
};

// Because the values are equal, libloc's flag bits can be stored as they are and read back as
// NetworkFlag.
static_assert(uint32_t(FlagAnonymousProxy) == LOC_NETWORK_FLAG_ANONYMOUS_PROXY && uint32_t(FlagAnycast) == LOC_NETWORK_FLAG_ANYCAST
              && uint32_t(FlagSatelliteProvider) == LOC_NETWORK_FLAG_SATELLITE_PROVIDER && uint32_t(FlagDrop) == LOC_NETWORK_FLAG_DROP);

const char *FlagName(NetworkFlag flag)
{
    switch (flag) {
    case FlagAnonymousProxy: return "anonymous-proxy";
    case FlagSatelliteProvider: return "satellite-provider";
    case FlagAnycast: return "anycast";
    case FlagDrop: return "drop";
    }
    // Returned for any value that is not exactly one of the four, such as two flags ORed together.
    return "";
}

LocationDatabase::LocationDatabase() = default;

// The database is released before its context, and the file is closed last because libloc reads
// from it.
LocationDatabase::~LocationDatabase()
{
    if (FDatabase)
        FApi->DatabaseUnref(FDatabase);
    if (FContext)
        FApi->Unref(FContext);
    if (FFile)
        std::fclose(FFile);
}

bool LocationDatabase::LooksLikeOne(const std::string &path)
{
    // In glibc, the "e" mode sets close-on-exec.
    std::FILE *file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return false;
    // The magic without its terminating NUL: 7 bytes.
    char head[sizeof Magic - 1];
    const bool one = std::fread(head, 1, sizeof head, file) == sizeof head && std::memcmp(head, Magic, sizeof head) == 0;
    std::fclose(file);
    return one;
}

std::string LocationDatabase::Open(const std::string &path)
{
    // A second Open on an object that already opened a database is refused.
    if (FDatabase)
        return "already open";
    // Api is made here, so libloc is loaded only by commands that open a database.
    FApi = std::make_unique<Api>();
    if (!FApi->Library.Loaded() || !FApi->Resolve())
        return "cannot load libloc (install the libloc1 package): " + FApi->Library.Error();
    FFile = std::fopen(path.c_str(), "rbe");
    if (!FFile)
        return std::strerror(errno);
    struct stat info;
    // fstat on the already opened stream rejects directories, devices and pipes.
    if (::fstat(fileno(FFile), &info) != 0 || !S_ISREG(info.st_mode))
        return "not a regular file";
    // Opens the file again by path just to compare its first bytes with the magic.
    if (!LooksLikeOne(path))
        return "not a location database";
    if (FApi->New(&FContext) != 0)
        return "libloc cannot start";
    FApi->SetLogFn(FContext, Quiet);
    if (FApi->DatabaseNew(FContext, &FDatabase, FFile) != 0 || !FDatabase) {
        // Reset so that the destructor does not release a database that was never made.
        FDatabase = nullptr;
        return "damaged or truncated location database";
    }
    return {};
}

std::string LocationDatabase::Verify(const std::string &keyPath)
{
    std::FILE *key = std::fopen(keyPath.c_str(), "rbe");
    if (!key)
        return "cannot read the key " + keyPath + ": " + std::strerror(errno);
    // libloc returns nonzero when the signature does not verify.
    const int failed = FApi->Verify(FDatabase, key);
    std::fclose(key);
    return failed ? "its signature does not verify with " + keyPath : std::string();
}

// Like the text getters below, this needs a successful Open. The getters give "" when libloc
// returns null.
std::time_t LocationDatabase::CreatedAt() const { return FApi->CreatedAt(FDatabase); }

std::string LocationDatabase::Vendor() const
{
    const char *text = FApi->Vendor(FDatabase);
    return text ? text : "";
}

std::string LocationDatabase::License() const
{
    const char *text = FApi->License(FDatabase);
    return text ? text : "";
}

std::string LocationDatabase::Description() const
{
    const char *text = FApi->Description(FDatabase);
    return text ? text : "";
}

std::string LocationDatabase::ForEachNetwork(const std::function<void(const LocationNetwork &)> &visit)
{
    loc_database_enumerator *enumerator = nullptr;
    if (FApi->EnumeratorNew(&enumerator, FDatabase, LOC_DB_ENUMERATE_NETWORKS, 0) != 0)
        return "cannot list the networks";
    // One object is reused for every network, so `visit` gets a reference that the next network
    // overwrites; copy it to keep it.
    LocationNetwork network;
    std::string error;
    for (;;) {
        loc_network *next = nullptr;
        // A nonzero return is an error; a null network with a zero return is the end of the list.
        if (FApi->NextNetwork(enumerator, &next) != 0) {
            error = "damaged network list";
            break;
        }
        if (!next)
            break;
        FApi->Fill(next, network);
        // Released before the visit, because Fill has already copied everything needed.
        FApi->NetworkUnref(next);
        visit(network);
    }
    // The enumerator is released on error too. Networks visited before an error stay visited.
    FApi->EnumeratorUnref(enumerator);
    return error;
}

std::string LocationDatabase::ForEachAs(const std::function<void(uint32_t, const char *)> &visit)
{
    loc_database_enumerator *enumerator = nullptr;
    if (FApi->EnumeratorNew(&enumerator, FDatabase, LOC_DB_ENUMERATE_ASES, 0) != 0)
        return "cannot list the ASes";
    std::string error;
    for (;;) {
        loc_as *as = nullptr;
        if (FApi->NextAs(enumerator, &as) != 0) {
            error = "damaged AS list";
            break;
        }
        if (!as)
            break;
        // The name belongs to `as`, which is released after the visit, so `visit` must copy it to
        // keep it.
        const char *name = FApi->AsGetName(as);
        visit(FApi->AsNumber(as), name ? name : "");
        FApi->AsUnref(as);
    }
    FApi->EnumeratorUnref(enumerator);
    return error;
}

bool LocationDatabase::Lookup(const unsigned char address[16], LocationNetwork &network)
{
    in6_addr wanted;
    std::memcpy(wanted.s6_addr, address, 16);
    loc_network *found = nullptr;
    if (FApi->Lookup(FDatabase, &wanted, &found) != 0 || !found)
        return false;
    FApi->Fill(found, network);
    FApi->NetworkUnref(found);
    return true;
}

bool LocationDatabase::Answer(const unsigned char address[16], char country[3], uint32_t &asn, uint32_t &flags)
{
    in6_addr wanted;
    std::memcpy(wanted.s6_addr, address, 16);
    loc_network *found = nullptr;
    // Cleared first, so a false return leaves "", 0 and 0.
    country[0] = country[1] = country[2] = '\0';
    asn = flags = 0;
    if (FApi->Lookup(FDatabase, &wanted, &found) != 0 || !found)
        return false;
    const char *code = FApi->CountryCode(found);
    if (code && code[0]) {
        country[0] = code[0];
        country[1] = code[1];
    }
    asn = FApi->Asn(found);
    for (uint32_t flag : {LOC_NETWORK_FLAG_ANONYMOUS_PROXY, LOC_NETWORK_FLAG_SATELLITE_PROVIDER,
                          LOC_NETWORK_FLAG_ANYCAST, LOC_NETWORK_FLAG_DROP})
        if (FApi->HasFlag(found, flag))
            flags |= flag;
    FApi->NetworkUnref(found);
    return true;
}

std::string LocationDatabase::AsName(uint32_t asn)
{
    loc_as *as = nullptr;
    // AS 0 means "none" and is never looked up.
    if (asn == 0 || FApi->GetAs(FDatabase, &as, asn) != 0 || !as)
        return {};
    const char *name = FApi->AsGetName(as);
    std::string copy = name ? name : "";
    FApi->AsUnref(as);
    return copy;
}

} // namespace varnoth::geoip
