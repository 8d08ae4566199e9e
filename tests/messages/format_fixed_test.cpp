/*
 * Calls the library's fixed-width number formatter by ordinal and checks what lands in the
 * caller's buffer. Each buffer is first filled with '#', so a digit too many, a terminating zero
 * or a write after a refused argument shows up as a changed byte. The far pointer that comes back
 * in DX:AX is compared as well.
 */
#include <gtest/gtest.h>

#include "messages/messages.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

class FormatFixedTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }
};

struct FixedCase {
    std::uint32_t value;
    std::int16_t base;
    std::int16_t width;
    bool isLong;
    const char* expected;  // the field as written, before the canaries
};

TEST_F(FormatFixedTest, WritesExactlyWidthDigitsFromTheRight) {
    // Width decides the length in both directions: 12345 in base 10 at width 4 loses its leading
    // digit and gives 2345, while 255 in base 16 is padded to 00FF.
    const FixedCase cases[] = {
        {255, 16, 4, false, "00FF"},        {5, 2, 3, false, "101"},
        {12345, 10, 4, false, "2345"},      {0, 10, 5, false, "00000"},
        {65535, 36, 4, false, "1EKF"},      {0xFFFFFFFFu, 36, 7, true, "1Z141Z3"},
        {0xFFFFFFFFu, 16, 10, true, "00FFFFFFFF"}, {35, 36, 1, true, "Z"},
    };
    for (const auto& c : cases) {
        FarPtr buffer = main.bytes(16);
        writeText(main.process->segments(), buffer, std::string(16, '#'));
        // Ordinal 175 takes the 32-bit values, 176 the 16-bit ones.
        const std::uint16_t ordinal = c.isLong ? 175 : 176;
        CallOutcome r = main.thread->call(main.library, ordinal, {c.value, buffer, c.base, c.width});
        ASSERT_TRUE(r.returned());
        const std::string field(c.expected);
        EXPECT_EQ(main.read(buffer, 16), field + std::string(16 - field.size(), '#'))
            << c.value << " base " << c.base << " width " << c.width;
        EXPECT_EQ(FarPtr::make(r.regs.dx, r.regs.ax), buffer);
    }
}

TEST_F(FormatFixedTest, ABadBaseReturnsNullAndWidthZeroWritesNothing) {
    // Bases 1, 37 and -16 give a null pointer; widths 0 and -3 hand back the buffer itself,
    // untouched.
    struct { std::int16_t base, width; bool null; } cases[] = {{1, 4, true}, {37, 4, true}, {-16, 4, true},
                                                              {10, 0, false}, {10, -3, false}};
    for (const auto& c : cases) {
        for (std::uint16_t ordinal : {175, 176}) {
            FarPtr buffer = main.bytes(8);
            writeText(main.process->segments(), buffer, "########");
            CallOutcome r = main.thread->call(main.library, ordinal, {7, buffer, c.base, c.width});
            ASSERT_TRUE(r.returned());
            EXPECT_EQ(FarPtr::make(r.regs.dx, r.regs.ax), c.null ? FarPtr{} : buffer)
                << "ordinal " << ordinal << " base " << c.base << " width " << c.width;
            EXPECT_EQ(main.read(buffer, 8), "########");
        }
    }
}

}  // namespace
}  // namespace qrx
