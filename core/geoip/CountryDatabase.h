#pragma once

#include "core/geoip/Reader.h"
#include "core/geoip/TreeFile.h"

#include <cstddef>
#include <optional>
#include <string>

namespace varnoth::geoip {

// A GeoIP legacy country file for varnoth-cli (see TreeFile for the two ways
// it is read). The caller checks the edition before it asks for countries.
class CountryDatabase
{
public:
    using Access = TreeFile::Access;

    // Empty on success, else why the file cannot be read.
    std::string Open(const std::string &fileName, Access access) { return FTree.Open(fileName, access); }
    const Structure &Layout() const noexcept { return FTree.Layout(); }
    // For many lookups in a mapped file (TreeFile::LoadTop).
    void LoadTop() { FTree.LoadTop(); }
    // The database-info text (source and date of the data); empty when none.
    std::string Info() const { return FTree.Info(); }

    // The country index of an address (0: no country, as for a leaf past the
    // 256 entries of a country table), nothing when the walk leads outside
    // the file (a damaged file).
    std::optional<int> Country(uint32_t ipnum) const { return Index(FTree.Leaf(ipnum)); }
    std::optional<int> Country(const Ipv6Bytes &address) const { return Index(FTree.Leaf(address)); }

    // The country indexes of many addresses at once, as Country gives them
    // but -1 for a walk that leads outside the file.
    void Countries(const uint32_t *ipnums, int *indexes, size_t count) const { Batch(ipnums, indexes, count); }
    void Countries(const Ipv6Bytes *addresses, int *indexes, size_t count) const { Batch(addresses, indexes, count); }

private:
    // Entries in the largest country table.
    static constexpr uint32_t CountryLimit = 256;

    template <class Key>
    void Batch(const Key *keys, int *indexes, size_t count) const
    {
        FTree.Leaves(keys, count, [&](size_t i, std::optional<uint32_t> leaf) {
            const std::optional<int> index = Index(leaf);
            indexes[i] = index ? *index : -1;
        });
    }

    // A walk that ends without a leaf names no country, like a leaf below the
    // country entries.
    std::optional<int> Index(std::optional<uint32_t> leaf) const
    {
        if (!leaf)
            return std::nullopt;
        const std::optional<uint32_t> segment = FTree.Layout().Segment;
        if (!segment || *leaf < *segment)
            return 0;
        const uint32_t index = *leaf - *segment;
        return index < CountryLimit ? int(index) : 0;
    }

    TreeFile FTree;
};

} // namespace varnoth::geoip
