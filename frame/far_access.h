// Checked access to caller memory by far pointer. Every read and write the
// library or the kernel makes through a far pointer goes through here: the
// descriptor is consulted, and an access it does not allow raises a
// ProtectionFault before any byte is touched.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "frame/far_ptr.h"
#include "frame/memory.h"

namespace qrx {

// Little-endian words and longs in host memory, stored and loaded whole: a
// word stored byte by byte and then loaded whole stalls the load until both
// stores have retired.
inline void storeWord(std::uint8_t* at, std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 2);
    } else {
        at[0] = static_cast<std::uint8_t>(v);
        at[1] = static_cast<std::uint8_t>(v >> 8);
    }
}
inline void storeLong(std::uint8_t* at, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 4);
    } else {
        for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
inline std::uint16_t loadWord(const std::uint8_t* at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    } else {
        return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
    }
}
inline std::uint32_t loadLong(const std::uint8_t* at) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    } else {
        return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
               (std::uint32_t{at[3]} << 24);
    }
}

namespace detail {
// Copies the first and the last W bytes of n (W <= n <= 2W) as two blocks
// that may overlap; both are loaded before either is stored.
template <std::size_t W>
inline void copyEnds(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    std::uint8_t head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
}
}  // namespace detail

// Copies `n` bytes between buffers that do not overlap. Up to 64 bytes are
// moved inline, sparing the call and the size dispatch of a library copy on
// paths that move a few bytes at a time.
inline void copyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    if (n > 64) {
        std::memcpy(to, from, n);
    } else if (n > 32) {
        detail::copyEnds<32>(to, from, n);
    } else if (n > 16) {
        detail::copyEnds<16>(to, from, n);
    } else if (n >= 8) {
        detail::copyEnds<8>(to, from, n);
    } else if (n >= 4) {
        detail::copyEnds<4>(to, from, n);
    } else if (n > 0) {
        const std::uint8_t first = from[0], middle = from[n / 2], last = from[n - 1];
        to[0] = first;
        to[n / 2] = middle;
        to[n - 1] = last;
    }
}

[[noreturn]] void raiseFault(ProtectionFault::Kind kind, FarPtr address, std::uint32_t length);

namespace detail {

// Raises the fault that an access the fast test refused deserves, judged as
// the processor would: presence, then the limit, then the access right.
[[noreturn]] void raiseAccessFault(const Memory& memory, FarPtr at, std::uint32_t length, Access need);

// The host address of `length` bytes at `at` if the descriptor allows the
// access `need`; else a fault. The stand-in's descriptors are tested in
// place, where an empty slot holds a record that allows nothing; any other
// memory through its look-up.
inline std::uint8_t* checkedBytes(const Memory& memory, FarPtr at, std::uint32_t length, Access need) {
    const std::uint16_t offset = at.offset();
    if (const SegmentRecords* records = memory.records()) [[likely]] {
        const Selector selector = at.selector();
        const SegmentRecord* r = (*records)[indexOfSelector(selector)].load(std::memory_order_acquire);
        if (isTableSelector(selector) && std::uint64_t{offset} + length < r->bound(need))
            return r->view.base + offset;
    } else {
        const SegmentView seg = memory.segment(at.selector());
        const bool allowed = need == Access::Write ? seg.writable : seg.readable;
        if (seg.present && allowed && std::uint64_t{offset} + length <= seg.size) return seg.base + offset;
    }
    raiseAccessFault(memory, at, length, need);
}

}  // namespace detail

// A host view of `length` readable bytes at `at`; faults unless all of them
// lie within one readable segment. Length 0 checks only the selector.
inline std::span<const std::uint8_t> readSpan(const Memory& memory, FarPtr at, std::uint32_t length) {
    return {detail::checkedBytes(memory, at, length, Access::Read), length};
}

// A host view of `length` writable bytes at `at`.
inline std::span<std::uint8_t> writeSpan(const Memory& memory, FarPtr at, std::uint32_t length) {
    return {detail::checkedBytes(memory, at, length, Access::Write), length};
}

inline std::uint8_t readByte(const Memory& m, FarPtr at) { return readSpan(m, at, 1)[0]; }
inline void writeByte(const Memory& m, FarPtr at, std::uint8_t v) { writeSpan(m, at, 1)[0] = v; }

inline std::uint16_t readWord(const Memory& m, FarPtr at) { return loadWord(readSpan(m, at, 2).data()); }
inline void writeWord(const Memory& m, FarPtr at, std::uint16_t v) { storeWord(writeSpan(m, at, 2).data(), v); }
inline std::uint32_t readLong(const Memory& m, FarPtr at) { return loadLong(readSpan(m, at, 4).data()); }
inline void writeLong(const Memory& m, FarPtr at, std::uint32_t v) { storeLong(writeSpan(m, at, 4).data(), v); }
// Far pointers are stored offset word first, which is the little-endian
// order of their 32-bit value.
inline FarPtr readFar(const Memory& m, FarPtr at) { return FarPtr::fromRaw(readLong(m, at)); }
inline void writeFar(const Memory& m, FarPtr at, FarPtr v) { writeLong(m, at, v.raw()); }

inline void readBytes(const Memory& m, FarPtr at, std::span<std::uint8_t> out) {
    auto s = readSpan(m, at, static_cast<std::uint32_t>(out.size()));
    if (!out.empty()) std::memcpy(out.data(), s.data(), out.size());
}
inline void writeBytes(const Memory& m, FarPtr at, std::span<const std::uint8_t> in) {
    auto s = writeSpan(m, at, static_cast<std::uint32_t>(in.size()));
    if (!in.empty()) std::memcpy(s.data(), in.data(), in.size());
}
inline void writeText(const Memory& m, FarPtr at, std::string_view text) {
    writeBytes(m, at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The zero-terminated string at `at`, without its terminator. Faults when
// the segment ends before a zero byte, as a string scan on the processor
// would at its limit.
std::string_view readString(const Memory& m, FarPtr at);

// The bytes readable from `at` to the end of its segment, none when the
// selector cannot be read or the offset lies past the limit. Never faults.
inline std::span<const std::uint8_t> readableRest(const Memory& m, FarPtr at) noexcept {
    // The stand-in's records answer in place: the read bound is the size + 1
    // of a readable segment and 0 otherwise, so one comparison tests the
    // right and the limit together, as checked access does.
    if (const SegmentRecords* records = m.records()) [[likely]] {
        const Selector selector = at.selector();
        if (!isTableSelector(selector)) return {};
        const SegmentRecord* r = (*records)[indexOfSelector(selector)].load(std::memory_order_acquire);
        const std::uint32_t bound = r->bound(Access::Read);
        const std::uint32_t offset = at.offset();
        if (offset + 1 >= bound) return {};
        return {r->view.base + offset, bound - 1 - offset};
    }
    SegmentView seg = m.segment(at.selector());
    if (!seg.present || !seg.readable || at.offset() > seg.limit()) return {};
    return {seg.base + at.offset(), seg.size - at.offset()};
}

// How many of those bytes there are: the processor's read-access and limit
// tests, which never fault.
inline std::uint32_t readableBytes(const Memory& m, FarPtr at) noexcept {
    return static_cast<std::uint32_t>(readableRest(m, at).size());
}

}  // namespace qrx
