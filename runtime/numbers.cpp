#include "runtime/numbers.h"

#include <array>
#include <bit>
#include <limits>

#include "frame/far_access.h"
#include "frame/faults.h"
#include "runtime/text_cursor.h"

namespace qrx {

namespace {

constexpr std::uint32_t kLargestMagnitude = 2147483647;

// Digit values by byte, -1 for bytes that are no digit in any base; the
// lower-case letters share the values of their upper-case forms.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 36; ++i) {
        const auto c = static_cast<std::uint8_t>(DigitCharacters[i]);
        values[c] = static_cast<std::int8_t>(i);
        if (c >= 'A' && c <= 'Z') values[c + ('a' - 'A')] = static_cast<std::int8_t>(i);
    }
    return values;
}();

bool validBase(int base) { return base >= 2 && base <= 36; }

std::uint32_t negate(std::uint32_t v) { return 0u - v; }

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
    std::array<std::uint8_t, kMaxNumberText + 1> text{};
    std::size_t n = 0;
    if (isSigned != 0 && base == 10 && static_cast<std::int32_t>(value) < 0) {
        text[n++] = '-';
        value = negate(value);
    }
    // Digits from the most significant down, so the text needs no reversal.
    std::array<std::uint8_t, 32> digits{};
    std::size_t count = 0;
    do {
        const std::uint32_t d = value % base;
        digits[count++] = static_cast<std::uint8_t>(d < 10 ? '0' + d : 'a' + (d - 10));
        value /= base;
    } while (value != 0);
    while (count != 0) text[n++] = digits[--count];
    text[n++] = 0;
    // One checked write: a buffer too small for the text faults before any
    // byte of it changes.
    writeBytes(call.memory, buffer, std::span<const std::uint8_t>(text.data(), n));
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
