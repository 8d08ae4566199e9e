// The class table, the class tests and the case conversions, through their
// ordinals, against the entries typed from the table's definition and
// against glibc's <ctype.h> in the C locale.
#include <gtest/gtest.h>

#include <ctype.h>
#include <locale.h>

#include <array>

#include "frame/far_access.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

// The table's entries by character range, as its definition lists them;
// every value not listed (-1 and 0x80-0xFF among them) is 0.
std::array<std::uint8_t, 257> expectedTable() {
    // The ranges are inclusive. An entry combines the bits of all the classes a character belongs
    // to: 0x28 for 0x09 to 0x0D is space (0x08) with control (0x20), and 0x81 for A to F is upper
    // case (0x01) with hexadecimal digit (0x80).
    struct Range { int first, last; std::uint8_t entry; };
    const Range ranges[] = {
        {0x00, 0x08, 0x20}, {0x0E, 0x1F, 0x20}, {0x7F, 0x7F, 0x20}, {0x09, 0x0D, 0x28},
        {0x20, 0x20, 0x48}, {0x21, 0x2F, 0x10}, {0x3A, 0x40, 0x10}, {0x5B, 0x60, 0x10},
        {0x7B, 0x7E, 0x10}, {0x30, 0x39, 0x84}, {0x41, 0x46, 0x81}, {0x47, 0x5A, 0x01},
        {0x61, 0x66, 0x82}, {0x67, 0x7A, 0x02},
    };
    // The braces set all entries to zero, which is what the values outside the ranges need.
    std::array<std::uint8_t, 257> table{};
    // The table starts with the entry for -1, so the entry for c is at index c + 1 and 257 entries
    // cover -1 to 255.
    for (const Range& r : ranges)
        for (int c = r.first; c <= r.last; ++c) table[c + 1] = r.entry;
    return table;
}

// One exported class test, with the bits it selects from a table entry and the glibc function that
// must agree with it.
struct ClassTest {
    const char* name;
    std::uint16_t ordinal;
    std::uint8_t mask;
    int (*glibc)(int, locale_t);
};
// The wider classes are unions of the narrower ones: alpha is upper and lower (0x03), alnum adds
// digit (0x07), graph adds punctuation (0x17), and print adds the 0x40 bit that only the blank
// carries (0x57).
const ClassTest kClassTests[] = {
    {"NlIsUpper", 35, 0x01, isupper_l},  {"NlIsLower", 31, 0x02, islower_l},
    {"NlIsAlpha", 26, 0x03, isalpha_l},  {"NlIsDigit", 29, 0x04, isdigit_l},
    {"NlIsAlnum", 25, 0x07, isalnum_l},  {"NlIsSpace", 34, 0x08, isspace_l},
    {"NlIsPunct", 33, 0x10, ispunct_l},  {"NlIsGraph", 30, 0x17, isgraph_l},
    {"NlIsControl", 27, 0x20, iscntrl_l}, {"NlIsPrint", 32, 0x57, isprint_l},
    {"NlIsHexDigit", 36, 0x80, isxdigit_l},
};
constexpr std::uint16_t kToLower = 87, kToUpper = 88;

class CharClassTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        boot();
        // A locale object of its own keeps the comparison independent of whatever locale the test
        // process runs in.
        cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        ASSERT_NE(cLocale, static_cast<locale_t>(nullptr));
    }
    void TearDown() override { freelocale(cLocale); }

    // The argument travels as a 16-bit word, so -1 is passed as 0xFFFF, and the result is read
    // from AX.
    std::uint16_t call(std::uint16_t ordinal, int c) {
        CallOutcome r = main.thread->call(main.library, ordinal, {static_cast<std::uint16_t>(c)});
        EXPECT_TRUE(r.returned()) << ordinal << " of " << c;
        return r.regs.ax;
    }
    // The ordinal is passed as a far pointer with selector 0 and the ordinal as its offset. The
    // service writes the address it finds into the four-byte cell.
    FarPtr resolve(std::uint16_t ordinal) {
        FarPtr out = main.bytes(4);
        EXPECT_EQ(main.thread->HostResolveEntry(main.library, FarPtr::make(0, ordinal), out), 0);
        return readFar(main.process->segments(), out);
    }

    locale_t cLocale{};
};

TEST_F(CharClassTest, TheExportedTableHoldsTheEntriesOfItsDefinitionUnderBothOrdinals) {
    const FarPtr table = resolve(156);
    // The two ordinals must give the same address, not merely two tables with equal contents.
    EXPECT_EQ(resolve(157), table);
    // The table must lie in the data segment of this process's library instance.
    EXPECT_EQ(table.selector(), main.instance->dataSegment());
    const auto expected = expectedTable();
    auto bytes = readSpan(main.process->segments(), table, 257);
    // Index 0 belongs to -1, hence the i - 1 in the message.
    for (int i = 0; i < 257; ++i) EXPECT_EQ(bytes[i], expected[i]) << "entry of " << i - 1;
}

TEST_F(CharClassTest, EachTestReturnsTheMaskedEntryAndAgreesWithTheCLocale) {
    const auto table = expectedTable();
    for (const ClassTest& t : kClassTests) {
        // The range in which the C functions are defined: EOF, which glibc has as -1, and the
        // unsigned char values.
        for (int c = -1; c <= 255; ++c) {
            const std::uint16_t got = call(t.ordinal, c);
            // The result must be the selected bits themselves and not just some nonzero value. For
            // '7' alnum gives 0x84 & 0x07 = 0x04.
            EXPECT_EQ(got, table[c + 1] & t.mask) << t.name << " of " << c;
            // glibc promises only zero or nonzero, so the comparison with it is one of truth
            // values.
            EXPECT_EQ(got != 0, t.glibc(c, cLocale) != 0) << t.name << " of " << c;
        }
    }
}

TEST_F(CharClassTest, CaseConversionAgreesWithTheCLocale) {
    for (int c = -1; c <= 255; ++c) {
        // The cast puts glibc's int into the 16 bits that AX holds, so -1 compares as 0xFFFF.
        EXPECT_EQ(call(kToLower, c), static_cast<std::uint16_t>(tolower_l(c, cLocale))) << c;
        EXPECT_EQ(call(kToUpper, c), static_cast<std::uint16_t>(toupper_l(c, cLocale))) << c;
    }
}

TEST_F(CharClassTest, TheListedCasesGiveTheMaskedBitsThemselves) {
    struct Case { std::uint16_t ordinal; int c; std::uint16_t result; };
    // The blank shows print and graph apart: 0x48 & 0x57 is 0x40, but 0x48 & 0x17 is 0. The
    // characters '@', '[', '`' and '{' stand just outside the letter ranges and catch a conversion
    // that reaches one too far.
    const Case cases[] = {
        {32, ' ', 0x40}, {30, ' ', 0},     {34, 0x0B, 0x08}, {27, 0x09, 0x20},
        {36, 'f', 0x80}, {26, 'f', 0x02},  {35, 'A', 0x01},  {25, '7', 0x04},
        {32, 'a', 0x02}, {30, '~', 0x10},  {36, '9', 0x80},  {26, 'Z', 0x01},
        {88, 0xE9, 0xE9}, {87, '[', '['},  {87, 'A', 'a'},   {88, 'z', 'Z'},
        {87, '@', '@'},  {88, '`', '`'},   {88, '{', '{'},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.ordinal, c.c), c.result) << c.ordinal << " of " << c.c;
    for (const ClassTest& t : kClassTests) {
        EXPECT_EQ(call(t.ordinal, -1), 0) << t.name;
        EXPECT_EQ(call(t.ordinal, 0xE9), 0) << t.name;
    }
}

TEST_F(CharClassTest, ValuesOutsideTheTableBelongToNoClassAndConvertToThemselves) {
    // Values whose low byte is a letter, a digit or a space, and the ends
    // of the 16-bit range.
    const int values[] = {-32768, -2, -191 /* 0xFF41 */, 256, 0x141, 0x161, 0x130, 0x120, 0x7FFF};
    for (int v : values) {
        // glibc is not asked here, because its functions are undefined for these values. The
        // expected results are written out instead.
        for (const ClassTest& t : kClassTests) EXPECT_EQ(call(t.ordinal, v), 0) << t.name << " of " << v;
        EXPECT_EQ(call(kToLower, v), static_cast<std::uint16_t>(v)) << v;
        EXPECT_EQ(call(kToUpper, v), static_cast<std::uint16_t>(v)) << v;
    }
}

}  // namespace
}  // namespace qrx
