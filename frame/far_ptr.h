// Far pointers and selectors of the segmented address space.
#pragma once

#include <cstdint>

namespace qrx {

using Selector = std::uint16_t;

// A 32-bit address: selector in the high word, offset in the low word.
// In memory it is stored offset word first; null is 0:0.
class FarPtr {
public:
    constexpr FarPtr() = default;
    static constexpr FarPtr fromRaw(std::uint32_t raw) { return FarPtr(raw); }
    static constexpr FarPtr make(Selector selector, std::uint16_t offset) {
        return FarPtr((std::uint32_t{selector} << 16) | offset);
    }

    constexpr Selector selector() const { return static_cast<Selector>(raw_ >> 16); }
    constexpr std::uint16_t offset() const { return static_cast<std::uint16_t>(raw_); }
    constexpr std::uint32_t raw() const { return raw_; }
    constexpr bool isNull() const { return raw_ == 0; }

    // Offset arithmetic stays within the segment and wraps at 64 KB, as the
    // processor's 16-bit offset does. Crossing segments is huge arithmetic.
    constexpr FarPtr operator+(std::uint16_t delta) const {
        return make(selector(), static_cast<std::uint16_t>(offset() + delta));
    }

    friend constexpr bool operator==(FarPtr, FarPtr) = default;

private:
    constexpr explicit FarPtr(std::uint32_t raw) : raw_(raw) {}
    std::uint32_t raw_ = 0;
};

// Selectors name entries of the process's descriptor table with the table
// bit and privilege level 3 set, so consecutive entries step by 8.
inline constexpr std::uint16_t kSelectorFlags = 7;
inline constexpr std::uint16_t HostHugeShift = 3;
inline constexpr std::uint16_t HostHugeIncrement = 1u << HostHugeShift;

// A selector of the process's table, whatever privilege it requests: the
// processor lets ring 3 use the RPL 0-2 forms of a ring-3 segment's
// selector as the segment itself.
inline constexpr std::uint16_t kTableBit = 4;
constexpr bool isTableSelector(Selector selector) { return (selector & kTableBit) != 0; }

constexpr Selector selectorForIndex(std::uint16_t index) {
    return static_cast<Selector>((index << HostHugeShift) | kSelectorFlags);
}
constexpr std::uint16_t indexOfSelector(Selector selector) {
    return static_cast<std::uint16_t>(selector >> HostHugeShift);
}

}  // namespace qrx
