// The address and text utilities: readable extent, string check, and the
// "%" text formatter.
#include "frame/far_access.h"
#include "frame/instance_core.h"
#include "probe/cursors.h"
#include "probe/probe.h"
#include "probe/probe_data.h"
#include "runtime/strings.h"

namespace qrx {

// NlReadableBytes (ordinal 173)
std::uint32_t NlReadableBytes(CallContext& call, FarPtr at) {
    // The processor's read-access and limit tests: no fault, no host call,
    // NlLastHostError untouched.
    return readableBytes(call.memory, at);
}

// NlIsValidString (ordinal 177)
std::uint16_t NlIsValidString(CallContext& call, FarPtr at) {
    if (at.isNull()) return 0;
    const std::uint32_t extent = NlReadableBytes(call, at);
    if (extent == 0) return 0;
    // A whole segment's 65,536 bytes do not fit one search's 16-bit count
    // (they would read as 0 and reject every string at offset 0 of a full
    // segment): the last byte is searched on its own.
    if (extent > 0xFFFF) {
        if (!NlFindByte(call, at, 0, 0xFFFF).isNull()) return 1;
        return NlFindByte(call, at + 0xFFFF, 0, 1).isNull() ? 0 : 1;
    }
    return NlFindByte(call, at, 0, static_cast<std::uint16_t>(extent)).isNull() ? 0 : 1;
}

// NlFormatStrings (ordinal 179)
FarPtr NlFormatStrings(CallContext& call, FarPtr output, FarPtr pattern) {
    // The texts' addresses follow the output's and the pattern's in the
    // argument area.
    const FarPtr texts = call.arguments() + 8;
    const bool ownBuffer = output.isNull();
    const FarPtr out = ownBuffer ? probe_data::at(call.self, probe_data::kDefaultFormatBuffer) : output;
    // DefaultFormatBuffer holds at most this many characters and its NUL;
    // a longer result is cut there rather than run into the data after it.
    // A caller's buffer is bounded only by its segment.
    const std::uint32_t cap = ownBuffer ? probe_data::kDefaultFormatBufferSize - 1u : kMaxSegmentSize - 1u - out.offset();

    writeByte(call.memory, out, 0);
    std::uint32_t used = 0;  // characters before the NUL
    ArgumentCursor args(call.memory, texts);
    PatternCursor walk(call.memory, pattern);
    for (std::uint8_t c = walk.peek(); c != 0; walk.step(), c = walk.peek()) {
        const FarPtr end = out + static_cast<std::uint16_t>(used);
        if (c == '%') {
            FarPtr text = args.address();
            if (ownBuffer) NlAppendStringN(call, end, text, static_cast<std::uint16_t>(cap - used));
            else NlAppendString(call, end, text);
            used = NlFindChar(call, end, 0).offset() - out.offset();
        } else if (used < cap) {
            writeByte(call.memory, end + 1, 0);
            writeByte(call.memory, end, c);
            ++used;
        } else if (!ownBuffer) {
            // The character and its NUL would run past the segment.
            raiseFault(ProtectionFault::Kind::PastLimit, end, 2);
        }
    }
    return out;
}

}  // namespace qrx
