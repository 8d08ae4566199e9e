#include "runtime/block_pieces.h"

namespace qrx::blocks {

namespace {

template <class Byte, class Check>
Pieces<Byte> pieces(FarPtr at, std::uint32_t n, Past past, Check check) {
    Pieces<Byte> p;
    if (n == 0) return p;
    const std::uint32_t first = std::min(n, toBoundary(at));
    p.part[0] = check(at, first);
    // Both pieces are checked before either is handed out.
    if (n > first) p.part[1] = check(continuation(at, past), n - first);
    return p;
}

}  // namespace

Pieces<const std::uint8_t> readablePieces(const Memory& m, FarPtr at, std::uint32_t n, Past past) {
    return pieces<const std::uint8_t>(at, n, past, [&](FarPtr a, std::uint32_t len) { return readSpan(m, a, len); });
}

Pieces<std::uint8_t> writablePieces(const Memory& m, FarPtr at, std::uint32_t n, Past past) {
    return pieces<std::uint8_t>(at, n, past, [&](FarPtr a, std::uint32_t len) { return writeSpan(m, a, len); });
}

void faultRead(const Memory& m, FarPtr at, std::uint32_t length) {
    readSpan(m, at, length);
    // Reached only if the segment grew meanwhile; the walk still stops here.
    raiseFault(ProtectionFault::Kind::PastLimit, at, length);
}

}  // namespace qrx::blocks
