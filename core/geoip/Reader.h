#pragma once

// The GeoIP legacy file format: edition detection from the trailer, the tree
// walk for 32-bit and 128-bit addresses, and the database-info text. Written
// over a byte source, so that the window can keep reading small pieces of the
// open file per lookup, and varnoth-cli can map a file into memory for many.
//
// A byte source has `uint64_t Size()` and `std::span<const uint8_t>
// Bytes(uint64_t offset, size_t count)`, which gives the bytes from `offset`
// on: `count` of them, fewer at the end of the file, none on an error. They
// stay valid until the next call.

#include "core/Address.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace varnoth::geoip {

// The edition byte of the trailer names the kind of database. Newer files
// number their editions from 106 on for the same kinds.
enum Edition : int {
    EditionCountry = 1,
    EditionCityRev1 = 2,
    EditionRegionRev1 = 3,
    EditionIsp = 4,
    EditionOrg = 5,
    EditionCityRev0 = 6,
    EditionRegionRev0 = 7,
    EditionProxy = 8,
    EditionAsNum = 9,
    EditionCountryV6 = 12,
    EditionAsNumV6 = 21,
};

// The name the GeoIP legacy tools give an edition ("GeoIP City Edition,
// Rev 1"), or nullptr for a number they give no name.
const char *EditionName(int edition);

// Leaf value of the first country entry: a country edition's leaf minus this
// is the country index.
inline constexpr uint32_t CountryBegin = 16776960;
inline constexpr uint32_t RegionRev0Begin = 16700000;
inline constexpr uint32_t RegionRev1Begin = 16000000;

// What the trailer tells about a file's layout.
struct Structure
{
    int Edition = EditionCountry;
    // First leaf value; none for editions that no lookup serves.
    std::optional<uint32_t> Segment = CountryBegin;
    // Bytes in one tree pointer: 3 or 4.
    int RecordLength = 3;
    // Where the trailer's marker begins; none in a file without a trailer.
    std::optional<uint64_t> Marker;
};

namespace detail {

// The marker begins 3 to 22 bytes before the end of the file; the edition
// byte and the segment value follow it, so the last 22 bytes hold all.
inline constexpr int MarkerSize = 3;
inline constexpr int MarkerSearchSteps = 20;
inline constexpr int SegmentSize = 3;
inline constexpr int TailSize = MarkerSize + MarkerSearchSteps - 1;
inline constexpr int RenumberedEditions = 106;
inline constexpr int RenumberOffset = 105;
// The info text's three zero bytes are looked for at this many places,
// going back one byte at a time.
inline constexpr int InfoSearchSteps = 100;

inline uint32_t LittleEndian(const uint8_t *bytes, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// The walk with pointers of `Length` bytes from `number` at `depth` on;
// `bit(i)` is the address's bit at depth i, most significant first.
template <int Length, class Source, class BitAt>
std::optional<uint32_t> Walk(Source &&source, uint32_t segment, uint32_t number, int depth, int bits,
                             const BitAt &bit)
{
    constexpr size_t NodeSize = 2 * Length;
    for (; depth < bits; ++depth) {
        const std::span<const uint8_t> node = source.Bytes(uint64_t(number) * NodeSize, NodeSize);
        if (node.size() < NodeSize)
            return std::nullopt;
        const uint8_t *branch = bit(depth) ? node.data() + Length : node.data();
        uint32_t pointer;
        if constexpr (Length == 3)
            pointer = uint32_t(branch[0]) | uint32_t(branch[1]) << 8 | uint32_t(branch[2]) << 16;
        else
            pointer = LittleEndian(branch, Length);
        if (pointer >= segment)
            return pointer;
        number = pointer;
    }
    return 0;
}

template <class Source, class BitAt>
std::optional<uint32_t> SeekLeaf(Source &&source, const Structure &structure, int bits, const BitAt &bit)
{
    if (!structure.Segment)
        return 0;
    if (structure.RecordLength == 4)
        return Walk<4>(source, *structure.Segment, 0, 0, bits, bit);
    return Walk<3>(source, *structure.Segment, 0, 0, bits, bit);
}

} // namespace detail

// Edition detection: the trailer's marker (three 0xFF bytes) is looked for
// from 3 bytes before the end back to 22; the nearest one counts. Without a
// marker, or with a trailer cut short, the file is a country database.
template <class Source>
Structure ReadStructure(Source &&source)
{
    using namespace detail;
    Structure found;
    const uint64_t size = source.Size();
    const uint64_t tailStart = size > uint64_t(TailSize) ? size - TailSize : 0;
    const std::span<const uint8_t> tail = source.Bytes(tailStart, size_t(size - tailStart));
    // The bytes at an offset of the file, when the tail read got them all.
    const auto bytes = [&](uint64_t offset, size_t count) -> const uint8_t * {
        if (offset < tailStart || offset + count > tailStart + tail.size())
            return nullptr;
        return tail.data() + (offset - tailStart);
    };

    for (int step = 0; step < MarkerSearchSteps; ++step) {
        if (size < uint64_t(MarkerSize + step))
            return found;
        const uint64_t at = size - MarkerSize - step;
        const uint8_t *marker = bytes(at, MarkerSize);
        if (!marker)
            return found;
        if (marker[0] != 0xFF || marker[1] != 0xFF || marker[2] != 0xFF)
            continue;

        const uint8_t *editionByte = bytes(at + MarkerSize, 1);
        if (!editionByte)
            return found;
        int edition = *editionByte;
        if (edition >= RenumberedEditions)
            edition -= RenumberOffset;

        Structure structure;
        structure.Edition = edition;
        structure.Marker = at;
        switch (edition) {
        case EditionCountry:
        case EditionProxy:
        case EditionCountryV6:
            structure.Segment = CountryBegin;
            break;
        case EditionRegionRev0:
            structure.Segment = RegionRev0Begin;
            break;
        case EditionRegionRev1:
            structure.Segment = RegionRev1Begin;
            break;
        case EditionCityRev0:
        case EditionCityRev1:
        case EditionOrg:
        case EditionIsp:
        case EditionAsNum:
        case EditionAsNumV6: {
            const uint8_t *segment = bytes(at + MarkerSize + 1, SegmentSize);
            if (!segment)
                return found;
            structure.Segment = LittleEndian(segment, SegmentSize);
            if (edition == EditionOrg || edition == EditionIsp)
                structure.RecordLength = 4;
            break;
        }
        default: // an edition of no kind served here has no segment value
            structure.Segment.reset();
            break;
        }
        return structure;
    }
    return found;
}

// The leaf an IPv4 address number leads to: 0 when 32 steps pass without a
// leaf, nothing when a node is not in the file whole.
template <class Source>
std::optional<uint32_t> SeekRecord(Source &&source, const Structure &structure, uint32_t ipnum)
{
    return detail::SeekLeaf(source, structure, 32,
                            [ipnum](int depth) { return (ipnum >> (31 - depth)) & 1; });
}

// The same over the 128 bits of an IPv6 address.
template <class Source>
std::optional<uint32_t> SeekRecordV6(Source &&source, const Structure &structure, const Ipv6Bytes &address)
{
    return detail::SeekLeaf(source, structure, 128,
                            [&address](int depth) { return (address[depth >> 3] >> (7 - (depth & 7))) & 1; });
}

// The database-info text that the GeoIP legacy tools show (the data's source
// and date): the bytes after three zero bytes, up to the trailer's marker (or
// the end of a file without one), cut at a zero byte. The zero bytes are
// looked for from 3 bytes before that end back, one byte at a time, at 100
// places at most. Empty when there is none.
template <class Source>
std::string DatabaseInfo(Source &&source, const Structure &structure)
{
    using namespace detail;
    const uint64_t end = structure.Marker ? *structure.Marker : source.Size();
    if (end < uint64_t(MarkerSize))
        return {};
    const uint64_t lowest = end >= uint64_t(MarkerSize + InfoSearchSteps - 1) ? end - MarkerSize - (InfoSearchSteps - 1) : 0;
    const std::span<const uint8_t> bytes = source.Bytes(lowest, size_t(end - lowest));
    if (bytes.size() < end - lowest)
        return {};
    for (uint64_t at = end - MarkerSize + 1; at-- > lowest;) {
        const uint8_t *zeros = bytes.data() + (at - lowest);
        if (zeros[0] != 0 || zeros[1] != 0 || zeros[2] != 0)
            continue;
        const uint8_t *text = zeros + MarkerSize;
        const uint8_t *stop = std::find(text, bytes.data() + bytes.size(), uint8_t(0));
        return std::string(text, stop);
    }
    return {};
}

// A file's bytes in memory.
class MemoryBytes
{
public:
    MemoryBytes(const uint8_t *data, uint64_t size) noexcept : FData(data), FSize(size) {}

    uint64_t Size() const noexcept { return FSize; }
    std::span<const uint8_t> Bytes(uint64_t offset, size_t count) const noexcept
    {
        if (offset >= FSize)
            return {};
        return {FData + offset, size_t(std::min<uint64_t>(count, FSize - offset))};
    }

private:
    const uint8_t *FData;
    uint64_t FSize;
};

// An open file read in blocks: a request outside the block read last reads
// the block that starts there, with one positioned read. Nothing is kept
// beyond the object, so each lookup that makes its own sees the file afresh.
class BlockReads
{
public:
    // With the converter's numbering, the next nodes of a walk mostly lie
    // within this much after a node.
    static constexpr size_t BlockSize = 1024;

    BlockReads(int fd, uint64_t size) noexcept : FFd(fd), FSize(size) {}

    uint64_t Size() const noexcept { return FSize; }
    // At most BlockSize bytes.
    std::span<const uint8_t> Bytes(uint64_t offset, size_t count);

private:
    int FFd;
    uint64_t FSize;
    uint8_t FBlock[BlockSize];
    uint64_t FStart = 0;
    size_t FRead = 0;
};

} // namespace varnoth::geoip
