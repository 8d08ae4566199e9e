// String comparisons: unsigned bytes, results exactly -1, 0 or 1. A walk
// ends at the first difference, at a common terminator or after the count;
// it faults only when it needs a byte past a segment's limit.
#include <cstring>
#include <limits>

#include "runtime/string_access.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

using strings::Bytes;

constexpr std::uint32_t kUnbounded = std::numeric_limits<std::uint32_t>::max();

constexpr std::int16_t sign(int v) { return static_cast<std::int16_t>((v > 0) - (v < 0)); }

constexpr std::uint8_t foldAsciiUpper(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 0x20) : c;
}

constexpr bool hasZeroByte(std::uint64_t v) {
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

struct Walk {
    int result;  // -1, 0 or 1 when decided
    bool decided;
};

// Compares `count` bytes of a and b, folding A-Z when asked; decided at a
// difference or at a common terminator.
template <bool Fold>
Walk compareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) {
    if constexpr (!Fold) {
        if (int r = std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b), count))
            return {sign(r), true};
        return {0, false};  // equal so far; whether they ended is the caller's to find
    } else {
        std::size_t i = 0;
        while (i < count) {
            // Eight equal bytes without a terminator settle nothing.
            while (i + 8 <= count) {
                std::uint64_t x, y;
                std::memcpy(&x, a + i, 8);
                std::memcpy(&y, b + i, 8);
                if (x != y || hasZeroByte(x)) break;
                i += 8;
            }
            for (const std::size_t stop = std::min(count, i + 8); i < stop; ++i) {
                const std::uint8_t ca = a[i], cb = b[i];
                if (ca != cb) {
                    const std::uint8_t fa = foldAsciiUpper(ca), fb = foldAsciiUpper(cb);
                    if (fa != fb) return {fa < fb ? -1 : 1, true};
                } else if (ca == 0) {
                    return {0, true};
                }
            }
        }
        return {0, false};
    }
}

// Compares at most `limit` characters of the strings at a and b.
template <bool Fold>
std::int16_t compareStrings(const Memory& m, FarPtr a, FarPtr b, std::uint32_t limit) {
    const Bytes ra = strings::readableRest(m, a);
    const Bytes rb = strings::readableRest(m, b);
    // Every walk is bounded by both segments' limits, so that not even a
    // terminator removed by another thread meanwhile takes it outside them.
    const std::size_t count = std::min<std::size_t>({limit, ra.size(), rb.size()});
    if (count != 0) {
        const Walk w = compareBytes<Fold>(ra.data(), rb.data(), count);
        if (w.decided) return static_cast<std::int16_t>(w.result);
    }
    if (count == limit) return 0;
    // Equal through the whole of a segment that ends in a zero byte: both
    // strings ended there or before.
    if ((count == ra.size() && strings::endsInZero(ra)) || (count == rb.size() && strings::endsInZero(rb)))
        return 0;
    if (count != 0 && std::memchr(ra.data(), 0, count) != nullptr) return 0;
    // Equal up to the end of the shorter segment, with no terminator yet.
    if (ra.size() == count) strings::faultPast(m, a, ra);
    strings::faultPast(m, b, rb);
}

}  // namespace

// NlCompareStrings (ordinal 64)
std::int16_t NlCompareStrings(CallContext& call, FarPtr a, FarPtr b) {
    return compareStrings<false>(call.memory, a, b, kUnbounded);
}

// NlCompareStringsNoCase (ordinals 65 and 69)
std::int16_t NlCompareStringsNoCase(CallContext& call, FarPtr a, FarPtr b) {
    return compareStrings<true>(call.memory, a, b, kUnbounded);
}

// NlCompareStringsN (ordinal 73)
std::int16_t NlCompareStringsN(CallContext& call, FarPtr a, FarPtr b, std::uint16_t n) {
    return compareStrings<false>(call.memory, a, b, n);
}

// NlCompareStringsNoCaseN (ordinal 75)
std::int16_t NlCompareStringsNoCaseN(CallContext& call, FarPtr a, FarPtr b, std::uint16_t n) {
    return compareStrings<true>(call.memory, a, b, n);
}

}  // namespace qrx
