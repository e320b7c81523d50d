#pragma once

// GeoIP legacy ASNum files (edition 9 for IPv4, 21 for IPv6): the tree of a
// country file, whose leaves point at records such as "AS15169 Google LLC".
// A leaf equal to the segment value (the tree's node count) means no record;
// a larger one names the record at file offset leaf + 5 * segment, which runs
// to a zero byte, 300 bytes at most, as the legacy tools read it.
//
// geoiplookup takes the records of an IPv4 file for ISO 8859-1 and prints
// them in UTF-8; geoiplookup6 prints those of an IPv6 file as they are, so
// they are read as UTF-8, and as ISO 8859-1 where they are not valid UTF-8.

#include "core/RegularFile.h"
#include "core/geoip/CountryDatabase.h"
#include "core/geoip/Reader.h"
#include "core/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::geoip {

// What a record says: the AS number when it starts "AS<digits>", and the
// organisation after it in UTF-8 (the whole record when it does not start so).
struct AsRecord
{
    std::optional<uint32_t> Number;
    std::string Organisation;
};

// ISO 8859-1 to UTF-8, as the legacy tools print records.
inline std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// A record's text in UTF-8: `latin1` for an IPv4 file's.
inline std::string RecordText(std::string_view text, bool latin1)
{
    if (!latin1) {
        std::string_view rest = text;
        char32_t code = 0;
        size_t length = 1;
        while (!rest.empty() && (length = Utf8Sequence(rest, code)) != 0)
            rest.remove_prefix(length);
        if (rest.empty())
            return std::string(text);
    }
    return Latin1ToUtf8(text);
}

// Splits "AS15169 Google LLC" into number and organisation.
inline AsRecord ParseAsRecord(std::string_view record, bool latin1)
{
    AsRecord parsed;
    if (record.size() > 2 && record[0] == 'A' && record[1] == 'S') {
        size_t at = 2;
        uint64_t number = 0;
        while (at < record.size() && at < 12 && record[at] >= '0' && record[at] <= '9')
            number = number * 10 + uint64_t(record[at++] - '0');
        if (at > 2 && number <= 0xFFFFFFFFu && (at == record.size() || record[at] == ' ')) {
            parsed.Number = uint32_t(number);
            parsed.Organisation = RecordText(record.substr(std::min(at + 1, record.size())), latin1);
            return parsed;
        }
    }
    parsed.Organisation = RecordText(record, latin1);
    return parsed;
}

class AsnDatabase
{
public:
    using Access = CountryDatabase::Access;

    // A walk's answer: the record's file offset, None, or Outside for a way
    // that leads outside the file (a damaged file).
    static constexpr uint64_t None = 0;
    static constexpr uint64_t Outside = ~uint64_t(0);
    // The most of a record that the legacy tools read.
    static constexpr size_t MaxRecordSize = 300;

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

    // For many lookups in a mapped file: the tree's first levels in a table.
    void LoadTop()
    {
        FTop.clear();
        if (!FStructure.Segment || FStructure.RecordLength != 3 || FFile.Fd() >= 0)
            return;
        FTop.resize(size_t(1) << TopBits);
        FillTop(0, 0, 0);
    }

    // The record offsets of many addresses (None, Outside or an offset).
    void Records(const uint32_t *ipnums, uint64_t *records, size_t count) const
    {
        Batch(ipnums, records, count, 32, [](uint32_t ipnum, int depth) { return (ipnum >> (31 - depth)) & 1; },
              [](uint32_t ipnum) { return ipnum >> (32 - TopBits); });
    }
    void Records(const Ipv6Bytes *addresses, uint64_t *records, size_t count) const
    {
        Batch(addresses, records, count, 128,
              [](const Ipv6Bytes &address, int depth) { return (address[depth >> 3] >> (7 - (depth & 7))) & 1; },
              [](const Ipv6Bytes &address) { return (uint32_t(address[0]) << 8 | address[1]) >> (16 - TopBits); });
    }

    // The record at a file offset from Records: up to its zero byte, at most
    // MaxRecordSize bytes, or to the end of the file.
    std::string Record(uint64_t offset) const
    {
        return WithSource([&](auto &&source) {
            std::string record;
            while (record.size() < MaxRecordSize) {
                const std::span<const uint8_t> bytes = source.Bytes(offset + record.size(), MaxRecordSize - record.size());
                if (bytes.empty())
                    break;
                const auto stop = std::find(bytes.begin(), bytes.end(), uint8_t(0));
                record.append(bytes.begin(), stop);
                if (stop != bytes.end())
                    break;
            }
            return record;
        });
    }

    std::string Info() const
    {
        return WithSource([&](auto &&source) { return DatabaseInfo(source, FStructure); });
    }

private:
    static constexpr int TopBits = 16;
    static constexpr uint32_t Unreadable = 0xFFFFFFFF;

    MemoryBytes Source() const noexcept { return MemoryBytes(FMapped.Data(), FMapped.Size()); }
    uint64_t Size() const noexcept { return FFile.Fd() >= 0 ? FFile.Size() : FMapped.Size(); }

    template <class Use>
    auto WithSource(const Use &use) const -> decltype(use(std::declval<MemoryBytes>()))
    {
        if (FFile.Fd() >= 0)
            return use(BlockReads(FFile.Fd(), FFile.Size()));
        return use(Source());
    }

    // A leaf (or the end of a walk without one) as a record offset.
    uint64_t ToRecord(uint32_t leaf) const
    {
        const uint32_t segment = *FStructure.Segment;
        if (leaf <= segment)
            return None;
        const uint64_t offset = uint64_t(leaf) + uint64_t(2 * FStructure.RecordLength - 1) * segment;
        return offset < Size() ? offset : Outside;
    }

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

    // Walks side by side, one level at a time, below the top table when it is
    // loaded; one walk at a time through the byte source otherwise.
    template <class Key, class BitAt, class TopOf>
    void Batch(const Key *keys, uint64_t *records, size_t count, int bits, const BitAt &bit, const TopOf &topOf) const
    {
        if (!FStructure.Segment) {
            std::fill(records, records + count, None);
            return;
        }
        const uint32_t segment = *FStructure.Segment;
        if (FTop.empty()) {
            for (size_t i = 0; i < count; ++i) {
                const std::optional<uint32_t> leaf = WithSource([&](auto &&source) {
                    return detail::SeekLeaf(source, FStructure, bits, [&](int depth) { return bit(keys[i], depth); });
                });
                records[i] = leaf ? ToRecord(*leaf) : Outside;
            }
            return;
        }
        const uint8_t *const data = FMapped.Data();
        const uint64_t size = FMapped.Size();
        constexpr size_t Side = 64;
        uint32_t nodes[Side];
        size_t open[Side];
        for (size_t first = 0; first < count; first += Side) {
            const size_t last = std::min(count, first + Side);
            size_t opened = 0;
            for (size_t i = first; i < last; ++i) {
                const uint32_t entry = FTop[topOf(keys[i])];
                if (entry == Unreadable) {
                    records[i] = Outside;
                } else if (entry >= segment) {
                    records[i] = ToRecord(entry);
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
                        records[i] = Outside;
                        continue;
                    }
                    const uint8_t *branch = data + offset + (bit(keys[i], depth) ? 3 : 0);
                    const uint32_t pointer =
                        uint32_t(branch[0]) | uint32_t(branch[1]) << 8 | uint32_t(branch[2]) << 16;
                    if (pointer >= segment) {
                        records[i] = ToRecord(pointer);
                        continue;
                    }
                    nodes[i - first] = pointer;
                    open[kept++] = i;
                }
                opened = kept;
            }
            for (size_t k = 0; k < opened; ++k) // no leaf at the bottom
                records[open[k]] = None;
        }
    }

    MappedFile FMapped;
    ReadFile FFile;
    Structure FStructure;
    std::vector<uint32_t> FTop;
};

} // namespace varnoth::geoip
