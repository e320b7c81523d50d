#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::geoip {

using WideAddress = unsigned __int128;

// A stretch of the address space with one value (a country index, a record
// number; 0 is none), up to and including Last.
struct Stretch
{
    WideAddress Last;
    uint32_t Value;
};

// The binary tree of a GeoIP legacy file over 32 or 128 address bits, most
// significant first. A node is two 3-byte little-endian pointers (0 branch,
// then 1 branch); a pointer below the node limit names a node (node n starts
// at byte 6n), the rest are leaves whose meaning the file kind gives.
//
// The nodes lie in pieces that each fit the 1 KB block a reader fetches: a
// piece holds the nodes nearest to its root (breadth first, so at least its
// first 7 levels), numbered depth-first inside with a node's 0-branch child
// right after it, so a lookup reads one block for every 7 or more levels of
// its walk. Every node comes after its parent. A subtree whose addresses all
// get one value is a single leaf. Same stretches, same bytes.
class TreeWriter
{
public:
    // `stretches` cover the whole address space in order, neighbours of one
    // value joined. Throws std::runtime_error when the tree needs `nodeLimit`
    // nodes or more.
    TreeWriter(int bits, const std::vector<Stretch> &stretches, uint32_t nodeLimit);

    uint32_t Nodes() const { return uint32_t(FNodes.size()); }
    // The tree's bytes; a leaf of value v is stored as leaf(v).
    std::string Bytes(const std::function<uint32_t(uint32_t)> &leaf) const;

private:
    uint32_t Subtree(WideAddress low, int bits);
    uint32_t Node(WideAddress low, int bits);
    std::vector<uint32_t> Layout() const;

    const std::vector<Stretch> &FStretches;
    const uint32_t FNodeLimit;
    size_t FCursor = 0;
    std::vector<std::pair<uint32_t, uint32_t>> FNodes;
};

// The stretches of a list of ranges that do not overlap, sorted by their
// first address; the gaps between get value 0.
struct ValueRange
{
    WideAddress Low;
    WideAddress High;
    uint32_t Value;
};
std::vector<Stretch> StretchesOf(const std::vector<ValueRange> &sorted, int bits);

// The legacy tools find the database information within the file's last 100
// bytes: at most this much of it fits a country file, and an AS file (whose
// trailer is 3 bytes longer).
inline constexpr size_t MaxCountryInfo = 100 - 3 - 3 - 1;
inline constexpr size_t MaxAsInfo = MaxCountryInfo - 3;
// What geoiplookup prints of an AS record at most.
inline constexpr size_t MaxAsRecord = 300;

inline constexpr char CountryEditionByte = 1;
inline constexpr char CountryV6EditionByte = 12;
inline constexpr char AsNumEditionByte = 9;
inline constexpr char AsNumV6EditionByte = 21;

// A country file: the tree with leaf 16776960 + country index, three zero
// bytes, the information (printable ASCII), FF FF FF and the edition.
// `nodes`, when given, receives the tree's size.
std::string CountryFile(int bits, char edition, const std::vector<Stretch> &stretches, std::string_view info,
                        uint32_t *nodes = nullptr);

// An AS file: the tree, whose leaves point at the records after it ("AS15169
// Google LLC", each ended by a zero byte; record 0 is the empty "not found"
// one), three zero bytes, the information, FF FF FF, the edition and the
// number of nodes in 3 bytes. Throws std::runtime_error when the tree and the
// records do not fit 3-byte pointers.
std::string AsFile(int bits, char edition, const std::vector<Stretch> &stretches,
                   const std::vector<std::string> &records, std::string_view info, uint32_t *nodes = nullptr);

// The record of an AS as the tools print it: in ISO 8859-1 for IPv4
// (geoiplookup converts it to UTF-8), in UTF-8 for IPv6 (geoiplookup6 prints
// it as it is); what ISO 8859-1 cannot hold, control characters and bad UTF-8
// become '?' (`replaced`), and the record is cut to MaxAsRecord bytes (`cut`).
std::string AsRecordText(int bits, uint32_t asn, std::string_view utf8Name, bool &replaced, bool &cut);

} // namespace varnoth::geoip
