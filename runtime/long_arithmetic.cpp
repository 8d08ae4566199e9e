#include "runtime/long_arithmetic.h"

#include <limits>

#include "frame/far_access.h"
#include "frame/faults.h"

namespace qrx {

namespace {

constexpr std::int32_t kMinLong = std::numeric_limits<std::int32_t>::min();

std::int32_t asSigned(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::uint32_t asUnsigned(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The signed divide instruction faults for a zero divisor and for the one
// quotient that does not fit; its remainder comes from the same instruction.
void checkSignedDivision(std::int32_t a, std::int32_t b) {
    if (b == 0 || (a == kMinLong && b == -1)) raiseDivideFault();
}

// Applies `op` to the long at `target` and stores the result there. The
// operand is read and written through the checked access: a bad pointer
// faults before anything changes.
template <class T, class Op>
T inPlace(CallContext& call, FarPtr target, Op op) {
    writeSpan(call.memory, target, 4);  // the store must be possible before the work
    const T result = op(static_cast<T>(readLong(call.memory, target)));
    writeLong(call.memory, target, static_cast<std::uint32_t>(result));
    return result;
}

}  // namespace

std::int64_t HugeLinearAddress(FarPtr p) {
    return (std::int64_t{p.selector() >> HostHugeShift} << 16) + p.offset();
}

// NlHugeDifference (ordinals 94, 124)
std::int32_t NlHugeDifference(CallContext&, FarPtr a, FarPtr b) {
    // Both positions lie below 2^29, so the difference always fits.
    return static_cast<std::int32_t>(HugeLinearAddress(a) - HugeLinearAddress(b));
}

// NlMultiplyLong (ordinals 106, 121, 136, 151)
std::int32_t NlMultiplyLong(CallContext&, std::int32_t a, std::int32_t b) {
    return asSigned(asUnsigned(a) * asUnsigned(b));
}

// NlDivideLong (ordinals 104, 134)
std::int32_t NlDivideLong(CallContext&, std::int32_t a, std::int32_t b) {
    checkSignedDivision(a, b);
    return a / b;
}

// NlRemainderLong (ordinals 107, 137)
std::int32_t NlRemainderLong(CallContext&, std::int32_t a, std::int32_t b) {
    checkSignedDivision(a, b);
    return a % b;
}

// NlDivideUnsignedLong (ordinals 120, 150)
std::uint32_t NlDivideUnsignedLong(CallContext&, std::uint32_t a, std::uint32_t b) {
    if (b == 0) raiseDivideFault();
    return a / b;
}

// NlRemainderUnsignedLong (ordinals 122, 152)
std::uint32_t NlRemainderUnsignedLong(CallContext&, std::uint32_t a, std::uint32_t b) {
    if (b == 0) raiseDivideFault();
    return a % b;
}

// NlShiftLeftLong (ordinals 109, 139)
std::int32_t NlShiftLeftLong(CallContext&, std::int32_t value, std::uint16_t count) {
    return count >= 32 ? 0 : asSigned(asUnsigned(value) << count);
}

// NlShiftRightLong (ordinals 110, 140): the sign fills the vacated bits.
std::int32_t NlShiftRightLong(CallContext&, std::int32_t value, std::uint16_t count) {
    return value >> (count >= 32 ? 31 : count);
}

// NlShiftRightUnsignedLong (ordinals 123, 153)
std::uint32_t NlShiftRightUnsignedLong(CallContext&, std::uint32_t value, std::uint16_t count) {
    return count >= 32 ? 0 : value >> count;
}

// NlDivideLongInPlace (ordinals 95, 125)
std::int32_t NlDivideLongInPlace(CallContext& call, FarPtr target, std::int32_t divisor) {
    return inPlace<std::int32_t>(call, target, [&](std::int32_t v) { return NlDivideLong(call, v, divisor); });
}

// NlMultiplyLongInPlace (ordinals 96, 101, 126, 131)
std::int32_t NlMultiplyLongInPlace(CallContext& call, FarPtr target, std::int32_t factor) {
    return inPlace<std::int32_t>(call, target, [&](std::int32_t v) { return NlMultiplyLong(call, v, factor); });
}

// NlRemainderLongInPlace (ordinals 97, 127)
std::int32_t NlRemainderLongInPlace(CallContext& call, FarPtr target, std::int32_t divisor) {
    return inPlace<std::int32_t>(call, target, [&](std::int32_t v) { return NlRemainderLong(call, v, divisor); });
}

// NlShiftLeftLongInPlace (ordinals 98, 128)
std::int32_t NlShiftLeftLongInPlace(CallContext& call, FarPtr target, std::uint16_t count) {
    return inPlace<std::int32_t>(call, target, [&](std::int32_t v) { return NlShiftLeftLong(call, v, count); });
}

// NlShiftRightLongInPlace (ordinals 99, 129)
std::int32_t NlShiftRightLongInPlace(CallContext& call, FarPtr target, std::uint16_t count) {
    return inPlace<std::int32_t>(call, target, [&](std::int32_t v) { return NlShiftRightLong(call, v, count); });
}

// NlDivideUnsignedLongInPlace (ordinals 100, 130)
std::uint32_t NlDivideUnsignedLongInPlace(CallContext& call, FarPtr target, std::uint32_t divisor) {
    return inPlace<std::uint32_t>(call, target,
                                  [&](std::uint32_t v) { return NlDivideUnsignedLong(call, v, divisor); });
}

// NlRemainderUnsignedLongInPlace (ordinals 102, 132)
std::uint32_t NlRemainderUnsignedLongInPlace(CallContext& call, FarPtr target, std::uint32_t divisor) {
    return inPlace<std::uint32_t>(call, target,
                                  [&](std::uint32_t v) { return NlRemainderUnsignedLong(call, v, divisor); });
}

// NlShiftRightUnsignedLongInPlace (ordinals 103, 133)
std::uint32_t NlShiftRightUnsignedLongInPlace(CallContext& call, FarPtr target, std::uint16_t count) {
    return inPlace<std::uint32_t>(call, target,
                                  [&](std::uint32_t v) { return NlShiftRightUnsignedLong(call, v, count); });
}

// NlDivideLongInPlaceNear (ordinals 111, 141)
std::int32_t NlDivideLongInPlaceNear(CallContext& call, std::uint16_t target, std::int32_t divisor) {
    return NlDivideLongInPlace(call, call.nearPointer(target), divisor);
}

// NlMultiplyLongInPlaceNear (ordinals 112, 117, 142, 147)
std::int32_t NlMultiplyLongInPlaceNear(CallContext& call, std::uint16_t target, std::int32_t factor) {
    return NlMultiplyLongInPlace(call, call.nearPointer(target), factor);
}

// NlRemainderLongInPlaceNear (ordinals 113, 143)
std::int32_t NlRemainderLongInPlaceNear(CallContext& call, std::uint16_t target, std::int32_t divisor) {
    return NlRemainderLongInPlace(call, call.nearPointer(target), divisor);
}

// NlShiftLeftLongInPlaceNear (ordinals 114, 144)
std::int32_t NlShiftLeftLongInPlaceNear(CallContext& call, std::uint16_t target, std::uint16_t count) {
    return NlShiftLeftLongInPlace(call, call.nearPointer(target), count);
}

// NlShiftRightLongInPlaceNear (ordinals 115, 145)
std::int32_t NlShiftRightLongInPlaceNear(CallContext& call, std::uint16_t target, std::uint16_t count) {
    return NlShiftRightLongInPlace(call, call.nearPointer(target), count);
}

// NlDivideUnsignedLongInPlaceNear (ordinals 116, 146)
std::uint32_t NlDivideUnsignedLongInPlaceNear(CallContext& call, std::uint16_t target, std::uint32_t divisor) {
    return NlDivideUnsignedLongInPlace(call, call.nearPointer(target), divisor);
}

// NlRemainderUnsignedLongInPlaceNear (ordinals 118, 148)
std::uint32_t NlRemainderUnsignedLongInPlaceNear(CallContext& call, std::uint16_t target,
                                                 std::uint32_t divisor) {
    return NlRemainderUnsignedLongInPlace(call, call.nearPointer(target), divisor);
}

// NlShiftRightUnsignedLongInPlaceNear (ordinals 119, 149)
std::uint32_t NlShiftRightUnsignedLongInPlaceNear(CallContext& call, std::uint16_t target,
                                                  std::uint16_t count) {
    return NlShiftRightUnsignedLongInPlace(call, call.nearPointer(target), count);
}

}  // namespace qrx
