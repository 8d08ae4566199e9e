// Strings in caller memory: each lies within one segment, so a routine sees
// at most the bytes from its address to the segment's limit, checked once,
// and works on them as a host span.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "frame/far_access.h"
#include "runtime/block_pieces.h"

namespace qrx::strings {

using Bytes = std::span<const std::uint8_t>;

// readableRest (frame/far_access.h): every byte that can be read from an
// address to the end of its segment, empty without a fault when none.
using qrx::readableRest;

// The fault of a walk that needs the byte after `rest`, which lies past
// the segment's limit.
[[noreturn]] inline void faultPast(const Memory& m, FarPtr at, Bytes rest) {
    blocks::faultRead(m, at, static_cast<std::uint32_t>(rest.size()) + 1);
}

// The string at `at`, terminator excluded (it follows the span); faults
// when the segment ends before a zero byte.
inline Bytes wholeString(const Memory& m, FarPtr at) {
    const Bytes rest = readableRest(m, at);
    const void* nul = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
    if (nul == nullptr) faultPast(m, at, rest);
    return rest.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - rest.data()));
}

// The string's characters up to its terminator or `limit` of them,
// whichever comes first; faults when the segment ends before both.
inline Bytes stringPrefix(const Memory& m, FarPtr at, std::uint16_t limit) {
    const Bytes rest = readableRest(m, at);
    const std::size_t room = std::min<std::size_t>(limit, rest.size());
    if (const void* nul = room != 0 ? std::memchr(rest.data(), 0, room) : nullptr)
        return rest.first(static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - rest.data()));
    if (room == limit) return rest.first(room);
    faultPast(m, at, rest);
}

// True when a walk over `rest` must meet a zero byte before its end: the
// segment's last byte is one.
inline bool endsInZero(Bytes rest) { return !rest.empty() && rest.back() == 0; }

inline const char* chars(Bytes b) { return reinterpret_cast<const char*>(b.data()); }

}  // namespace qrx::strings
