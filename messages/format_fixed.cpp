/*
 * Writes an unsigned number as a fixed-width digit field, with one template serving the 16-bit and
 * 32-bit entry points; no terminating zero is added, so NlGetMessage stores its own.
 */
#include "frame/far_access.h"
#include "messages/messages.h"

namespace qrx {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

template <class Value>
FarPtr formatFixed(CallContext& call, Value value, FarPtr buffer, std::int16_t base, std::int16_t width) {
    if (base < 2 || base > 36) return {};
    // Must precede the cast below, which would turn a negative width into a huge span.
    if (width <= 0) return buffer;
    // The whole field is checked before the first digit is stored.
    auto field = writeSpan(call.memory, buffer, static_cast<std::uint32_t>(width));
    const auto b = static_cast<Value>(base);
    // Runs for the full width even once value is 0: in base 10 and width 5, 42 gives 00042, while
    // 123456 loses its top digit and gives 23456.
    for (std::int16_t i = width; i > 0;) {
        --i;
        field[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(kDigits[value % b]);
        value /= b;
    }
    return buffer;
}

}  // namespace

// NlFormatFixedLong (ordinal 175)
FarPtr NlFormatFixedLong(CallContext& call, std::uint32_t value, FarPtr buffer, std::int16_t base,
                         std::int16_t width) {
    return formatFixed<std::uint32_t>(call, value, buffer, base, width);
}

// NlFormatFixed (ordinal 176)
FarPtr NlFormatFixed(CallContext& call, std::uint16_t value, FarPtr buffer, std::int16_t base,
                     std::int16_t width) {
    return formatFixed<std::uint16_t>(call, value, buffer, base, width);
}

}  // namespace qrx
