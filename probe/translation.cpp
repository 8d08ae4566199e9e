// Translation between EBCDIC and the PC character set over the one table;
// the reverse direction uses the inverse derived at compile time.
#include "frame/far_access.h"
#include "probe/ebcdic_table.h"
#include "probe/probe.h"

namespace qrx {

namespace {

// Both spans are checked whole before a byte is written. The loop reads
// each byte before it writes the one at the same position, so a buffer
// translated onto itself gives the same bytes as into a separate one.
void translate(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t count,
               const ebcdic::ByteTable& table) {
    if (count == 0) return;
    const std::uint8_t* from = readSpan(call.memory, src, count).data();
    std::uint8_t* to = writeSpan(call.memory, dest, count).data();
    for (std::uint16_t i = 0; i < count; ++i) to[i] = table[from[i]];
}

}  // namespace

// NlPcToEbcdic (ordinal 170)
void NlPcToEbcdic(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t count) {
    translate(call, dest, src, count, ebcdic::PcToEbcdicTable);
}

// NlEbcdicToPc (ordinal 171)
void NlEbcdicToPc(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t count) {
    translate(call, dest, src, count, ebcdic::EbcdicToPcTable);
}

}  // namespace qrx
