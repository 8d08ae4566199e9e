// A compare of short byte runs, such as file names, without a library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qrx {

// Whether the first `n` bytes at `a` and at `b` are equal. Runs of up to 16
// bytes, the common case, are compared by two overlapping loads from each
// side that stay within the `n` bytes, sparing the call and the size
// dispatch of a library compare.
inline bool sameBytes(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    auto differ = [&](auto word, std::size_t at) {
        decltype(word) u, v;
        std::memcpy(&u, x + at, sizeof u);
        std::memcpy(&v, y + at, sizeof v);
        return u != v;
    };
    if (n > 16) return std::memcmp(x, y, n) == 0;
    if (n >= 8) return !differ(std::uint64_t{}, 0) && !differ(std::uint64_t{}, n - 8);
    if (n >= 4) return !differ(std::uint32_t{}, 0) && !differ(std::uint32_t{}, n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

}  // namespace qrx
