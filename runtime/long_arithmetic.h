// The 32-bit arithmetic support that 16-bit callers use for values wider
// than a word (ordinals 94 to 153). Each operation is exported twice, in a
// far-callable form (94 to 123) and a near-callable form (124 to 153, the
// far ordinal + 30); the two differ only in how an emulated caller returns.
//
// Arguments follow the library's far cdecl convention: a long takes 4 bytes,
// a shift or rotate count a word. The in-place forms take the operand's
// address first (a far pointer, or a word offset in the caller's DS), store
// the result there and also return it in DX:AX. Shifts by 32 or more give
// the two's-complement result (0, or the sign for an arithmetic shift);
// rotations count modulo 32. A divisor of 0, or -2147483648 divided by -1
// (quotient or remainder), raises the divide fault, as the processor does.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

// The linear position of a huge pointer: a selector stands for
// (selector >> HostHugeShift) x 65536 bytes.
std::int64_t HugeLinearAddress(FarPtr p);

// Difference of two huge pointers (ordinals 94, 124): a - b in bytes.
std::int32_t NlHugeDifference(CallContext& call, FarPtr a, FarPtr b);

// Value operations.
std::int32_t NlMultiplyLong(CallContext& call, std::int32_t a, std::int32_t b);
std::int32_t NlDivideLong(CallContext& call, std::int32_t a, std::int32_t b);
std::int32_t NlRemainderLong(CallContext& call, std::int32_t a, std::int32_t b);
std::uint32_t NlDivideUnsignedLong(CallContext& call, std::uint32_t a, std::uint32_t b);
std::uint32_t NlRemainderUnsignedLong(CallContext& call, std::uint32_t a, std::uint32_t b);
std::int32_t NlShiftLeftLong(CallContext& call, std::int32_t value, std::uint16_t count);
std::int32_t NlShiftRightLong(CallContext& call, std::int32_t value, std::uint16_t count);
std::uint32_t NlShiftRightUnsignedLong(CallContext& call, std::uint32_t value, std::uint16_t count);
// The rotations are NlRotateLeftLong and NlRotateRightLong (runtime/numbers.h).

// In place through a far pointer to the operand.
std::int32_t NlDivideLongInPlace(CallContext& call, FarPtr target, std::int32_t divisor);
std::int32_t NlMultiplyLongInPlace(CallContext& call, FarPtr target, std::int32_t factor);
std::int32_t NlRemainderLongInPlace(CallContext& call, FarPtr target, std::int32_t divisor);
std::int32_t NlShiftLeftLongInPlace(CallContext& call, FarPtr target, std::uint16_t count);
std::int32_t NlShiftRightLongInPlace(CallContext& call, FarPtr target, std::uint16_t count);
std::uint32_t NlDivideUnsignedLongInPlace(CallContext& call, FarPtr target, std::uint32_t divisor);
std::uint32_t NlRemainderUnsignedLongInPlace(CallContext& call, FarPtr target, std::uint32_t divisor);
std::uint32_t NlShiftRightUnsignedLongInPlace(CallContext& call, FarPtr target, std::uint16_t count);

// In place through a near pointer: an offset in the caller's DS.
std::int32_t NlDivideLongInPlaceNear(CallContext& call, std::uint16_t target, std::int32_t divisor);
std::int32_t NlMultiplyLongInPlaceNear(CallContext& call, std::uint16_t target, std::int32_t factor);
std::int32_t NlRemainderLongInPlaceNear(CallContext& call, std::uint16_t target, std::int32_t divisor);
std::int32_t NlShiftLeftLongInPlaceNear(CallContext& call, std::uint16_t target, std::uint16_t count);
std::int32_t NlShiftRightLongInPlaceNear(CallContext& call, std::uint16_t target, std::uint16_t count);
std::uint32_t NlDivideUnsignedLongInPlaceNear(CallContext& call, std::uint16_t target, std::uint32_t divisor);
std::uint32_t NlRemainderUnsignedLongInPlaceNear(CallContext& call, std::uint16_t target,
                                                 std::uint32_t divisor);
std::uint32_t NlShiftRightUnsignedLongInPlaceNear(CallContext& call, std::uint16_t target,
                                                  std::uint16_t count);

}  // namespace qrx
