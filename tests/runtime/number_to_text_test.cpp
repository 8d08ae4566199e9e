// The value-to-text routines (37, 42, 89, 155/158) against snprintf and
// std::to_chars, exact-size writes, bad bases; NlDivide, NlAbsLong and the
// rotations of 161-166.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <random>

#include "runtime/numbers.h"
#include "tests/runtime/ordinal_fixture.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

// Calls the library's conversion, division, absolute-value and rotation routines, by ordinal in
// nearly all cases, and compares the results with fixed tables and with the host's std::to_chars
// and snprintf. A conversion test takes a buffer freshly filled with '#' and passes it to written,
// which checks the returned pointer, cuts the text at its terminator and makes sure the filler
// behind it is intact. Calls meant to fail go through call instead, because result and written
// expect the routine to return.
class NumberToTextTest : public test::OrdinalFixture {
protected:
    // The longest text is 32 binary digits and a terminator, 33 bytes, so at least 7 filler bytes
    // are left to show an overrun.
    static constexpr std::uint16_t kBufferSize = 40;

    // The text written by `ordinal`, checking the result is the buffer and
    // that nothing after the terminator changed.
    std::string written(std::uint16_t ordinal, std::initializer_list<zephos::Thread::Arg> args, FarPtr buffer) {
        const std::uint32_t r = result(ordinal, args);
        EXPECT_EQ(FarPtr::fromRaw(r), buffer) << "ordinal " << ordinal;
        const std::string bytes = read(buffer, kBufferSize);
        const std::size_t end = bytes.find('\0');
        EXPECT_NE(end, std::string::npos);
        // With no terminator, end + 1 would wrap to 0 and the check below would compare the whole
        // buffer, so the raw bytes go back for the caller's own comparison to show.
        if (end == std::string::npos) return bytes;
        EXPECT_EQ(bytes.substr(end + 1), std::string(kBufferSize - end - 1, '#')) << "ordinal " << ordinal;
        return bytes.substr(0, end);
    }
    // The address is the same on each call and the filler is written anew, so take it again before
    // each conversion; leftovers of a longer text would fail the check in written.
    FarPtr buffer() { return area(0x100, kBufferSize); }
};

std::string toChars(std::uint64_t v, int base) {
    char text[72];
    auto r = std::to_chars(text, text + sizeof text, v, base);
    return std::string(text, r.ptr);
}
std::string decimal(std::int64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
    return text;
}

TEST_F(NumberToTextTest, TheDocumentedCases) {
    struct Case {
        std::uint16_t ordinal;
        std::uint32_t value;
        std::uint16_t base;
        const char* text;
    };
    // Ordinals 37 and 42 give a sign in base 10 only: 0xFFFB is 65531 - 65536 = -5 there, but
    // plain fffb in base 16. Ordinal 89 is unsigned in base 10 too.
    const Case cases[] = {
        {37, 0xFFFB, 10, "-5"},          {37, 0xFFFB, 16, "fffb"},       {37, 255, 2, "11111111"},
        {37, 0x8000, 10, "-32768"},      {37, 0, 36, "0"},               {37, 0xFFFF, 8, "177777"},
        {42, 0x80000000u, 10, "-2147483648"}, {42, 0xFFFFFFFFu, 16, "ffffffff"}, {42, 0xFFFFFFFFu, 8, "37777777777"},
        {89, 4294967295u, 10, "4294967295"},  {89, 35, 36, "z"},        {89, 0xFFFFFFFFu, 2, "11111111111111111111111111111111"},
    };
    for (const auto& c : cases) {
        FarPtr b = buffer();
        EXPECT_EQ(written(c.ordinal, {c.value, b, c.base}, b), c.text) << c.ordinal << " " << c.value;
    }
    // The fourth argument asks for a signed reading: 0xFFFFFFF6 is 4294967286 - 4294967296 = -10
    // with 1 and 4294967286 with 0.
    for (std::uint16_t core : {155, 158}) {
        FarPtr b = buffer();
        EXPECT_EQ(written(core, {0xFFFFFFF6u, b, 10, 1}, b), "-10");
        b = buffer();
        EXPECT_EQ(written(core, {0xFFFFFFF6u, b, 10, 0}, b), "4294967286");
        b = buffer();
        EXPECT_EQ(written(core, {0xFFFFFFF6u, b, 16, 1}, b), "fffffff6");  // a sign only in base 10
    }
}

TEST_F(NumberToTextTest, AgreesWithSnprintfAndToCharsInEveryBase) {
    std::mt19937 rng(42);
    std::vector<std::uint32_t> values = {0, 1, 9, 10, 35, 36, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                         0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    // A raw 32-bit random number nearly always has 9 or 10 digits; the random shift by 0 to 31
    // brings in short values as well. The fixed seed repeats the same values on each run.
    for (int n = 0; n < 300; ++n) values.push_back(static_cast<std::uint32_t>(rng()) >> (rng() % 32));
    for (std::uint32_t v : values) {
        for (std::uint16_t base = 2; base <= 36; ++base) {
            const auto asLong = static_cast<std::int32_t>(v);
            const auto asInt = static_cast<std::uint16_t>(v);
            FarPtr b = buffer();
            ASSERT_EQ(written(42, {v, b, base}, b), base == 10 ? decimal(asLong) : toChars(v, base)) << v << " base " << base;
            b = buffer();
            ASSERT_EQ(written(89, {v, b, base}, b), toChars(v, base)) << v << " base " << base;
            b = buffer();
            ASSERT_EQ(written(37, {asInt, b, base}, b),
                      base == 10 ? decimal(static_cast<std::int16_t>(asInt)) : toChars(asInt, base))
                << asInt << " base " << base;
        }
    }
}

TEST_F(NumberToTextTest, ABaseOutside2To36WritesNothingAndGivesNull) {
    for (std::uint16_t base : {0, 1, 37, 0xFFFF}) {
        FarPtr b = buffer();
        // All four calls run before the loop body starts, so the one read of the buffer after the
        // loop covers them together.
        for (CallOutcome r : {call(37, {std::uint16_t{5}, b, base}), call(42, {5, b, base}),
                              call(89, {5u, b, base}), call(155, {5, b, base, 1})}) {
            ASSERT_TRUE(r.returned());
            EXPECT_EQ(r.regs.dxax(), 0u) << "base " << base;
        }
        EXPECT_EQ(read(b, kBufferSize), std::string(kBufferSize, '#')) << "base " << base;
    }
}

TEST_F(NumberToTextTest, ABufferTooSmallFaultsBeforeAnyByteChanges) {
    FarPtr small = main.bytes(11);  // one short of -2147483648 and its terminator
    writeText(memory(), small, std::string(11, '#'));
    CallOutcome r = call(42, {0x80000000u, small, 10});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(read(small, 11), std::string(11, '#'));
    EXPECT_TRUE(call(42, {0x7FFFFFFF, small, 10}).returned());  // 10 digits fit exactly
    EXPECT_EQ(main.readString(small), "2147483647");
}

TEST_F(NumberToTextTest, DivideTruncatesTowardZeroAndFaultsWhereTheProcessorDoes) {
    struct Case {
        std::int16_t numerator, divisor, quotient, remainder;
    };
    // The remainder takes the sign of the numerator: -7 / 2 is -3 remainder -1, since -3 * 2 - 1 =
    // -7.
    const Case cases[] = {{-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {7, 2, 3, 1},
                          {-32768, 1, -32768, 0}, {-32768, 2, -16384, 0}, {32767, -1, -32767, 0}, {0, 5, 0, 0}};
    for (const auto& c : cases) {
        const std::uint32_t r = result(15, {c.numerator, c.divisor});
        EXPECT_EQ(static_cast<std::int16_t>(r), c.quotient) << c.numerator << "/" << c.divisor;
        EXPECT_EQ(static_cast<std::int16_t>(r >> 16), c.remainder) << c.numerator << "/" << c.divisor;
    }
    EXPECT_EQ(call(15, {std::int16_t{5}, std::int16_t{0}}).status, CallOutcome::Status::DivideError);
    // The quotient would be 32768, one more than a signed 16-bit word holds, so this faults just
    // as a zero divisor does.
    EXPECT_EQ(call(15, {std::int16_t{-32768}, std::int16_t{-1}}).status, CallOutcome::Status::DivideError);
}

TEST_F(NumberToTextTest, TheProcessRunnerReportsADivideFault) {
    auto trap = main.thread->run([&] {
        CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
        NlDivide(call, 1, 0);
    });
    ASSERT_TRUE(trap.has_value());
    EXPECT_TRUE(trap->isDivideFault());
    EXPECT_EQ(trap->describe(), "divide error");
}

TEST_F(NumberToTextTest, AbsoluteValueAndRotations) {
    struct Case {
        std::uint16_t ordinal;
        std::uint32_t value, count, expected;
    };
    // The count is taken modulo the width: 161 by 0xFFFF rotates left by 31, the same as right by
    // 1, and 165 by 20 rotates left by 4. For 38, 0x80000000 has no positive counterpart in 32
    // bits and comes back unchanged.
    const Case cases[] = {
        {38, 5, 0, 5}, {38, static_cast<std::uint32_t>(-5), 0, 5}, {38, 0x80000000u, 0, 0x80000000u},
        {38, 0x80000001u, 0, 0x7FFFFFFF}, {38, 0, 0, 0},
        {161, 0x80000001u, 1, 3}, {161, 0x80000001u, 33, 3}, {161, 0x12345678, 0, 0x12345678},
        {161, 0x12345678, 4, 0x23456781}, {161, 0x12345678, 0xFFFF, 0x091A2B3C},
        {162, 3, 1, 0x80000001u}, {162, 0x12345678, 36, 0x81234567}, {162, 0x12345678, 32, 0x12345678},
        {165, 0x8001, 1, 3}, {165, 0x1234, 20, 0x2341}, {165, 0x1234, 16, 0x1234},
        {166, 1, 1, 0x8000}, {166, 0x1234, 4, 0x4123}, {166, 0x1234, 0xFFFF, 0x2468},
    };
    for (const auto& c : cases) {
        // The 16-bit rotations answer in AX alone, so DX is masked off before comparing.
        const std::uint32_t r = c.ordinal == 38 ? result(38, {c.value})
                              : c.ordinal >= 165 ? result(c.ordinal, {static_cast<std::uint16_t>(c.value),
                                                                      static_cast<std::uint16_t>(c.count)}) & 0xFFFF
                                                 : result(c.ordinal, {c.value, static_cast<std::uint16_t>(c.count)});
        EXPECT_EQ(r, c.expected) << "ordinal " << c.ordinal << " of " << std::hex << c.value << " by " << std::dec << c.count;
    }
}

}  // namespace
}  // namespace qrx
