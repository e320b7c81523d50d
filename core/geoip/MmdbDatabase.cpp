/*
 * Recognises MaxMind DB files by the metadata marker near their end, and reads them through
 * libmaxminddb, which is loaded at run time. MmdbLibrary resolves the library's functions, and
 * MmdbDatabase holds one loaded library together with a Handle that wraps the library's MMDB_s.
 * Open has to succeed before Lookup, CountryAt or AsAt are called. Lookup turns an address into a
 * data-section offset, and CountryAt and AsAt rebuild the record from that offset and read its
 * fields through StringAt and NumberAt. HasCountries and HasAs walk the first nodes of the search
 * tree through AnyRecord, and a damaged file makes them throw std::runtime_error with the
 * library's message.
 */
#include "core/geoip/MmdbDatabase.h"

#include "core/RegularFile.h"

#include <maxminddb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace varnoth::geoip {

namespace {

// What ends every MaxMind DB file's data and begins its metadata.
constexpr std::string_view MetadataMarker("\xAB\xCD\xEFMaxMind.com", 14);
// The larger tail that is searched for the marker when the first read of SmallSearch bytes finds
// neither the marker nor a legacy trailer.
constexpr size_t MetadataSearch = 128 * 1024;
constexpr size_t SmallSearch = 8 * 1024;
// A GeoIP legacy file's FF FF FF lies within its last 22 bytes.
constexpr size_t LegacyTail = 22;
// Records looked at to tell what a file holds, and nodes walked to find them.
constexpr int ProbedRecords = 16;
// ProbedNodes bounds the walk even when the first nodes lead to few data records.
constexpr int ProbedNodes = 4096;

} // namespace

// Reads at most the last 8 KB of the file, and reads the last 128 KB only when that first read
// shows neither the marker nor a legacy trailer and the file is longer than 8 KB.
bool IsMmdbFile(const std::string &fileName)
{
    const OpenedFile file = OpenRegularFile(fileName.c_str());
    // A file that cannot be opened as a regular file gives false.
    if (file.Fd < 0)
        return false;
    // The tail of the file, `count` bytes at most.
    const auto tail = [&file](size_t count) {
        // With Size 200000 and count 8192, start is 191808; with Size 5000, start is 0 and the
        // whole file is read.
        const uint64_t start = file.Size > count ? file.Size - count : 0;
        std::string bytes(size_t(file.Size - start), '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::pread(file.Fd, bytes.data() + got, bytes.size() - got, off_t(start + got));
            // An interrupted read is retried, while an error or the end of the file (n == 0) stops
            // the loop with what was read so far.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // The string is shrunk to the bytes actually read, so the searches below never look at the
        // zero fill.
        bytes.resize(got);
        return bytes;
    };
    // Metadata is mostly far smaller than a page or two: a legacy file, which
    // ends with FF FF FF and a few bytes, costs one small read.
    std::string bytes = tail(SmallSearch);
    bool found = bytes.find(MetadataMarker) != std::string::npos;
    // The search starts 22 bytes before the end, so all three FF bytes must lie inside the tail. A
    // file shorter than 22 bytes never counts as legacy.
    const bool legacy = bytes.size() >= LegacyTail && bytes.find("\xFF\xFF\xFF", bytes.size() - LegacyTail) != std::string::npos;
    // A legacy file skips the large read, and a file of 8 KB or less was already read whole.
    if (!found && !legacy && file.Size > SmallSearch)
        found = tail(MetadataSearch).find(MetadataMarker) != std::string::npos;
    ::close(file.Fd);
    return found;
}

// The library's functions, typed as its header declares them.
class MmdbLibrary
{
public:
    // Loads the library by its soname. Because of the && chain, resolution stops at the first
    // symbol that is missing, and FOk is true only when all six symbols were found.
    MmdbLibrary() : FLibrary("libmaxminddb.so.0")
    {
        FOk = FLibrary.Resolve("MMDB_open", Open) && FLibrary.Resolve("MMDB_close", Close)
            && FLibrary.Resolve("MMDB_lookup_sockaddr", LookupSockaddr) && FLibrary.Resolve("MMDB_aget_value", AgetValue)
            && FLibrary.Resolve("MMDB_read_node", ReadNode) && FLibrary.Resolve("MMDB_strerror", StrError);
    }

    bool Ok() const { return FOk; }
    std::string Error() const { return FLibrary.Error(); }

    // Typed from the header's own declarations, so every call is checked against the library's
    // prototypes.
    decltype(&::MMDB_open) Open = nullptr;
    decltype(&::MMDB_close) Close = nullptr;
    decltype(&::MMDB_lookup_sockaddr) LookupSockaddr = nullptr;
    decltype(&::MMDB_aget_value) AgetValue = nullptr;
    decltype(&::MMDB_read_node) ReadNode = nullptr;
    decltype(&::MMDB_strerror) StrError = nullptr;

private:
    SharedLibrary FLibrary;
    bool FOk = false;
};

// Opened records whether MMDB_open succeeded, so that only a database that was really opened is
// ever closed.
struct MmdbDatabase::Handle
{
    MMDB_s Mmdb{};
    bool Opened = false;
};

namespace {

// A field that is not there is no answer; data that cannot be decoded is a
// damaged file.
bool Found(const MmdbLibrary &library, int status, const MMDB_entry_data_s &data)
{
    // These two statuses mean the path does not fit the shape of this record; they count as no
    // answer and are not an error.
    if (status == MMDB_LOOKUP_PATH_DOES_NOT_MATCH_DATA_ERROR || status == MMDB_INVALID_LOOKUP_PATH_ERROR)
        return false;
    if (status != MMDB_SUCCESS)
        throw std::runtime_error(library.StrError(status));
    return data.has_data;
}

std::optional<std::string> StringAt(const MmdbLibrary &library, MMDB_entry_s entry,
                                    std::initializer_list<const char *> path)
{
    // MMDB_aget_value takes a path array that ends with a null pointer.
    std::vector<const char *> keys(path);
    keys.push_back(nullptr);
    MMDB_entry_data_s data{};
    // A value of some other type at the path is treated as absent.
    if (!Found(library, library.AgetValue(&entry, &data, keys.data()), data) || data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return std::nullopt;
    // The library's strings are not zero-terminated, so data_size bounds the copy.
    return std::string(data.utf8_string, data.data_size);
}

std::optional<uint32_t> NumberAt(const MmdbLibrary &library, MMDB_entry_s entry, const char *key)
{
    const char *keys[] = {key, nullptr};
    MMDB_entry_data_s data{};
    if (!Found(library, library.AgetValue(&entry, &data, keys), data))
        return std::nullopt;
    switch (data.type) {
    case MMDB_DATA_TYPE_UINT16:
        return data.uint16;
    case MMDB_DATA_TYPE_UINT32:
        return data.uint32;
    case MMDB_DATA_TYPE_INT32:
        // A negative int32 such as -5 gives none, and so does a uint64 above 0xFFFFFFFF, such as
        // 4294967296; a uint64 of 64512 gives 64512.
        return data.int32 >= 0 ? std::optional<uint32_t>(uint32_t(data.int32)) : std::nullopt;
    case MMDB_DATA_TYPE_UINT64:
        return data.uint64 <= 0xFFFFFFFFu ? std::optional<uint32_t>(uint32_t(data.uint64)) : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

MmdbDatabase::MmdbDatabase() = default;

// Opened is set only after the library was loaded, so FLibrary is non-null whenever Close is
// called here.
MmdbDatabase::~MmdbDatabase()
{
    if (FHandle && FHandle->Opened)
        FLibrary->Close(&FHandle->Mmdb);
}

std::string MmdbDatabase::Open(const std::string &fileName)
{
    // The library is loaded on the first Open and then kept for every later Open on this object.
    if (!FLibrary) {
        FLibrary = std::make_shared<MmdbLibrary>();
        if (!FLibrary->Ok())
            return "cannot load libmaxminddb, which reads .mmdb files (Debian: libmaxminddb0): " + FLibrary->Error();
    }
    // Reopening closes the previous database before its handle is replaced.
    if (FHandle && FHandle->Opened)
        FLibrary->Close(&FHandle->Mmdb);
    FHandle = std::make_unique<Handle>();
    const int status = FLibrary->Open(fileName.c_str(), MMDB_MODE_MMAP, &FHandle->Mmdb);
    if (status != MMDB_SUCCESS) {
        std::string reason = FLibrary->StrError(status);
        // For the two statuses that come from a failed open or read, the system's reason is added
        // in brackets.
        if (status == MMDB_IO_ERROR || status == MMDB_FILE_OPEN_ERROR)
            reason += std::string(" (") + std::strerror(errno) + ")";
        // After a failure FHandle is null, so IPv6Tree, HasCountries and HasAs give false.
        FHandle.reset();
        return reason;
    }
    FHandle->Opened = true;
    return {};
}

bool MmdbDatabase::IPv6Tree() const
{
    return FHandle && FHandle->Mmdb.metadata.ip_version == 6;
}

// Calls `check` on the records that the tree's first nodes lead to, depth
// first from the root, until it says yes; at most ProbedRecords of them.
template <class Check>
bool MmdbDatabase::AnyRecord(const Check &check) const
{
    if (!FHandle)
        return false;
    const MMDB_s &mmdb = FHandle->Mmdb;
    // The walk starts at the root, node 0.
    std::vector<uint32_t> stack{0};
    int nodes = 0, records = 0;
    while (!stack.empty() && nodes < ProbedNodes && records < ProbedRecords) {
        const uint32_t number = stack.back();
        stack.pop_back();
        ++nodes;
        MMDB_search_node_s node{};
        const int status = FLibrary->ReadNode(&mmdb, number, &node);
        if (status != MMDB_SUCCESS)
            throw std::runtime_error(FLibrary->StrError(status));
        const struct
        {
            uint8_t Type;
            uint64_t Record;
            MMDB_entry_s Entry;
        } branches[] = {{node.right_record_type, node.right_record, node.right_record_entry},
                        {node.left_record_type, node.left_record, node.left_record_entry}};
        for (const auto &branch : branches) {
            // Only node numbers inside the tree are pushed. Records of other kinds, such as empty
            // ones, are passed over without being counted.
            if (branch.Type == MMDB_RECORD_TYPE_SEARCH_NODE && branch.Record < mmdb.metadata.node_count) {
                stack.push_back(uint32_t(branch.Record));
            } else if (branch.Type == MMDB_RECORD_TYPE_INVALID) {
                throw std::runtime_error(FLibrary->StrError(MMDB_CORRUPT_SEARCH_TREE_ERROR));
            } else if (branch.Type == MMDB_RECORD_TYPE_DATA) {
                ++records;
                if (check(branch.Entry))
                    return true;
            }
        }
    }
    return false;
}

bool MmdbDatabase::HasCountries() const
{
    return AnyRecord([this](MMDB_entry_s entry) {
        // A record counts when it has either the nested country.iso_code or the flat country_code.
        return StringAt(*FLibrary, entry, {"country", "iso_code"}) || StringAt(*FLibrary, entry, {"country_code"});
    });
}

bool MmdbDatabase::HasAs() const
{
    return AnyRecord([this](MMDB_entry_s entry) { return NumberAt(*FLibrary, entry, "autonomous_system_number").has_value(); });
}

std::optional<uint32_t> MmdbDatabase::Lookup(const sockaddr *address) const
{
    int error = MMDB_SUCCESS;
    const MMDB_lookup_result_s result = FLibrary->LookupSockaddr(&FHandle->Mmdb, address, &error);
    // An IPv6 address asked of an IPv4-only database is simply not found, rather than an error.
    if (error == MMDB_IPV6_LOOKUP_IN_IPV4_DATABASE_ERROR)
        return std::nullopt;
    if (error != MMDB_SUCCESS)
        throw std::runtime_error(FLibrary->StrError(error));
    if (!result.found_entry)
        return std::nullopt;
    return result.entry.offset;
}

MmdbDatabase::Country MmdbDatabase::CountryAt(uint32_t offset) const
{
    // The offset from Lookup, together with this database, names the record again.
    const MMDB_entry_s entry{&FHandle->Mmdb, offset};
    Country country;
    // The English name is read only for the nested form; a flat country_code leaves Name empty.
    if (auto code = StringAt(*FLibrary, entry, {"country", "iso_code"})) {
        country.Code = std::move(*code);
        country.Name = StringAt(*FLibrary, entry, {"country", "names", "en"}).value_or(std::string());
    } else if (auto plain = StringAt(*FLibrary, entry, {"country_code"})) {
        country.Code = std::move(*plain);
    }
    return country;
}

MmdbDatabase::As MmdbDatabase::AsAt(uint32_t offset) const
{
    const MMDB_entry_s entry{&FHandle->Mmdb, offset};
    As as;
    as.Number = NumberAt(*FLibrary, entry, "autonomous_system_number");
    // A missing number stays none, and a missing organisation becomes an empty string.
    as.Organisation = StringAt(*FLibrary, entry, {"autonomous_system_organization"}).value_or(std::string());
    return as;
}

} // namespace varnoth::geoip
