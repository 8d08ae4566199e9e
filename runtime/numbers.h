// Number conversion: text to 16- and 32-bit values, values to text in a
// base, 16-bit division with remainder, the absolute value of a long and
// the 16- and 32-bit rotations. Pure functions of their arguments and the
// caller's memory: none calls the host or records an error.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

// The digit alphabet of text-to-number conversion; digit value i is the
// character at index i.
inline constexpr char DigitCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The value of character c as a digit of `base` (2 to 36), or -1. Lower-case
// ASCII letters count as their upper-case forms; bytes from 0x80 never do.
int DigitValue(std::uint8_t c, int base);

// What ScanNumber found: the magnitude of the digit run (saturated above
// 2147483647), the sign, and the offset at which the caller's end pointer
// should point.
struct ScannedNumber {
    std::uint32_t magnitude = 0;
    bool negative = false;
    bool saturated = false;
    std::uint16_t end = 0;  // bytes from the start of the text
};

// The scan of NlTextToLongBase for a base of 0 or 2 to 36.
class TextCursor;
ScannedNumber ScanNumber(const TextCursor& text, int base);

// NlTextToInt (ordinal 7): the low 16 bits of NlParseDecimal.
std::int16_t NlTextToInt(CallContext& call, FarPtr text);

// NlTextToLong (ordinal 8): NlParseDecimal.
std::int32_t NlTextToLong(CallContext& call, FarPtr text);

// NlDivide (ordinal 15): quotient in the low word, remainder in the high
// word, truncating toward zero. A divisor of 0, or -32768 by -1, raises the
// divide fault.
std::uint32_t NlDivide(CallContext& call, std::int16_t numerator, std::int16_t divisor);

// NlIntToText (ordinal 37): the value sign-extended in base 10, zero-extended
// in other bases, written by NlNumberToTextCore with the signed flag set.
FarPtr NlIntToText(CallContext& call, std::uint16_t value, FarPtr buffer, std::uint16_t base);

// NlAbsLong (ordinal 38): -2147483648 stays as it is.
std::int32_t NlAbsLong(CallContext& call, std::int32_t value);

// NlLongToText (ordinal 42).
FarPtr NlLongToText(CallContext& call, std::int32_t value, FarPtr buffer, std::uint16_t base);

// NlTextToLongBase (ordinal 83): base 0 (detected) or 2 to 36; any other
// base gives 0 and leaves the end pointer alone. Magnitudes above
// 2147483647 clamp to 2147483647 or -2147483647.
std::int32_t NlTextToLongBase(CallContext& call, FarPtr text, FarPtr end, std::int16_t base);

// NlUnsignedLongToText (ordinal 89).
FarPtr NlUnsignedLongToText(CallContext& call, std::uint32_t value, FarPtr buffer, std::uint16_t base);

// NlParseDecimal (ordinal 154): blanks and tabs, an optional sign, decimal
// digits, all modulo 2^32.
std::int32_t NlParseDecimal(CallContext& call, FarPtr text);

// NlNumberToTextCore (ordinals 155, 158): the digits of value in `base`
// with lower-case letters, a '-' first when signed, base 10 and negative.
// A base outside 2 to 36 writes nothing and gives the null pointer.
FarPtr NlNumberToTextCore(CallContext& call, std::uint32_t value, FarPtr buffer, std::uint16_t base,
                          std::uint16_t isSigned);

// NlRotateLeftLong (ordinal 161) and NlRotateRightLong (162): count modulo 32.
std::uint32_t NlRotateLeftLong(CallContext& call, std::uint32_t value, std::uint16_t count);
std::uint32_t NlRotateRightLong(CallContext& call, std::uint32_t value, std::uint16_t count);

// NlRotateLeft (ordinal 165) and NlRotateRight (166): count modulo 16.
std::uint16_t NlRotateLeft(CallContext& call, std::uint16_t value, std::uint16_t count);
std::uint16_t NlRotateRight(CallContext& call, std::uint16_t value, std::uint16_t count);

// The longest text NlNumberToTextCore writes: 32 binary digits and the
// terminator (a signed decimal needs 12).
inline constexpr std::uint16_t kMaxNumberText = 33;

}  // namespace qrx
