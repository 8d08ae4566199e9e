// Caller blocks that may run across a 64 KB boundary, seen as at most two
// checked host pieces, and the chunked walks and copies over them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "frame/far_access.h"

namespace qrx::blocks {

inline constexpr std::uint32_t kBoundary = 0x10000;

// Where an address goes after offset 0xFFFF: offset 0 of the next segment
// of a huge block, or offset 0 of its own segment (a wrapping offset).
enum class Past : std::uint8_t { NextSegment, Wrap };

inline FarPtr continuation(FarPtr at, Past past) {
    const Selector next = past == Past::NextSegment
                              ? static_cast<Selector>(at.selector() + HostHugeIncrement)
                              : at.selector();
    return FarPtr::make(next, 0);
}

// Bytes from `at` up to the 64 KB boundary.
inline std::uint32_t toBoundary(FarPtr at) { return kBoundary - at.offset(); }

// The address `delta` (at most 65536) bytes further on.
inline FarPtr advance(FarPtr at, std::uint32_t delta, Past past) {
    const std::uint32_t end = at.offset() + delta;
    if (end < kBoundary) return FarPtr::make(at.selector(), static_cast<std::uint16_t>(end));
    return continuation(at, past) + static_cast<std::uint16_t>(end - kBoundary);
}

// A block as host pieces: the part before the boundary, then the part after.
template <class Byte>
struct Pieces {
    std::array<std::span<Byte>, 2> part;
};

// `n` bytes from `at`, every byte checked before the pieces are returned:
// a block that runs past a limit, or into a segment that is missing or
// does not allow the access, faults here.
Pieces<const std::uint8_t> readablePieces(const Memory& m, FarPtr at, std::uint32_t n, Past past);
Pieces<std::uint8_t> writablePieces(const Memory& m, FarPtr at, std::uint32_t n, Past past);

// Raises the fault of reading `length` bytes at `at`, which the segment
// does not allow.
[[noreturn]] void faultRead(const Memory& m, FarPtr at, std::uint32_t length);

// Walks `n` bytes from `at` in order, handing each readable run to
// visit(run, address of its first byte, bytes before it) until visit
// returns true. Faults when the walk reaches a byte it cannot read first.
template <class Visit>
bool scan(const Memory& m, FarPtr at, std::uint32_t n, Past past, Visit visit) {
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t want = std::min(n - done, toBoundary(at));
        const std::uint32_t have = std::min(want, readableBytes(m, at));
        if (have != 0 && visit(readSpan(m, at, have), at, done)) return true;
        if (have < want) faultRead(m, at, want);
        done += want;
        at = advance(at, want, past);
    }
    return false;
}

// Calls f(dest, src, length) over the runs in which neither block crosses
// a piece boundary, first run first.
template <class F>
void forwardChunks(const Pieces<std::uint8_t>& dest, const Pieces<const std::uint8_t>& src, F f) {
    std::size_t di = 0, si = 0, dAt = 0, sAt = 0;
    for (;;) {
        while (di < 2 && dAt == dest.part[di].size()) ++di, dAt = 0;
        while (si < 2 && sAt == src.part[si].size()) ++si, sAt = 0;
        if (di == 2 || si == 2) return;
        const std::size_t len = std::min(dest.part[di].size() - dAt, src.part[si].size() - sAt);
        f(dest.part[di].data() + dAt, src.part[si].data() + sAt, len);
        dAt += len;
        sAt += len;
    }
}

// The same runs, last run first.
template <class F>
void backwardChunks(const Pieces<std::uint8_t>& dest, const Pieces<const std::uint8_t>& src, F f) {
    int di = 1, si = 1;
    std::size_t dEnd = dest.part[1].size(), sEnd = src.part[1].size();
    for (;;) {
        while (di >= 0 && dEnd == 0) dEnd = --di >= 0 ? dest.part[di].size() : 0;
        while (si >= 0 && sEnd == 0) sEnd = --si >= 0 ? src.part[si].size() : 0;
        if (di < 0 || si < 0) return;
        const std::size_t len = std::min(dEnd, sEnd);
        dEnd -= len;
        sEnd -= len;
        f(dest.part[di].data() + dEnd, src.part[si].data() + sEnd, len);
    }
}

// Copies as a forward byte-by-byte copy does, also when dest lies inside
// the source: then the first dest - src bytes repeat through dest.
inline void copyForward(std::uint8_t* dest, const std::uint8_t* src, std::size_t n) {
    const std::uintptr_t d = reinterpret_cast<std::uintptr_t>(dest);
    const std::uintptr_t s = reinterpret_cast<std::uintptr_t>(src);
    if (d == s || n == 0) return;
    if (d - s >= n) {  // dest below src, or no overlap: a forward copy reads each byte first
        std::memmove(dest, src, n);
        return;
    }
    const std::size_t period = d - s;
    std::memcpy(dest, src, period);  // adjacent, not overlapping
    for (std::size_t done = period; done < n;) {
        const std::size_t len = std::min(done, n - done);
        std::memcpy(dest + done, dest, len);
        done += len;
    }
}

}  // namespace qrx::blocks
