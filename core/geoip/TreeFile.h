#pragma once

#include "core/RegularFile.h"
#include "core/geoip/Reader.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnoth::geoip {

// A GeoIP legacy file for varnoth-cli, read one of two ways: mapped into
// memory whole, for many lookups in a row, or in small pieces of the open file
// per lookup, which costs less for a few. Its walks give leaves; what a leaf
// means (a country index, a record's offset) is the caller's.
class TreeFile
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
    uint64_t Size() const noexcept { return FFile.Fd() >= 0 ? FFile.Size() : FMapped.Size(); }
    bool HasTop() const noexcept { return !FTop.empty(); }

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

    // The database-info text (source and date of the data); empty when none.
    std::string Info() const
    {
        return WithSource([&](auto &&source) { return DatabaseInfo(source, FStructure); });
    }

    // Calls `use` with the file's bytes, as the file was opened: each call
    // that reads the open file reads it afresh.
    template <class Use>
    auto WithSource(const Use &use) const -> decltype(use(std::declval<MemoryBytes>()))
    {
        if (FFile.Fd() >= 0)
            return use(BlockReads(FFile.Fd(), FFile.Size()));
        return use(Source());
    }

    // The leaf an address leads to: nothing when the way leads outside the
    // file, the segment itself or less for a walk that ends without a leaf.
    template <class Key>
    std::optional<uint32_t> Leaf(const Key &key) const
    {
        const auto bit = [&key](int depth) { return BitOf(key, depth); };
        if (FTop.empty())
            return WithSource([&](auto &&source) { return detail::SeekLeaf(source, FStructure, BitsOf<Key>, bit); });
        const uint32_t entry = FTop[TopOf(key)];
        if (entry == Unreadable)
            return std::nullopt;
        if (entry >= *FStructure.Segment)
            return entry;
        return detail::Walk<3>(Source(), *FStructure.Segment, entry, TopBits, BitsOf<Key>, bit);
    }

    // The leaves of many addresses at once, `leaf(i, value)` for each with
    // the value that Leaf gives. With the top table loaded, the walks go on
    // side by side, one level at a time, so that the memory reads of one
    // overlap those of the others.
    template <class Key, class Use>
    void Leaves(const Key *keys, size_t count, const Use &leaf) const
    {
        if (FTop.empty()) {
            for (size_t i = 0; i < count; ++i)
                leaf(i, Leaf(keys[i]));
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
                const uint32_t entry = FTop[TopOf(keys[i])];
                if (entry == Unreadable) {
                    leaf(i, std::nullopt);
                } else if (entry >= segment) {
                    leaf(i, entry);
                } else {
                    // Asked for before it is read (as below).
                    __builtin_prefetch(data + uint64_t(entry) * 6 + (BitOf(keys[i], TopBits) ? 3 : 0));
                    nodes[i - first] = entry;
                    open[opened++] = i;
                }
            }
            for (int depth = TopBits; depth < BitsOf<Key> && opened > 0; ++depth) {
                size_t kept = 0;
                for (size_t k = 0; k < opened; ++k) {
                    const size_t i = open[k];
                    const uint64_t offset = uint64_t(nodes[i - first]) * 6;
                    if (offset + 6 > size) {
                        leaf(i, std::nullopt);
                        continue;
                    }
                    const uint8_t *branch = data + offset + (BitOf(keys[i], depth) ? 3 : 0);
                    const uint32_t pointer =
                        uint32_t(branch[0]) | uint32_t(branch[1]) << 8 | uint32_t(branch[2]) << 16;
                    if (pointer >= segment) {
                        leaf(i, pointer);
                        continue;
                    }
                    // The half of the next node this walk reads is asked
                    // for now: the rest of the batch goes on meanwhile, so
                    // the misses of a level overlap rather than each holding
                    // up the loop. A prefetch past the end faults nothing.
                    // (Written out here: GCC drops calls to a function that
                    // only prefetches.)
                    if (depth + 1 < BitsOf<Key>)
                        __builtin_prefetch(data + uint64_t(pointer) * 6 + (BitOf(keys[i], depth + 1) ? 3 : 0));
                    nodes[i - first] = pointer;
                    open[kept++] = i;
                }
                opened = kept;
            }
            for (size_t k = 0; k < opened; ++k) // no leaf at the bottom
                leaf(open[k], segment);
        }
    }

private:
    // The top table covers this many levels: 256 KB.
    static constexpr int TopBits = 16;
    // A top entry whose way leads outside the file; no 3-byte pointer has this value.
    static constexpr uint32_t Unreadable = 0xFFFFFFFF;

    // How deep a walk goes, which way it turns at each level and where it
    // starts in the top table, for IPv4 (host order) and IPv6 keys.
    template <class Key>
    static constexpr int BitsOf = std::is_same_v<Key, uint32_t> ? 32 : 128;
    static int BitOf(uint32_t ipnum, int depth) { return (ipnum >> (31 - depth)) & 1; }
    static int BitOf(const Ipv6Bytes &address, int depth) { return (address[depth >> 3] >> (7 - (depth & 7))) & 1; }
    static uint32_t TopOf(uint32_t ipnum) { return ipnum >> (32 - TopBits); }
    static uint32_t TopOf(const Ipv6Bytes &address) { return (uint32_t(address[0]) << 8 | address[1]) >> (16 - TopBits); }

    MemoryBytes Source() const noexcept { return MemoryBytes(FMapped.Data(), FMapped.Size()); }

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

    MappedFile FMapped;
    ReadFile FFile;
    Structure FStructure;
    std::vector<uint32_t> FTop;
};

} // namespace varnoth::geoip
