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

#include "core/Utf8.h"
#include "core/geoip/Reader.h"
#include "core/geoip/TreeFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    using Access = TreeFile::Access;

    // A walk's answer: the record's file offset, None, or Outside for a way
    // that leads outside the file (a damaged file).
    static constexpr uint64_t None = 0;
    static constexpr uint64_t Outside = ~uint64_t(0);
    // The most of a record that the legacy tools read.
    static constexpr size_t MaxRecordSize = 300;

    // Empty on success, else why the file cannot be read.
    std::string Open(const std::string &fileName, Access access) { return FTree.Open(fileName, access); }
    const Structure &Layout() const noexcept { return FTree.Layout(); }
    // For many lookups in a mapped file (TreeFile::LoadTop).
    void LoadTop() { FTree.LoadTop(); }
    std::string Info() const { return FTree.Info(); }

    // The record offsets of many addresses (None, Outside or an offset).
    void Records(const uint32_t *ipnums, uint64_t *records, size_t count) const { Batch(ipnums, records, count); }
    void Records(const Ipv6Bytes *addresses, uint64_t *records, size_t count) const
    {
        Batch(addresses, records, count);
    }

    // The record at a file offset from Records: up to its zero byte, at most
    // MaxRecordSize bytes, or to the end of the file.
    std::string Record(uint64_t offset) const
    {
        return FTree.WithSource([&](auto &&source) {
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

private:
    template <class Key>
    void Batch(const Key *keys, uint64_t *records, size_t count) const
    {
        if (!FTree.Layout().Segment) {
            std::fill(records, records + count, None);
            return;
        }
        FTree.Leaves(keys, count,
                     [&](size_t i, std::optional<uint32_t> leaf) { records[i] = leaf ? ToRecord(*leaf) : Outside; });
    }

    // A leaf (or the end of a walk without one) as a record offset.
    uint64_t ToRecord(uint32_t leaf) const
    {
        const Structure &layout = FTree.Layout();
        const uint32_t segment = *layout.Segment;
        if (leaf <= segment)
            return None;
        const uint64_t offset = uint64_t(leaf) + uint64_t(2 * layout.RecordLength - 1) * segment;
        return offset < FTree.Size() ? offset : Outside;
    }

    TreeFile FTree;
};

} // namespace varnoth::geoip
