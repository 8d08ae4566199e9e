// The long-arithmetic support (94-153), called by ordinal in all four forms
// (value, in place through a far pointer, in place through a near pointer;
// far and near callable), against the same operations on int64_t.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "library/export_table.h"
#include "tests/runtime/ordinal_fixture.h"

namespace qrx {
namespace {

// An operation and its ordinals in the far-callable range; the near-callable
// forms are 30 above. 0 where the operation has no such form.
struct Operation {
    const char* name;
    // The ordinals of one form, up to two of them. The check skips an entry of 0, so a missing
    // form must be 0 and not repeat another ordinal.
    std::uint16_t value[2];  // the value forms (multiply has two)
    std::uint16_t inPlaceFar[2];
    std::uint16_t inPlaceNear[2];
    // When set, the operand goes to the callee as a uint16_t instead of a uint32_t. Such
    // operations may only be checked with counts up to 0xFFFF, or the reference would see a larger
    // count than the callee.
    bool countOperand;       // the second operand is a word count
    // The result from 64-bit arithmetic, or empty where the processor faults.
    std::optional<std::uint32_t> (*reference)(std::int64_t a, std::int64_t b);
};

std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }
// The check widens its unsigned operands to int64_t without a sign, so the signed references need
// this to recover it: 0xFFFFFFFF arrives as 4294967295 and leaves as -1.
std::int64_t s32(std::int64_t v) { return static_cast<std::int32_t>(low32(v)); }
std::int64_t u32(std::int64_t v) { return low32(v); }

const Operation kOperations[] = {
    {"multiply", {106, 121}, {96, 101}, {112, 117}, false,
     [](std::int64_t a, std::int64_t b) -> std::optional<std::uint32_t> { return low32(s32(a) * s32(b)); }},
    {"signed divide", {104, 0}, {95, 0}, {111, 0}, false,
     [](std::int64_t a, std::int64_t b) -> std::optional<std::uint32_t> {
         // Zero is tested first so that the reference itself never divides by it. The one quotient
         // that does not fit is 0x80000000 by 0xFFFFFFFF: -2147483648 / -1 is 2147483648, which
         // s32 turns back into -2147483648, so the two differ and a fault is expected.
         const std::int64_t q = s32(b) == 0 ? 0 : s32(a) / s32(b);
         if (s32(b) == 0 || q != s32(q)) return std::nullopt;
         return low32(q);
     }},
    {"signed remainder", {107, 0}, {97, 0}, {113, 0}, false,
     [](std::int64_t a, std::int64_t b) -> std::optional<std::uint32_t> {
         // The remainder comes from the same divide as the quotient, which
         // faults when the quotient does not fit.
         if (s32(b) == 0 || s32(a) / s32(b) != s32(s32(a) / s32(b))) return std::nullopt;
         // C++ gives the remainder the sign of the dividend: 0xFFFFFFFE by 3 is -2 % 3, which is
         // -2, or 0xFFFFFFFE again.
         return low32(s32(a) % s32(b));
     }},
    {"unsigned divide", {120, 0}, {100, 0}, {116, 0}, false,
     [](std::int64_t a, std::int64_t b) -> std::optional<std::uint32_t> {
         if (u32(b) == 0) return std::nullopt;
         return low32(u32(a) / u32(b));
     }},
    {"unsigned remainder", {122, 0}, {102, 0}, {118, 0}, false,
     [](std::int64_t a, std::int64_t b) -> std::optional<std::uint32_t> {
         if (u32(b) == 0) return std::nullopt;
         return low32(u32(a) % u32(b));
     }},
    {"shift left", {109, 0}, {98, 0}, {114, 0}, true,
     [](std::int64_t a, std::int64_t n) -> std::optional<std::uint32_t> {
         // C++ does not define a 64-bit shift by 64 or more, hence the explicit 0. Counts from 32
         // to 63 need no such case: 1 shifted by 32 sets only bit 32, which low32 drops.
         return n >= 64 ? 0 : low32(static_cast<std::int64_t>(static_cast<std::uint64_t>(u32(a)) << n));
     }},
    {"arithmetic shift right", {110, 0}, {99, 0}, {115, 0}, true,
     [](std::int64_t a, std::int64_t n) -> std::optional<std::uint32_t> { return low32(s32(a) >> std::min<std::int64_t>(n, 63)); }},
    {"logical shift right", {123, 0}, {103, 0}, {119, 0}, true,
     [](std::int64_t a, std::int64_t n) -> std::optional<std::uint32_t> { return n >= 64 ? 0 : low32(u32(a) >> n); }},
    {"rotate left", {105, 0}, {0, 0}, {0, 0}, true,
     [](std::int64_t a, std::int64_t n) -> std::optional<std::uint32_t> {
         // The bits that leave the low half collect in the high half and are merged back below.
         // For 0x80000001 rotated by 1, wide is 0x100000002, and 2 | 1 gives 3.
         const std::uint64_t wide = static_cast<std::uint64_t>(u32(a)) << (n % 32);
         return static_cast<std::uint32_t>(wide) | static_cast<std::uint32_t>(wide >> 32);
     }},
    {"rotate right", {108, 0}, {0, 0}, {0, 0}, true,
     [](std::int64_t a, std::int64_t n) -> std::optional<std::uint32_t> {
         // The value starts in the high half so that the bits shifted out of it land at the top of
         // the low half: 1 rotated by 1 becomes 0x80000000.
         const std::uint64_t wide = (static_cast<std::uint64_t>(u32(a)) << 32) >> (n % 32);
         return static_cast<std::uint32_t>(wide) | static_cast<std::uint32_t>(wide >> 32);
     }},
};

class LongArithmeticTest : public test::OrdinalFixture {
protected:
    void SetUp() override {
        OrdinalFixture::SetUp();
        far_ = main.bytes(8);
    }

    // Runs every form of `op` on (a, b) and checks each against the
    // reference: the value in DX:AX, the stored operand, or the divide fault.
    void check(const Operation& op, std::uint32_t a, std::uint32_t b) {
        const std::optional<std::uint32_t> expected = op.reference(a, b);
        auto verify = [&](const CallOutcome& r, const char* form, std::uint16_t ordinal, FarPtr stored) {
            if (!expected) {
                // An ASSERT inside this lambda leaves only the lambda, so after one form fails the
                // remaining forms of the operation are still run and reported.
                ASSERT_EQ(r.status, CallOutcome::Status::DivideError)
                    << op.name << " " << form << " " << ordinal << " of " << a << ", " << b;
                if (!stored.isNull()) {
                    ASSERT_EQ(readLong(memory(), stored), a) << "left alone on a fault";
                }
                return;
            }
            ASSERT_TRUE(r.returned()) << op.name << " " << form << " " << ordinal << ": " << r.faultText();
            ASSERT_EQ(r.regs.dxax(), *expected) << op.name << " " << form << " " << ordinal << " of " << a << ", " << b;
            if (!stored.isNull()) {
                ASSERT_EQ(readLong(memory(), stored), *expected) << op.name << " " << form << " " << ordinal;
            }
        };
        const auto count = static_cast<std::uint16_t>(b);
        // The first pass calls the far-callable ordinals, the second the near-callable ones:
        // in-place multiply is 96 and then 126.
        for (int near = 0; near <= 30; near += 30) {
            for (std::uint16_t base : op.value) {
                if (base == 0) continue;
                const auto ordinal = static_cast<std::uint16_t>(base + near);
                verify(op.countOperand ? call(ordinal, {a, count}) : call(ordinal, {a, b}), "value", ordinal, FarPtr{});
            }
            for (std::uint16_t base : op.inPlaceFar) {
                if (base == 0) continue;
                const auto ordinal = static_cast<std::uint16_t>(base + near);
                // Stored anew before each call, because the previous form left its result here.
                // Without this, multiply's second ordinal, 101, would start from the product of
                // 96.
                writeLong(memory(), far_, a);
                verify(op.countOperand ? call(ordinal, {far_, count}) : call(ordinal, {far_, b}), "far pointer", ordinal, far_);
            }
            for (std::uint16_t base : op.inPlaceNear) {
                if (base == 0) continue;
                const auto ordinal = static_cast<std::uint16_t>(base + near);
                const std::uint16_t offset = 0x1230;
                // The callee gets only the offset and must supply DS itself. The test forms the
                // full address to store the operand and to read the result back.
                const FarPtr inDs = FarPtr::make(main.thread->dataSegment(), offset);
                writeLong(memory(), inDs, a);
                verify(op.countOperand ? call(ordinal, {offset, count}) : call(ordinal, {offset, b}), "near pointer", ordinal, inDs);
            }
        }
    }

    FarPtr far_;
};

// Each value is paired with each other one and with itself, which brings in zero divisors and the
// overflowing division of 0x80000000 by 0xFFFFFFFF, as well as operands on both sides of the sign
// bit and of the 16-bit boundary.
constexpr std::uint32_t kEdges[] = {0, 1, 2, 3, 0xFFFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFF, 0x80000000u, 0x80000001u,
                                    0xFFFF, 0x10000, 0x12345678, 0xFEDCBA98u};

TEST_F(LongArithmeticTest, EveryFormAgreesWith64BitArithmeticOnEdgeOperands) {
    for (const Operation& op : kOperations) {
        for (std::uint32_t a : kEdges) {
            if (op.countOperand) {
                for (std::uint32_t n = 0; n < 64; ++n) check(op, a, n);
                // Large counts show that a shift count is not reduced: masked to five bits, 64
                // would leave the operand unchanged, where 0 or the sign fill is expected. The
                // last two would be negative if the count were taken as signed.
                for (std::uint32_t n : {64u, 255u, 0x8000u, 0xFFFFu}) check(op, a, n);
            } else {
                for (std::uint32_t b : kEdges) check(op, a, b);
            }
        }
    }
}

TEST_F(LongArithmeticTest, EveryFormAgreesWith64BitArithmeticOnRandomOperands) {
    std::mt19937 rng(94);
    for (const Operation& op : kOperations) {
        for (int n = 0; n < 400; ++n) {
            // The second draw shifts the first right by 0 to 31 bits, so small operands turn up as
            // often as large ones. Unshifted, nearly all values would be close to 32 bits long.
            // The fixed seed repeats the same operands on every run.
            const std::uint32_t a = static_cast<std::uint32_t>(rng()) >> (rng() % 32);
            const std::uint32_t b = op.countOperand ? rng() % 70 : static_cast<std::uint32_t>(rng()) >> (rng() % 32);
            check(op, a, b);
        }
    }
}

TEST_F(LongArithmeticTest, HugePointerDifferenceCountsSelectorsAs64KBSteps) {
    std::mt19937 rng(124);
    // The selector without its low bits counts 64 KB steps, so 0x0F and 0x17 are neighbours. In
    // the second case below, 0x17:0000 is 0x20000 and 0x0F:FFFF is 0x1FFFF, which differ by 1.
    auto linear = [](std::uint16_t sel, std::uint16_t off) { return (std::int64_t{sel >> HostHugeShift} << 16) + off; };
    struct Case {
        std::uint16_t selA, offA, selB, offB;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0x0F, 0x0010, 0x0F, 0x0000, 16}, {0x17, 0x0000, 0x0F, 0xFFFF, 1}, {0x0F, 0xFFFF, 0x17, 0x0000, -1},
        {0x0F, 0, 0x0F, 0, 0}, {0xFFFF, 0xFFFF, 0x0007, 0, 0x1FFFFFFF}, {0x0007, 0, 0xFFFF, 0xFFFF, -0x1FFFFFFF},
    };
    for (int near = 0; near <= 30; near += 30) {
        for (const auto& c : cases)
            EXPECT_EQ(static_cast<std::int32_t>(result(94 + near, {FarPtr::make(c.selA, c.offA), FarPtr::make(c.selB, c.offB)})),
                      c.expected);
        for (int n = 0; n < 500; ++n) {
            const auto sa = static_cast<std::uint16_t>(rng()), oa = static_cast<std::uint16_t>(rng());
            const auto sb = static_cast<std::uint16_t>(rng()), ob = static_cast<std::uint16_t>(rng());
            ASSERT_EQ(static_cast<std::int32_t>(result(94 + near, {FarPtr::make(sa, oa), FarPtr::make(sb, ob)})),
                      linear(sa, oa) - linear(sb, ob));
        }
    }
}

TEST_F(LongArithmeticTest, FarAndNearFormsAreMarkedForTheDispatcher) {
    for (std::uint16_t ordinal = 94; ordinal <= 153; ++ordinal) {
        const ExportRow* row = findExport(ordinal);
        ASSERT_NE(row, nullptr) << ordinal;
        EXPECT_EQ(row->form, ordinal < 124 ? CallForm::Far : CallForm::Near) << ordinal;
        // The two blocks of 30 must run in the same order. The operation table lists only the
        // far-callable ordinals and reaches the others by adding 30, which relies on this.
        if (ordinal >= 124) {
            const ExportRow* far = findExport(static_cast<std::uint16_t>(ordinal - 30));
            EXPECT_EQ(row->thunk, far->thunk) << ordinal << " is the same operation as " << ordinal - 30;
            EXPECT_EQ(row->layout, far->layout) << ordinal;
        }
    }
}

TEST_F(LongArithmeticTest, InPlaceFormsFaultOnABadPointerAndChangeNothing) {
    const FarPtr readOnly = FarPtr::make(main.process->globalInfoSegment(), 0);
    const std::uint32_t before = readLong(memory(), readOnly);
    // In-place divides and multiplies through a far pointer; 125 and 126 are the near-callable
    // forms of 95 and 96. The divisor 3 rules out a divide error, so the store is what must fault.
    for (std::uint16_t ordinal : {95, 96, 100, 125, 126}) {
        CallOutcome r = call(ordinal, {readOnly, 3});
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted) << ordinal;
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::ReadOnly) << ordinal;
    }
    EXPECT_EQ(readLong(memory(), readOnly), before);
    // A near pointer whose long crosses the end of DS.
    CallOutcome r = call(112, {std::uint16_t{0xFFFE}, 3});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    // The long would need the bytes 0xFFFE to 0x10001, and a segment ends at 0xFFFF at the latest.
    // The access must fault and not wrap round to offset 0.
    EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
}

}  // namespace
}  // namespace qrx
