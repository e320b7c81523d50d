#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli::locate {

// Parts of answer lines by a 64-bit key, each made once: a flat table of
// keys open-addressed, the parts side by side in one string. A run of
// millions of addresses over tens of thousands of AS records looks one up
// per address; a node-based map costs a cache miss per node and another per
// string, and Prefetch lets a batch's misses overlap.
class PartTable
{
public:
    // Small at first: one address per process makes one or two parts.
    PartTable() : FSlots(16) {}

    template <class Make> std::string_view Get(uint64_t key, Make &&make)
    {
        Slot *slot = Find(key);
        if (slot->Length == Empty) {
            const std::string part = make();
            slot->Key = key;
            slot->Offset = uint32_t(FText.size());
            slot->Length = uint32_t(part.size());
            FText += part;
            if (++FUsed * 2 > FSlots.size())
                Grow();
            return std::string_view(FText).substr(FText.size() - part.size());
        }
        return std::string_view(FText.data() + slot->Offset, slot->Length);
    }

    // The table's lines for `keys`, then the parts already made: to be read
    // soon, for a batch. GCC finds a function that only prefetches free of
    // effects and drops the calls to it, unless told to leave it whole.
    [[gnu::noipa]] void Prefetch(const uint64_t *keys, size_t count) const
    {
        for (size_t i = 0; i < count; ++i)
            __builtin_prefetch(&FSlots[Home(keys[i])]);
        for (size_t i = 0; i < count; ++i) {
            const Slot &slot = FSlots[Home(keys[i])];
            if (slot.Key == keys[i] && slot.Length != Empty) {
                const char *text = FText.data() + slot.Offset;
                __builtin_prefetch(text);
                if (slot.Length > 0)
                    __builtin_prefetch(text + slot.Length - 1);
            }
        }
    }

private:
    static constexpr uint32_t Empty = ~uint32_t(0);
    struct Slot
    {
        uint64_t Key = 0;
        uint32_t Offset = 0;
        uint32_t Length = Empty;
    };

    size_t Home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15u) >> 32) & (FSlots.size() - 1); }

    Slot *Find(uint64_t key)
    {
        for (size_t i = Home(key);; i = (i + 1) & (FSlots.size() - 1))
            if (FSlots[i].Length == Empty || FSlots[i].Key == key)
                return &FSlots[i];
    }

    void Grow()
    {
        std::vector<Slot> old(FSlots.size() * 2);
        old.swap(FSlots);
        for (const Slot &slot : old)
            if (slot.Length != Empty)
                *Find(slot.Key) = slot;
    }

    std::vector<Slot> FSlots; // a power of two, at most half used
    size_t FUsed = 0;
    std::string FText;
};

} // namespace cli::locate
