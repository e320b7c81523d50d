#pragma once

#include "core/RegularFile.h"
#include "core/geoip/Reader.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varnoth::geoip {

// A GeoIP legacy file for varnoth-cli, read one of two ways: mapped into
// memory whole, for many lookups in a row, or in small pieces of the open file
// per lookup, which costs less for a few. The caller checks the edition before
// it asks for countries.
class CountryDatabase
{
public:
    enum class Access {
        Mapped, // the whole file in memory
        Reads,  // a positioned read of a small block where a walk needs one
    };

    // Empty on success, else why the file cannot be read.
    std::string Open(const std::string &fileName, Access access)
    {
        FTop.clear();
        std::string error = access == Access::Mapped ? FMapped.Open(fileName) : FFile.Open(fileName);
        if (error.empty())
            FStructure = WithSource([](auto &&source) { return ReadStructure(source); });
        return error;
    }

    const Structure &Layout() const noexcept { return FStructure; }

    // For many lookups in a mapped file: the first levels of the tree in one
    // table, so that a walk starts where they end. Reads a large part of the
    // file, so it pays only for many lookups. Files with 4-byte pointers are
    // walked as they are.
    void LoadTop()
    {
        FTop.clear();
        if (!FStructure.Segment || FStructure.RecordLength != 3 || FFile.Fd() >= 0)
            return;
        FTop.resize(size_t(1) << TopBits);
        FillTop(0, 0, 0);
    }

    // The country index of an address (0: no country, as for a leaf past the
    // 256 entries of a country table), nothing when the walk leads outside
    // the file (a damaged file).
    std::optional<int> Country(uint32_t ipnum) const
    {
        const auto bit = [ipnum](int depth) { return (ipnum >> (31 - depth)) & 1; };
        if (FTop.empty())
            return Index(WithSource([&](auto &&source) { return SeekRecord(source, FStructure, ipnum); }));
        return Index(FromTop(FTop[ipnum >> (32 - TopBits)], 32, bit));
    }
    std::optional<int> Country(const Ipv6Bytes &address) const
    {
        const auto bit = [&address](int depth) { return (address[depth >> 3] >> (7 - (depth & 7))) & 1; };
        if (FTop.empty())
            return Index(WithSource([&](auto &&source) { return SeekRecordV6(source, FStructure, address); }));
        return Index(FromTop(FTop[(uint32_t(address[0]) << 8 | address[1]) >> (16 - TopBits)], 128, bit));
    }

    // The country indexes of many addresses at once, as Country gives them
    // but -1 for a walk that leads outside the file. With the top table
    // loaded, the walks go on side by side, one level at a time, so that the
    // memory reads of one overlap those of the others.
    void Countries(const uint32_t *ipnums, int *indexes, size_t count) const
    {
        Batch(ipnums, indexes, count, 32, [](uint32_t ipnum, int depth) { return (ipnum >> (31 - depth)) & 1; },
              [](uint32_t ipnum) { return ipnum >> (32 - TopBits); });
    }
    void Countries(const Ipv6Bytes *addresses, int *indexes, size_t count) const
    {
        Batch(addresses, indexes, count, 128,
              [](const Ipv6Bytes &address, int depth) { return (address[depth >> 3] >> (7 - (depth & 7))) & 1; },
              [](const Ipv6Bytes &address) { return (uint32_t(address[0]) << 8 | address[1]) >> (16 - TopBits); });
    }

    // The database-info text (source and date of the data); empty when none.
    std::string Info() const
    {
        return WithSource([&](auto &&source) { return DatabaseInfo(source, FStructure); });
    }

private:
    // The top table covers this many levels: 256 KB.
    static constexpr int TopBits = 16;
    // Entries in the largest country table.
    static constexpr uint32_t CountryLimit = 256;
    // A top entry whose way leads outside the file; no 3-byte pointer has this value.
    static constexpr uint32_t Unreadable = 0xFFFFFFFF;

    MemoryBytes Source() const noexcept { return MemoryBytes(FMapped.Data(), FMapped.Size()); }

    // Calls `use` with the file's bytes, as the file was opened: each call
    // that reads the open file reads it afresh.
    template <class Use>
    auto WithSource(const Use &use) const -> decltype(use(std::declval<MemoryBytes>()))
    {
        if (FFile.Fd() >= 0)
            return use(BlockReads(FFile.Fd(), FFile.Size()));
        return use(Source());
    }

    // The entries below `node`, which the first `depth` bits (`prefix`) lead
    // to: each holds the leaf its bits lead to above TopBits, or the node the
    // walk goes on from at TopBits. Every prefix is visited once at most.
    void FillTop(uint32_t node, int depth, uint32_t prefix)
    {
        const std::span<const uint8_t> bytes = Source().Bytes(uint64_t(node) * 6, 6);
        for (uint32_t branch = 0; branch < 2; ++branch) {
            const int below = depth + 1;
            const uint32_t next = prefix << 1 | branch;
            const auto entries = FTop.begin() + (ptrdiff_t(next) << (TopBits - below));
            const ptrdiff_t count = ptrdiff_t(1) << (TopBits - below);
            if (bytes.size() < 6) {
                std::fill(entries, entries + count, Unreadable);
                continue;
            }
            const uint8_t *pointerBytes = bytes.data() + 3 * branch;
            const uint32_t pointer =
                uint32_t(pointerBytes[0]) | uint32_t(pointerBytes[1]) << 8 | uint32_t(pointerBytes[2]) << 16;
            if (pointer >= *FStructure.Segment || below == TopBits)
                std::fill(entries, entries + count, pointer);
            else
                FillTop(pointer, below, next);
        }
    }

    template <class BitAt>
    std::optional<uint32_t> FromTop(uint32_t entry, int bits, const BitAt &bit) const
    {
        if (entry == Unreadable)
            return std::nullopt;
        if (entry >= *FStructure.Segment)
            return entry;
        return detail::Walk<3>(Source(), *FStructure.Segment, entry, TopBits, bits, bit);
    }

    template <class Key, class BitAt, class TopOf>
    void Batch(const Key *keys, int *indexes, size_t count, int bits, const BitAt &bit, const TopOf &topOf) const
    {
        if (FTop.empty()) {
            for (size_t i = 0; i < count; ++i) {
                const std::optional<int> index = Country(keys[i]);
                indexes[i] = index ? *index : -1;
            }
            return;
        }
        const uint32_t segment = *FStructure.Segment;
        const uint8_t *const data = FMapped.Data();
        const uint64_t size = FMapped.Size();
        constexpr size_t Side = 64; // walks side by side
        uint32_t nodes[Side];
        size_t open[Side];
        for (size_t first = 0; first < count; first += Side) {
            const size_t last = std::min(count, first + Side);
            size_t opened = 0;
            for (size_t i = first; i < last; ++i) {
                const uint32_t entry = FTop[topOf(keys[i])];
                if (entry == Unreadable) {
                    indexes[i] = -1;
                } else if (entry >= segment) {
                    indexes[i] = Index(entry - segment);
                } else {
                    nodes[i - first] = entry;
                    open[opened++] = i;
                }
            }
            for (int depth = TopBits; depth < bits && opened > 0; ++depth) {
                size_t kept = 0;
                for (size_t k = 0; k < opened; ++k) {
                    const size_t i = open[k];
                    const uint64_t offset = uint64_t(nodes[i - first]) * 6;
                    if (offset + 6 > size) {
                        indexes[i] = -1;
                        continue;
                    }
                    const uint8_t *branch = data + offset + (bit(keys[i], depth) ? 3 : 0);
                    const uint32_t pointer =
                        uint32_t(branch[0]) | uint32_t(branch[1]) << 8 | uint32_t(branch[2]) << 16;
                    if (pointer >= segment) {
                        indexes[i] = Index(pointer - segment);
                        continue;
                    }
                    nodes[i - first] = pointer;
                    open[kept++] = i;
                }
                opened = kept;
            }
            for (size_t k = 0; k < opened; ++k) // no leaf at the bottom
                indexes[open[k]] = 0;
        }
    }

    // A walk that ends without a leaf names no country, like a leaf below the
    // country entries.
    std::optional<int> Index(std::optional<uint32_t> leaf) const
    {
        if (!leaf)
            return std::nullopt;
        if (!FStructure.Segment || *leaf < *FStructure.Segment)
            return 0;
        return Index(*leaf - *FStructure.Segment);
    }
    static int Index(uint32_t index) { return index < CountryLimit ? int(index) : 0; }

    MappedFile FMapped;
    ReadFile FFile;
    Structure FStructure;
    std::vector<uint32_t> FTop;
};

} // namespace varnoth::geoip
