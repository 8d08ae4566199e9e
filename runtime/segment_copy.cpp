// Copies inside and between plain segments: offsets that wrap at 64 KB, and
// the byte-pair exchange.
#include <cstring>

#include "runtime/block_pieces.h"
#include "runtime/strings.h"

namespace qrx {

// NlCopyBetweenSegments (ordinal 51)
void NlCopyBetweenSegments(CallContext& call, std::uint16_t srcSelector, std::uint16_t srcOffset,
                           std::uint16_t destSelector, std::uint16_t destOffset, std::uint16_t n) {
    if (n == 0) return;
    // An offset past 0xFFFF comes back to 0 of the same segment.
    auto from = blocks::readablePieces(call.memory, FarPtr::make(srcSelector, srcOffset), n, blocks::Past::Wrap);
    auto to = blocks::writablePieces(call.memory, FarPtr::make(destSelector, destOffset), n, blocks::Past::Wrap);
    blocks::forwardChunks(to, from, blocks::copyForward);
}

// NlSwapBytePairs (ordinal 85)
void NlSwapBytePairs(CallContext& call, FarPtr src, FarPtr dest, std::int16_t n) {
    if (n < 2) return;
    const std::uint32_t pairs = static_cast<std::uint32_t>(n) / 2;
    auto from = readSpan(call.memory, src, 2 * pairs);
    auto to = writeSpan(call.memory, dest, 2 * pairs);
    const std::uint8_t* s = from.data();
    std::uint8_t* d = to.data();
    auto swapPair = [&](std::uint32_t i) {
        const std::uint8_t first = s[2 * i], second = s[2 * i + 1];
        d[2 * i] = second;
        d[2 * i + 1] = first;
    };
    // Each pair is read before it is written; walking away from an
    // overlapping destination reads every pair before it is overwritten.
    if (reinterpret_cast<std::uintptr_t>(d) > reinterpret_cast<std::uintptr_t>(s)) {
        for (std::uint32_t i = pairs; i-- > 0;) swapPair(i);
    } else {
        for (std::uint32_t i = 0; i < pairs; ++i) swapPair(i);
    }
}

}  // namespace qrx
