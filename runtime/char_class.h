// Character classes of 7-bit ASCII, ASCII case conversion and the lead-byte
// test of the process's code page.
//
// Each class test returns the character's class bits under the test's mask
// (0 when it is not in the class), and the case conversions change only
// A-Z and a-z. They answer from the library's constant copy of NlCharClass
// (runtime/char_class_table.h), whose bytes the process's data segment
// exports. A value outside -1 to 255 belongs to no class: every test
// returns 0 and the conversions return it unchanged.
#pragma once

#include <cstdint>

#include "frame/call_context.h"
#include "runtime/char_class_table.h"

namespace qrx {

std::uint16_t NlIsAlnum(CallContext& call, std::int16_t c);     // 25
std::uint16_t NlIsAlpha(CallContext& call, std::int16_t c);     // 26
std::uint16_t NlIsControl(CallContext& call, std::int16_t c);   // 27
// 1 when the low byte of c begins a double-byte character in the process's
// code page, else 0. The ranges are asked of the kernel once per process.
std::uint16_t NlIsLeadByte(CallContext& call, std::uint16_t c); // 28
std::uint16_t NlIsDigit(CallContext& call, std::int16_t c);     // 29
std::uint16_t NlIsGraph(CallContext& call, std::int16_t c);     // 30
std::uint16_t NlIsLower(CallContext& call, std::int16_t c);     // 31
std::uint16_t NlIsPrint(CallContext& call, std::int16_t c);     // 32
std::uint16_t NlIsPunct(CallContext& call, std::int16_t c);     // 33
std::uint16_t NlIsSpace(CallContext& call, std::int16_t c);     // 34
std::uint16_t NlIsUpper(CallContext& call, std::int16_t c);     // 35
std::uint16_t NlIsHexDigit(CallContext& call, std::int16_t c);  // 36
// A-Z to a-z and a-z to A-Z; any other value unchanged.
std::uint16_t NlToLower(CallContext& call, std::int16_t c);     // 87
std::uint16_t NlToUpper(CallContext& call, std::int16_t c);     // 88

}  // namespace qrx
