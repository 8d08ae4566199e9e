// The short-run compare, for every length to past its 16-byte fast path and
// a difference at each position. Each run is followed by bytes that differ
// between the two sides, so that a compare reading past the run tells.
#include <gtest/gtest.h>

#include <memory>

#include "frame/same_bytes.h"

namespace qrx {
namespace {

TEST(SameBytesTest, AgreesWithMemcmpAndReadsOnlyTheRun) {
    for (std::size_t n = 0; n <= 20; ++n) {
        constexpr std::size_t kAfter = 8;  // the widest load
        auto a = std::make_unique<unsigned char[]>(n + kAfter);
        auto b = std::make_unique<unsigned char[]>(n + kAfter);
        for (std::size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<unsigned char>('a' + i);
        for (std::size_t i = n; i < n + kAfter; ++i) {
            a[i] = 1;
            b[i] = 2;
        }
        EXPECT_TRUE(sameBytes(a.get(), b.get(), n)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            b[at] ^= 0x20;
            EXPECT_FALSE(sameBytes(a.get(), b.get(), n)) << n << " at " << at;
            b[at] ^= 0x20;
        }
    }
}

}  // namespace
}  // namespace qrx
