/*
 * Builds the binary tree of a GeoIP legacy file from stretches of the address space, orders its
 * nodes into block-sized pieces, and writes them as 3-byte little-endian pointers followed by the
 * country or AS trailer. The constructor builds the whole tree through Node and Subtree, which
 * share one cursor into the stretches that only moves forward, so blocks must be built in
 * ascending address order. Layout then gives each node its output position, and Bytes writes the
 * pointers using those positions and the caller's leaf mapping.
 */
#include "core/geoip/TreeWriter.h"

#include "core/Utf8.h"

#include <deque>
#include <stdexcept>

namespace varnoth::geoip {

namespace {

constexpr int PointerSize = 3;
// One more than the largest value a 3-byte pointer holds.
constexpr uint32_t PointerLimit = uint32_t(1) << 24;
// The node limit of country files and the base of their leaf values, so every pointer below it
// names a node and every pointer from it up names a country.
constexpr uint32_t CountryBegin = 16776960;
// 1024 / 6 gives 170 nodes of 6 bytes, 1020 bytes, so one piece fits a 1 KB block.
constexpr size_t PieceSize = 1024 / (2 * PointerSize);
// A child pointer before the layout: the leaf's value, marked.
constexpr uint32_t LeafMark = uint32_t(1) << 31;

void Trailer(std::string &bytes, std::string_view info, char edition)
{
    bytes.append(3, '\0');
    bytes += info;
    bytes.append("\xFF\xFF\xFF", 3);
    bytes += edition;
}

} // namespace

// FStretches refers to the caller's vector and is read only while the tree is built here.
TreeWriter::TreeWriter(int bits, const std::vector<Stretch> &stretches, uint32_t nodeLimit)
    : FStretches(stretches), FNodeLimit(nodeLimit)
{
    Node(0, bits); // the root is a node even when one value covers everything
}

uint32_t TreeWriter::Subtree(WideAddress low, int bits)
{
    // Blocks come in ascending order, the 0 branch before the 1 branch, so a stretch ending before
    // low is never needed again; stretches covering the whole space keep the cursor in range.
    while (FStretches[FCursor].Last < low)
        ++FCursor;
    const WideAddress high = low + ((WideAddress(1) << bits) - 1);
    // With 32 bits and stretches {9, value 1}, {top, value 0}: block 0 to 7 becomes leaf 1, block
    // 8 to 15 splits, 8 to 9 becomes leaf 1 and 10 to 11 leaf 0. At bits 0 a block is one address
    // the cursor stretch covers, so recursion always ends in a leaf.
    if (FStretches[FCursor].Last >= high)
        return LeafMark | FStretches[FCursor].Value;
    return Node(low, bits);
}

uint32_t TreeWriter::Node(WideAddress low, int bits)
{
    // The slot is taken before the children are built, so a parent's number is always below its
    // descendants'.
    const size_t number = FNodes.size();
    // Keeps node numbers below the values the file kind uses for leaves.
    if (number >= FNodeLimit)
        throw std::runtime_error("too many nodes for 3-byte pointers");
    FNodes.emplace_back();
    const uint32_t zero = Subtree(low, bits - 1);
    const uint32_t one = Subtree(low + (WideAddress(1) << (bits - 1)), bits - 1);
    // Written by index after both calls, since the recursion appends to FNodes and may reallocate
    // it.
    FNodes[number] = {zero, one};
    return uint32_t(number);
}

// Pieces grow one at a time from a queue of roots, starting with node 0: each takes nodes breadth
// first up to PieceSize, and children that no longer fit become roots of later pieces in the order
// met. Positions run depth first inside a piece and continue across pieces through next.
std::vector<uint32_t> TreeWriter::Layout() const
{
    constexpr uint32_t None = 0xFFFFFFFF;
    std::vector<uint32_t> place(FNodes.size(), None);
    std::vector<uint32_t> piece(FNodes.size(), None); // the piece a node was put in
    std::deque<uint32_t> roots{0};
    std::vector<uint32_t> members, stack;
    uint32_t next = 0;
    for (uint32_t id = 0; !roots.empty(); ++id) {
        const uint32_t root = roots.front();
        roots.pop_front();
        members = {root};
        piece[root] = id;
        // members grows while it is walked, which makes this walk breadth first.
        for (size_t i = 0; i < members.size(); ++i)
            for (uint32_t child : {FNodes[members[i]].first, FNodes[members[i]].second}) {
                if (child & LeafMark)
                    continue;
                if (members.size() < PieceSize) {
                    piece[child] = id;
                    members.push_back(child);
                } else {
                    roots.push_back(child);
                }
            }
        stack = {root};
        // The walk stays in the current piece; children in another piece get their positions when
        // that piece is numbered.
        while (!stack.empty()) {
            const uint32_t node = stack.back();
            stack.pop_back();
            place[node] = next++;
            for (uint32_t child : {FNodes[node].second, FNodes[node].first}) // the 0 branch first
                if (!(child & LeafMark) && piece[child] == id)
                    stack.push_back(child);
        }
    }
    return place;
}

std::string TreeWriter::Bytes(const std::function<uint32_t(uint32_t)> &leaf) const
{
    const std::vector<uint32_t> place = Layout();
    // A node at position p has its two pointers in bytes 6p to 6p+5.
    std::string bytes(FNodes.size() * 2 * PointerSize, '\0');
    for (size_t node = 0; node < FNodes.size(); ++node) {
        char *out = bytes.data() + size_t(place[node]) * 2 * PointerSize;
        for (uint32_t child : {FNodes[node].first, FNodes[node].second}) {
            // Node pointers are written as positions, not build numbers; a leaf loses its mark and
            // goes through leaf. Value 0x0A0B0C is written as the bytes 0C 0B 0A.
            const uint32_t value = child & LeafMark ? leaf(child & ~LeafMark) : place[child];
            for (int i = 0; i < PointerSize; ++i)
                *out++ = char((value >> (8 * i)) & 0xFF);
        }
    }
    return bytes;
}

std::vector<Stretch> StretchesOf(const std::vector<ValueRange> &sorted, int bits)
{
    std::vector<Stretch> stretches;
    // Joins a stretch to the one before when their values match. With 32 bits and one range 5 to 9
    // of value 3 the result is {4, 0}, {9, 3}, {0xFFFFFFFF, 0}.
    const auto add = [&stretches](WideAddress last, uint32_t value) {
        if (!stretches.empty() && stretches.back().Value == value)
            stretches.back().Last = last;
        else
            stretches.push_back({last, value});
    };
    const WideAddress top = bits == 128 ? ~WideAddress(0) : WideAddress(0xFFFFFFFFu);
    WideAddress next = 0; // first address not yet covered
    bool full = false;
    for (const ValueRange &range : sorted) {
        if (range.Low > next)
            add(range.Low - 1, 0);
        add(range.High, range.Value);
        // Only the last range decides, since sorted ranges that do not overlap end with the
        // highest.
        full = range.High == top;
        next = range.High + 1; // wraps to 0 after the top, which `full` tells
    }
    if (!full)
        add(top, 0);
    return stretches;
}

std::string CountryFile(int bits, char edition, const std::vector<Stretch> &stretches, std::string_view info,
                        uint32_t *nodes)
{
    // A node limit of CountryBegin keeps node pointers under the country leaves.
    const TreeWriter tree(bits, stretches, CountryBegin);
    if (nodes)
        *nodes = tree.Nodes();
    std::string bytes = tree.Bytes([](uint32_t index) { return CountryBegin + index; });
    Trailer(bytes, info, edition);
    return bytes;
}

std::string AsFile(int bits, char edition, const std::vector<Stretch> &stretches,
                   const std::vector<std::string> &records, std::string_view info, uint32_t *treeNodes)
{
    const TreeWriter tree(bits, stretches, PointerLimit);
    const uint32_t nodes = tree.Nodes();
    if (treeNodes)
        *treeNodes = nodes;
    // Each record's offset after the tree; 0 is the zero byte of "none".
    std::vector<uint32_t> offsets(records.size(), 0);
    // The area opens with one zero byte, so offset 0, used for record 0 whatever it holds, reads
    // as an empty record.
    std::string area(1, '\0');
    // With 1000 nodes, record 1 at offset 1 gets leaf value 1001.
    for (size_t i = 1; i < records.size(); ++i) {
        offsets[i] = uint32_t(area.size());
        area += records[i];
        area += '\0';
        // Checked for every record, since the largest offset plus the node count must still fit 3
        // bytes.
        if (uint64_t(nodes) + area.size() >= PointerLimit)
            throw std::runtime_error("the tree and the records do not fit 3-byte pointers");
    }
    std::string bytes = tree.Bytes([&](uint32_t record) { return nodes + offsets[record]; });
    bytes += area;
    Trailer(bytes, info, edition);
    // The node count goes last, as 3 little-endian bytes after the trailer.
    for (int i = 0; i < PointerSize; ++i)
        bytes += char((nodes >> (8 * i)) & 0xFF);
    return bytes;
}

// Each step takes one character or one bad byte run from utf8 and copies it, converts it or
// replaces it with '?'. For IPv6 any valid non-ASCII sequence gets code 0x100, read only by the
// replacement check, and its bytes are copied as they are.
std::string AsRecordText(int bits, uint32_t asn, std::string_view utf8, bool &replaced, bool &cut)
{
    std::string name;
    replaced = false;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t code;
        size_t length;
        if (c < 0x80) {
            code = c;
            length = 1;
        } else if (bits == 128) {
            char32_t ignored;
            length = varnoth::Utf8Sequence(utf8.substr(i), ignored);
            code = length == 0 ? 0xFFFFFFFF : 0x100;
            // C2 80 to C2 9F encode U+0080 to U+009F, the C1 controls, which are replaced.
            if (length == 2 && static_cast<unsigned char>(utf8[i]) == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
                code = 0x80; // a C1 control
            // A bad byte is skipped alone and becomes one '?'.
            if (length == 0)
                length = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80) {
            // For IPv4 only two-byte sequences can give ISO 8859-1: C3 A9 gives 0x03 << 6 | 0x29 =
            // 0xE9, stored as the single byte E9.
            code = uint32_t(c & 0x1F) << 6 | (utf8[i + 1] & 0x3F);
            length = 2;
            if (code < 0x80)
                code = 0xFFFF; // overlong
        } else {
            // Any other lead byte, a stray continuation byte or a cut sequence takes its following
            // continuation bytes with it and becomes one '?', as 0xFFFF is above 0xFF.
            code = 0xFFFF;
            length = 1;
            while (i + length < utf8.size() && (static_cast<unsigned char>(utf8[i + length]) & 0xC0) == 0x80)
                ++length;
        }
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || (code > 0xFF && bits == 32)
            || code == 0xFFFFFFFF) {
            name += '?';
            replaced = true;
        } else if (bits == 128) {
            name.append(utf8, i, length);
        } else {
            name += char(code);
        }
        i += length;
    }
    std::string record = "AS" + std::to_string(asn);
    if (!name.empty())
        record += ' ' + name;
    cut = record.size() > MaxAsRecord;
    if (cut) {
        size_t size = MaxAsRecord;
        // For IPv6, when the byte at MaxAsRecord continues a sequence, the cut moves back to that
        // sequence's start; a two-byte character at bytes 299 and 300 leaves 299 bytes.
        while (bits == 128 && (static_cast<unsigned char>(record[size]) & 0xC0) == 0x80)
            --size; // not inside a UTF-8 sequence
        record.resize(size);
    }
    return record;
}

} // namespace varnoth::geoip
