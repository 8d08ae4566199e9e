// The huge-aware block routines: each address steps from offset 0xFFFF to
// offset 0 of the next segment of its huge block. Searches and comparisons
// read as far as their answer needs; copies and fills check the whole of
// both blocks before they write.
#include <cstring>

#include "runtime/block_pieces.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

using blocks::Past;

constexpr std::int16_t sign(int v) { return static_cast<std::int16_t>((v > 0) - (v < 0)); }

// A huge address as one position: the selector's index counts 64 KB.
std::int32_t hugePosition(FarPtr at) {
    return static_cast<std::int32_t>((std::uint32_t{at.selector()} >> HostHugeShift) * blocks::kBoundary +
                                     at.offset());
}

// True when neither block reaches a 64 KB boundary: one piece each.
bool withinOneSegment(FarPtr a, FarPtr b, std::uint32_t n) {
    return n <= blocks::toBoundary(a) && n <= blocks::toBoundary(b);
}

void copyForwardChunks(const Memory& m, FarPtr dest, FarPtr src, std::uint16_t n) {
    if (withinOneSegment(dest, src, n)) {
        const std::uint8_t* from = readSpan(m, src, n).data();
        blocks::copyForward(writeSpan(m, dest, n).data(), from, n);
        return;
    }
    auto from = blocks::readablePieces(m, src, n, Past::NextSegment);
    auto to = blocks::writablePieces(m, dest, n, Past::NextSegment);
    blocks::forwardChunks(to, from, blocks::copyForward);
}

}  // namespace

// NlCopyUntilByte (ordinal 44)
FarPtr NlCopyUntilByte(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t c, std::uint16_t n) {
    const auto byte = static_cast<std::uint8_t>(c);
    // The length is settled on the source first, so that nothing is written
    // unless both blocks hold all of it.
    std::uint32_t length = n;
    const bool met = blocks::scan(call.memory, src, n, Past::NextSegment,
                                  [&](std::span<const std::uint8_t> run, FarPtr, std::uint32_t before) {
                                      const void* hit = std::memchr(run.data(), byte, run.size());
                                      if (hit == nullptr) return false;
                                      length = before + static_cast<std::uint32_t>(
                                                            static_cast<const std::uint8_t*>(hit) - run.data()) + 1;
                                      return true;
                                  });
    if (length != 0) copyForwardChunks(call.memory, dest, src, static_cast<std::uint16_t>(length));
    return met ? blocks::advance(dest, length, Past::NextSegment) : FarPtr{};
}

// NlFindByte (ordinal 45)
FarPtr NlFindByte(CallContext& call, FarPtr block, std::uint16_t c, std::uint16_t n) {
    const auto byte = static_cast<std::uint8_t>(c);
    FarPtr found;
    blocks::scan(call.memory, block, n, Past::NextSegment,
                 [&](std::span<const std::uint8_t> run, FarPtr at, std::uint32_t) {
                     const void* hit = std::memchr(run.data(), byte, run.size());
                     if (hit == nullptr) return false;
                     found = at + static_cast<std::uint16_t>(static_cast<const std::uint8_t*>(hit) - run.data());
                     return true;
                 });
    return found;
}

// NlCompareBlocks (ordinal 46)
std::int16_t NlCompareBlocks(CallContext& call, FarPtr a, FarPtr b, std::uint16_t n) {
    const Memory& m = call.memory;
    for (std::uint32_t left = n; left != 0;) {
        const std::uint32_t chunk = std::min({left, blocks::toBoundary(a), blocks::toBoundary(b)});
        const std::uint32_t haveA = std::min(chunk, readableBytes(m, a));
        const std::uint32_t haveB = std::min(chunk, readableBytes(m, b));
        const std::uint32_t both = std::min(haveA, haveB);
        if (both != 0) {
            if (int r = std::memcmp(readSpan(m, a, both).data(), readSpan(m, b, both).data(), both)) return sign(r);
        }
        // Equal so far: the comparison needs the byte that one of them lacks.
        if (haveA < chunk && haveA <= haveB) blocks::faultRead(m, a, chunk);
        if (haveB < chunk) blocks::faultRead(m, b, chunk);
        left -= chunk;
        a = blocks::advance(a, chunk, Past::NextSegment);
        b = blocks::advance(b, chunk, Past::NextSegment);
    }
    return 0;
}

// NlCopyBlock (ordinal 47)
FarPtr NlCopyBlock(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n) {
    if (n != 0) copyForwardChunks(call.memory, dest, src, n);
    return dest;
}

// NlMoveBlock (ordinal 48)
FarPtr NlMoveBlock(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t n) {
    if (n == 0) return dest;
    if (withinOneSegment(dest, src, n)) {
        // One piece each: memmove copies correctly whichever way they overlap.
        const std::uint8_t* from = readSpan(call.memory, src, n).data();
        std::memmove(writeSpan(call.memory, dest, n).data(), from, n);
        return dest;
    }
    const std::int32_t distance = hugePosition(dest) - hugePosition(src);
    if (distance < 0 || distance >= n) {
        copyForwardChunks(call.memory, dest, src, n);
        return dest;
    }
    // dest overlaps the source from above: copy from the last byte down,
    // so that every source byte is read before it is overwritten.
    auto from = blocks::readablePieces(call.memory, src, n, Past::NextSegment);
    auto to = blocks::writablePieces(call.memory, dest, n, Past::NextSegment);
    blocks::backwardChunks(to, from, [](std::uint8_t* d, const std::uint8_t* s, std::size_t len) {
        std::memmove(d, s, len);
    });
    return dest;
}

// NlFillBlock (ordinal 49)
FarPtr NlFillBlock(CallContext& call, FarPtr dest, std::uint16_t c, std::uint16_t n) {
    if (n != 0 && n <= blocks::toBoundary(dest)) {
        std::memset(writeSpan(call.memory, dest, n).data(), static_cast<std::uint8_t>(c), n);
        return dest;
    }
    for (auto part : blocks::writablePieces(call.memory, dest, n, Past::NextSegment).part)
        if (!part.empty()) std::memset(part.data(), static_cast<std::uint8_t>(c), part.size());
    return dest;
}

}  // namespace qrx
