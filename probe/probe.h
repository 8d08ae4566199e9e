// Problem reporting: the report request handed to the problem-support
// module, character-set translation, and the address and text utilities
// exported beside them. Routines in the order of their ordinals.
#pragma once

#include <cstdint>

#include "frame/call_context.h"
#include "frame/far_ptr.h"

namespace qrx {

// Each byte (PC) becomes the EBCDIC byte that translates to it.
void NlPcToEbcdic(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t count);
// Each byte (EBCDIC) becomes the PC byte of the translation table.
void NlEbcdicToPc(CallContext& call, FarPtr dest, FarPtr src, std::uint16_t count);
// A report: the format, then the values its letters take on the caller's
// stack. 0 when nothing was sent, -1 when the problem-support module
// cannot be bound, otherwise the module's result.
std::int32_t NlProbe(CallContext& call, FarPtr format);
// Bytes readable from the address to the end of its segment; never faults.
std::uint32_t NlReadableBytes(CallContext& call, FarPtr at);
// 1 when the address holds a readable zero-terminated string, else 0.
std::uint16_t NlIsValidString(CallContext& call, FarPtr at);
// A report with its values in an argument area.
std::int32_t NlProbeV(CallContext& call, FarPtr format, FarPtr arguments);
// The pattern with each "%" replaced by the next text given after it on
// the caller's stack, into the output or, when it is null, into the
// process's DefaultFormatBuffer; returns the buffer written.
FarPtr NlFormatStrings(CallContext& call, FarPtr output, FarPtr pattern);

}  // namespace qrx
