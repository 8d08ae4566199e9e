#include "runtime/numbers.h"

#include <array>
#include <type_traits>
#include <bit>
#include <limits>

#include "frame/far_access.h"
#include "frame/faults.h"
#include "runtime/char_class_table.h"
#include "runtime/text_cursor.h"

namespace qrx {

namespace {

constexpr std::uint32_t kLargestMagnitude = 2147483647;

// Digit values by byte, -1 for bytes that are no digit in any base: the
// byte upper-cased as NlToUpper does (from the same class table), then its
// index in DigitCharacters. Built once, so a scan costs a look-up a byte.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
    std::array<std::int8_t, 256> values{};
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<std::int16_t>(c);
        const int upper = (charClassOf(byte) & char_class::kLower) ? c - 0x20 : c;
        values[static_cast<std::size_t>(c)] = -1;
        for (int i = 0; i < 36; ++i)
            if (DigitCharacters[i] == upper) values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(i);
    }
    return values;
}();

bool validBase(int base) { return base >= 2 && base <= 36; }

std::uint32_t negate(std::uint32_t v) { return 0u - v; }

// Lower-case digit characters by value.
constexpr char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Decimal digits two at a time, from a table of the pairs 00 to 99.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

using Decimal = std::integral_constant<unsigned, 10>;

template <class Base>
unsigned digitCount(std::uint32_t v, Base base) {
    if constexpr (!std::is_same_v<Base, unsigned>) {
        constexpr unsigned b = Base::value;
        if constexpr ((b & (b - 1)) == 0) {
            // A power of two: the digits are groups of the value's bits.
            constexpr unsigned bits = static_cast<unsigned>(std::countr_zero(b));
            return v == 0 ? 1 : (static_cast<unsigned>(std::bit_width(v)) + bits - 1) / bits;
        }
    }
    unsigned n = 1;
    for (; v >= base; v /= base) ++n;
    return n;
}

// Writes the text of v in `base` into the caller's buffer: the sign, the
// digits from the least significant (at the end) back, and the terminator.
// The length is known first, so the buffer is checked once for the whole
// text: one too small faults before any byte of it changes.
template <class Base>
void writeNumber(CallContext& call, FarPtr buffer, std::uint32_t v, bool negative, Base base) {
    const unsigned length = (negative ? 1u : 0u) + digitCount(v, base) + 1u;
    std::uint8_t* const out = writeSpan(call.memory, buffer, length).data();
    std::uint8_t* at = out + length - 1;
    *at = 0;
    if constexpr (std::is_same_v<Base, Decimal>) {
        for (; v >= 100; v /= 100) {
            const std::uint32_t pair = v % 100;
            *--at = static_cast<std::uint8_t>(kDigitPairs[2 * pair + 1]);
            *--at = static_cast<std::uint8_t>(kDigitPairs[2 * pair]);
        }
        if (v >= 10) {
            *--at = static_cast<std::uint8_t>(kDigitPairs[2 * v + 1]);
            *--at = static_cast<std::uint8_t>(kDigitPairs[2 * v]);
        } else {
            *--at = static_cast<std::uint8_t>('0' + v);
        }
    } else {
        do {
            *--at = static_cast<std::uint8_t>(kLowerDigits[v % base]);
            v /= base;
        } while (v != 0);
    }
    if (negative) out[0] = '-';
}

}  // namespace

int DigitValue(std::uint8_t c, int base) {
    const int value = kDigitValues[c];
    return value < base ? value : -1;
}

ScannedNumber ScanNumber(const TextCursor& text, int base) {
    ScannedNumber result;
    std::uint32_t i = 0;
    while (text.at(i) == ' ') ++i;  // blanks only: a tab ends the scan
    if (text.at(i) == '+' || text.at(i) == '-') {
        result.negative = text.at(i) == '-';
        ++i;
    }
    std::uint32_t zeros = 0;
    while (text.at(i) == '0') ++i, ++zeros;
    if (zeros == 1 && (text.at(i) == 'x' || text.at(i) == 'X') && (base == 0 || base == 16)) {
        base = 16;
        ++i;
    } else if (base == 0) {
        base = zeros != 0 ? 8 : 10;
    }
    std::uint64_t magnitude = 0;
    for (int d; (d = DigitValue(text.at(i), base)) >= 0; ++i) {
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (magnitude > kLargestMagnitude) {
            result.saturated = true;
            magnitude = kLargestMagnitude + 1ull;  // stays above the limit, never overflows
        }
    }
    result.magnitude = result.saturated ? kLargestMagnitude : static_cast<std::uint32_t>(magnitude);
    // The digit run follows whatever was stepped over, so the end lies after
    // the last digit or, with none, after the blanks, sign, zeros and 'x'.
    result.end = static_cast<std::uint16_t>(i);
    return result;
}

// NlTextToInt (ordinal 7)
std::int16_t NlTextToInt(CallContext& call, FarPtr text) {
    return static_cast<std::int16_t>(NlParseDecimal(call, text));
}

// NlTextToLong (ordinal 8)
std::int32_t NlTextToLong(CallContext& call, FarPtr text) { return NlParseDecimal(call, text); }

// NlDivide (ordinal 15)
std::uint32_t NlDivide(CallContext&, std::int16_t numerator, std::int16_t divisor) {
    if (divisor == 0 || (numerator == std::numeric_limits<std::int16_t>::min() && divisor == -1))
        raiseDivideFault();
    const auto quotient = static_cast<std::uint16_t>(numerator / divisor);
    const auto remainder = static_cast<std::uint16_t>(numerator % divisor);
    return (std::uint32_t{remainder} << 16) | quotient;
}

// NlIntToText (ordinal 37)
FarPtr NlIntToText(CallContext& call, std::uint16_t value, FarPtr buffer, std::uint16_t base) {
    const std::uint32_t widened =
        base == 10 ? static_cast<std::uint32_t>(std::int32_t{static_cast<std::int16_t>(value)}) : value;
    return NlNumberToTextCore(call, widened, buffer, base, 1);
}

// NlAbsLong (ordinal 38)
std::int32_t NlAbsLong(CallContext&, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(value < 0 ? negate(bits) : bits);
}

// NlLongToText (ordinal 42)
FarPtr NlLongToText(CallContext& call, std::int32_t value, FarPtr buffer, std::uint16_t base) {
    return NlNumberToTextCore(call, static_cast<std::uint32_t>(value), buffer, base, 1);
}

// NlTextToLongBase (ordinal 83)
std::int32_t NlTextToLongBase(CallContext& call, FarPtr text, FarPtr end, std::int16_t base) {
    if (base != 0 && !validBase(base)) return 0;
    const TextCursor cursor(call.memory, text);
    const ScannedNumber scanned = ScanNumber(cursor, base);
    if (!end.isNull()) writeFar(call.memory, end, cursor.address(scanned.end));
    return static_cast<std::int32_t>(scanned.negative ? negate(scanned.magnitude) : scanned.magnitude);
}

// NlUnsignedLongToText (ordinal 89)
FarPtr NlUnsignedLongToText(CallContext& call, std::uint32_t value, FarPtr buffer, std::uint16_t base) {
    return NlNumberToTextCore(call, value, buffer, base, 0);
}

// NlParseDecimal (ordinal 154)
std::int32_t NlParseDecimal(CallContext& call, FarPtr text) {
    const TextCursor cursor(call.memory, text);
    std::uint32_t i = 0;
    while (cursor.at(i) == ' ' || cursor.at(i) == '\t') ++i;
    const std::uint8_t sign = cursor.at(i);
    if (sign == '-' || sign == '+') ++i;
    std::uint32_t value = 0;
    for (std::uint8_t c; (c = cursor.at(i)) >= '0' && c <= '9'; ++i) value = value * 10u + (c - '0');
    return static_cast<std::int32_t>(sign == '-' ? negate(value) : value);
}

// NlNumberToTextCore (ordinals 155, 158)
FarPtr NlNumberToTextCore(CallContext& call, std::uint32_t value, FarPtr buffer, std::uint16_t base,
                          std::uint16_t isSigned) {
    if (!validBase(base)) return FarPtr{};
    const bool negative = isSigned != 0 && base == 10 && static_cast<std::int32_t>(value) < 0;
    if (negative) value = negate(value);
    switch (base) {
        // The common bases divide by a constant, which the compiler turns
        // into a multiplication or a shift.
        case 10: writeNumber(call, buffer, value, negative, Decimal{}); break;
        case 16: writeNumber(call, buffer, value, negative, std::integral_constant<unsigned, 16>{}); break;
        case 8: writeNumber(call, buffer, value, negative, std::integral_constant<unsigned, 8>{}); break;
        case 2: writeNumber(call, buffer, value, negative, std::integral_constant<unsigned, 2>{}); break;
        default: writeNumber(call, buffer, value, negative, unsigned{base}); break;
    }
    return buffer;
}

// NlRotateLeftLong (ordinal 161)
std::uint32_t NlRotateLeftLong(CallContext&, std::uint32_t value, std::uint16_t count) {
    return std::rotl(value, count % 32);
}

// NlRotateRightLong (ordinal 162)
std::uint32_t NlRotateRightLong(CallContext&, std::uint32_t value, std::uint16_t count) {
    return std::rotr(value, count % 32);
}

// NlRotateLeft (ordinal 165)
std::uint16_t NlRotateLeft(CallContext&, std::uint16_t value, std::uint16_t count) {
    return std::rotl(value, count % 16);
}

// NlRotateRight (ordinal 166)
std::uint16_t NlRotateRight(CallContext&, std::uint16_t value, std::uint16_t count) {
    return std::rotr(value, count % 16);
}

}  // namespace qrx
