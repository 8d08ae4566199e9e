// The routines' defining cases, called by ordinal.
#include <gtest/gtest.h>

#include "tests/runtime/string_fixture.h"

namespace qrx {
namespace {

using namespace std::string_literals;

// Pins down the string and block routines by calling them by ordinal on small segments and
// comparing the result and the bytes left behind. Inputs go in through main.text, or through
// segmentWith where the bytes around the string matter; results come back through callWord or
// callPointer, or as a raw outcome. Marker bytes such as # stand beyond the expected write, so an
// overrun shows. Most tests run a table of cases, and those that write build a new segment for
// each case.
class StringEdgeCases : public test::StringRoutineTest {};

TEST_F(StringEdgeCases, ComparisonsGiveMinusOneZeroOneByUnsignedBytesFoldingOnlyAToZ) {
    // The cases fix the direction of folding. For _ against A, folding to lower case compares 0x5F
    // with 0x61 and gives -1; folding to upper case would compare it with 0x41 and give 1. Bytes
    // 0xC4 and 0xE4 stay different because only A to Z fold, and 0xE9 sorts above z because bytes
    // are unsigned.
    struct Case {
        std::uint16_t ordinal;
        std::string a, b;
        std::int16_t expected;
    } cases[] = {
        {64, "\xE9", "z", 1},   {64, "abc", "abd", -1},  {64, "", "", 0},       {64, "a", "", 1},
        {64, "", "a", -1},      {64, "Zebra", "apple", -1}, {64, "abc", "abc", 0},
        // ordinals 65 and 69 are one routine
        {65, "HELLO", "hello", 0}, {69, "HELLO", "hello", 0}, {65, "a_b", "A[b", 1}, {69, "a_b", "A[b", 1},
        {65, "ABC", "abd", -1},    {69, "ABC", "abd", -1},    {65, "_", "A", -1},    {65, "`", "a", -1},
        {65, "\xC4", "\xE4", -1},  {65, "abc", "ABCD", -1},   {65, "[", "z", -1},    {65, "{", "Z", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callWord(c.ordinal, {main.text(c.a), main.text(c.b)}), c.expected)
            << "ordinal " << c.ordinal << " " << test::hex(c.a) << "vs " << test::hex(c.b);
}

TEST_F(StringEdgeCases, CountedComparisonsStopAfterNOrATerminator) {
    struct Case {
        std::uint16_t ordinal;
        std::string a, b;
        // The count is an upper bound. Equal strings of two characters with n 100 give 0 at their
        // terminators, while ab against abc with n 3 compares the terminator with c and gives -1.
        // With n 0 even x and y are equal.
        std::uint16_t n;
        std::int16_t expected;
    } cases[] = {
        {73, "abcX", "abcY", 3, 0},  {73, "abcX", "abcY", 4, -1}, {73, "abc", "abd", 0, 0},
        {73, "ab", "ab", 100, 0},    {73, "ab", "abc", 3, -1},    {73, "\x80", "\x7F", 1, 1},
        {75, "ABCx", "abcy", 3, 0},  {75, "ABCx", "abcy", 4, -1}, {75, "Hello", "hELLO", 9, 0},
        {75, "a_", "A[", 2, 1},      {75, "x", "y", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callWord(c.ordinal, {main.text(c.a), main.text(c.b), c.n}), c.expected)
            << "ordinal " << c.ordinal << " " << c.a << " vs " << c.b << " n " << c.n;
}

TEST_F(StringEdgeCases, CopyStringNPadsAShortSourceWithZerosAndLeavesALongOneUnterminated) {
    // Exactly n bytes are written. For ab with n 5 that is two characters and three zeros, leaving
    // three markers; for abcde with n 5 no room is left for a terminator.
    struct Case {
        std::string src;
        std::uint16_t n;
        std::string expected;  // the 8 destination bytes after the call
    } cases[] = {
        {"ab", 5, "ab\0\0\0###"s},
        {"abcdefg", 5, "abcde###"},
        {"abcde", 5, "abcde###"},
        {"", 3, "\0\0\0#####"s},
        {"abc", 0, "########"},
    };
    for (const Case& c : cases) {
        FarPtr dest = segmentWith("########");
        EXPECT_EQ(callPointer(74, {dest, main.text(c.src), c.n}), dest);
        EXPECT_EQ(bytesAt(dest, 8), c.expected) << c.src << " n " << c.n;
    }
}

TEST_F(StringEdgeCases, AppendsAddTheSourceAndOneTerminator) {
    // Ordinal 72 takes at most n characters and then adds a terminator, unlike the counted copy,
    // ordinal 74. From defgh with n 2 it adds de and a zero. With n 9 it stops at the end of de
    // and does not pad, so the markers after the terminator survive.
    struct Case {
        std::uint16_t ordinal;
        std::string src;
        std::uint16_t n;  // for ordinal 72
        std::string expected;
    } cases[] = {
        {62, "def", 0, "abcdef\0###"s}, {62, "", 0, "abc\0######"s},
        {72, "defgh", 2, "abcde\0####"s}, {72, "de", 9, "abcde\0####"s},
        {72, "def", 0, "abc\0######"s},
    };
    for (const Case& c : cases) {
        FarPtr dest = segmentWith("abc\0######"s);
        // Ordinal 62 takes no count, so the n in its cases is not passed.
        FarPtr r = c.ordinal == 62 ? callPointer(62, {dest, main.text(c.src)})
                                   : callPointer(72, {dest, main.text(c.src), c.n});
        EXPECT_EQ(r, dest);
        EXPECT_EQ(bytesAt(dest, 10), c.expected) << "ordinal " << c.ordinal << " " << c.src;
    }
}

TEST_F(StringEdgeCases, SearchesFindTheTerminatorForZeroAndUseTheLowByteOfC) {
    FarPtr s = main.text("abcabc");
    // Ordinal 63 finds the first match and 78 the last: b in abcabc is at 1 and at 4. The search
    // covers the terminator, at offset 6, and since only the low byte counts, 0x100 finds it as 0
    // does.
    struct Case {
        std::uint16_t ordinal;
        std::uint16_t c;
        int expected;  // offset in s, -1 for null
    } cases[] = {
        {63, 0, 6}, {78, 0, 6}, {63, 'b', 1}, {78, 'b', 4}, {63, 'x', -1}, {78, 'x', -1},
        {63, 0x100 + 'c', 2}, {78, 0x100 + 'a', 3}, {63, 0x100, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(callPointer(c.ordinal, {s, c.c}), c.expected < 0 ? FarPtr{} : s + c.expected)
            << "ordinal " << c.ordinal << " c " << c.c;
}

TEST_F(StringEdgeCases, SubstringAndSetRoutines) {
    FarPtr hay = main.text("abcabd");
    // An empty needle matches at the start of the haystack.
    EXPECT_EQ(callPointer(82, {hay, main.text("")}), hay);
    EXPECT_EQ(callPointer(82, {hay, main.text("abcabdx")}), FarPtr{});
    // The walk must recover from a partial match: ab fits at offset 0 but the next byte is c, and
    // the full match is at 3.
    EXPECT_EQ(callPointer(82, {hay, main.text("abd")}), hay + 3);
    EXPECT_EQ(callPointer(82, {hay, main.text("bd")}), hay + 4);
    EXPECT_EQ(callPointer(82, {main.text(""), main.text("a")}), FarPtr{});

    FarPtr abc = main.text("abc");
    // Ordinal 67 counts the leading characters outside the set and 81 those inside it. An empty
    // set therefore gives the whole length for 67 and 0 for 81.
    EXPECT_EQ(callWord(67, {abc, main.text("")}), 3);
    EXPECT_EQ(callWord(81, {abc, main.text("")}), 0);
    EXPECT_EQ(callWord(67, {abc, main.text("xc")}), 2);
    EXPECT_EQ(callWord(81, {abc, main.text("ba")}), 2);
    EXPECT_EQ(callWord(81, {abc, main.text("cba")}), 3);
    // Ordinal 77 stops where 67 does but returns a pointer, or null when no character of the set
    // occurs.
    EXPECT_EQ(callPointer(77, {abc, main.text("xc")}), abc + 2);
    EXPECT_EQ(callPointer(77, {abc, main.text("xyz")}), FarPtr{});
    // Every byte value from 0x80 up is a member like any other.
    FarPtr high = main.text("\xFF\x80" "a");
    // The order of the set does not matter; the count stops at a, the first byte outside it.
    EXPECT_EQ(callWord(81, {high, main.text("\x80\xFF")}), 2);
    EXPECT_EQ(callPointer(77, {high, main.text("\x80")}), high + 1);
}

TEST_F(StringEdgeCases, InPlaceRoutinesChangeOnlyTheStringsCharacters) {
    // Bytes after the terminator are part of each expectation, so a routine that ran on would be
    // caught. The lower-case row puts [ and @, the neighbours of the A to Z range, beside a high
    // byte that must not change. Reversal is tried with even, odd and zero length, and a counted
    // fill of 9 still ends at the terminator after 4.
    struct Case {
        std::uint16_t ordinal;
        std::initializer_list<std::uint16_t> extra;
        std::string before, after;  // 8 bytes of the segment
    } cases[] = {
        {71, {}, "AbZ[@\x8E" "\0Q"s, "abz[@\x8E" "\0Q"s},
        {79, {}, "abcd\0XYZ"s, "dcba\0XYZ"s},
        {79, {}, "abcde\0YZ"s, "edcba\0YZ"s},
        {79, {}, "\0bcdefgh"s, "\0bcdefgh"s},
        {80, {'*'}, "abc\0defg"s, "***\0defg"s},
        {80, {0x100 + '-'}, "ab\0cdefg"s, "--\0cdefg"s},
        {76, {'*', 2}, "abcd\0efg"s, "**cd\0efg"s},
        {76, {'*', 9}, "abcd\0efg"s, "****\0efg"s},
        {76, {'*', 0}, "abcd\0efg"s, "abcd\0efg"s},
    };
    for (const Case& c : cases) {
        FarPtr s = segmentWith(c.before);
        // The argument list of a call has a fixed length in the source, so each number of extra
        // arguments needs its own call.
        CallOutcome r = c.extra.size() == 0   ? call(c.ordinal, {s})
                        : c.extra.size() == 1 ? call(c.ordinal, {s, *c.extra.begin()})
                                              : call(c.ordinal, {s, c.extra.begin()[0], c.extra.begin()[1]});
        ASSERT_TRUE(r.returned()) << r.faultText();
        // The routine returns its string argument in DX:AX, selector in DX and offset in AX.
        EXPECT_EQ(FarPtr::make(r.regs.dx, r.regs.ax), s);
        EXPECT_EQ(bytesAt(s, 8), c.after) << "ordinal " << c.ordinal << " " << test::hex(c.before);
    }
}

TEST_F(StringEdgeCases, BlockCopiesMovesAndSearches) {
    // NlMoveBlock with dest = src + 1 shifts the bytes without smearing.
    FarPtr m = segmentWith("0123456789AB");
    EXPECT_EQ(callPointer(48, {m + 1, m, 10}), m + 1);
    EXPECT_EQ(bytesAt(m, 12), "00123456789B");
    // ... and down by one.
    EXPECT_EQ(callPointer(48, {m, m + 1, 10}), m);
    EXPECT_EQ(bytesAt(m, 12), "01234567899B");

    // NlCopyBlock copies forward: a destination inside the source repeats
    // the first dest - src bytes.
    FarPtr f = segmentWith("abcdefghij");
    // The distance is 3, so from the fourth byte on the copy reads bytes it has just written, and
    // abc repeats.
    EXPECT_EQ(callPointer(47, {f + 3, f, 7}), f + 3);
    EXPECT_EQ(bytesAt(f, 10), "abcabcabca");
    FarPtr g = segmentWith("abcdefghij");
    // With the destination below the source, a forward copy reads each byte before overwriting it,
    // so the overlap does no harm.
    EXPECT_EQ(callPointer(47, {g, g + 2, 8}), g);
    EXPECT_EQ(bytesAt(g, 10), "cdefghijij");

    // NlCopyUntilByte with c at the third byte copies 3 bytes.
    FarPtr src = segmentWith("abcdef");
    FarPtr dest = segmentWith("######");
    // The result points just past the copied stop byte.
    EXPECT_EQ(callPointer(44, {dest, src, 'c', 6}), dest + 3);
    EXPECT_EQ(bytesAt(dest, 6), "abc###");
    // Null means the stop byte was not met, yet all five bytes were still copied.
    EXPECT_EQ(callPointer(44, {dest, src, 'x', 5}), FarPtr{});
    EXPECT_EQ(bytesAt(dest, 6), "abcde#");
    EXPECT_EQ(callPointer(44, {dest, segmentWith("zzzzzz"), 'z', 0}), FarPtr{});
    EXPECT_EQ(bytesAt(dest, 6), "abcde#");

    FarPtr block = segmentWith("ab\0cdc"s);
    // Zero is an ordinary byte to this search: c is found at 3, beyond the zero at 2. With a count
    // of 3 the same c is out of reach.
    EXPECT_EQ(callPointer(45, {block, 'c', 6}), block + 3);
    EXPECT_EQ(callPointer(45, {block, 0, 6}), block + 2);
    EXPECT_EQ(callPointer(45, {block, 0x100 + 'c', 3}), FarPtr{});
    EXPECT_EQ(callPointer(45, {block, 'a', 0}), FarPtr{});

    EXPECT_EQ(callWord(46, {main.text("ab\x80"), main.text("ab\x7F"), 3}), 1);
    EXPECT_EQ(callWord(46, {main.text("ab\x80"), main.text("ab\x7F"), 2}), 0);
    // The block compare does not stop at the equal zeros; b against c in the third byte decides.
    EXPECT_EQ(callWord(46, {main.text("a\0b"s), main.text("a\0c"s), 3}), -1);

    FarPtr fill = segmentWith("########");
    EXPECT_EQ(callPointer(49, {fill + 2, 0x1FF, 3}), fill + 2);
    EXPECT_EQ(bytesAt(fill, 8), "##\xFF\xFF\xFF###");
}

TEST_F(StringEdgeCases, SwapBytePairsCopiesWholePairsOnly) {
    // The count is signed. With 5, two pairs are copied and the odd byte is dropped; 1, 0 and -4
    // copy nothing.
    struct Case {
        std::int16_t n;
        std::string expected;
    } cases[] = {{5, "badc#####"}, {6, "badcfe###"}, {1, "#########"}, {0, "#########"}, {-4, "#########"}};
    for (const Case& c : cases) {
        FarPtr dest = segmentWith("#########");
        CallOutcome r = call(85, {segmentWith("abcdefghi"), dest, c.n});
        ASSERT_TRUE(r.returned()) << r.faultText();
        EXPECT_EQ(bytesAt(dest, 9), c.expected) << "n " << c.n;
    }
    // In place, each pair is exchanged.
    FarPtr s = segmentWith("abcdef");
    ASSERT_TRUE(call(85, {s, s, 6}).returned());
    EXPECT_EQ(bytesAt(s, 6), "badcfe");
}

TEST_F(StringEdgeCases, CopyBetweenSegmentsWrapsEachOffsetInItsOwnSegment) {
    FarPtr src = main.bytes(0x10000);
    FarPtr dest = main.bytes(0x10000);
    for (std::uint16_t i = 0; i < 8; ++i) {
        // The cast wraps the sum to 16 bits, so a to d land at 0xFFFC to 0xFFFF and e to h at 0 to
        // 3.
        writeByte(memory(), src + static_cast<std::uint16_t>(0xFFFC + i), static_cast<std::uint8_t>('a' + i));
    }
    CallOutcome r = call(51, {src.selector(), 0xFFFC, dest.selector(), 0xFFFE, 8});
    ASSERT_TRUE(r.returned()) << r.faultText();
    EXPECT_EQ(bytesAt(dest + 0xFFFE, 2), "ab");
    // Two bytes fit before the destination wraps, and the other six land at its start. The zero in
    // the seventh place shows that the copy stopped after eight.
    EXPECT_EQ(bytesAt(dest, 7), "cdefgh\0"s);
    // The source's own start was read after its offset wrapped.
    EXPECT_EQ(bytesAt(src, 4), "efgh");
}

TEST_F(StringEdgeCases, CopyBetweenSegmentsWithinOneSegmentCopiesForward) {
    FarPtr s = segmentWith("abcdefgh");
    // Copying up by 2 in one segment reads back what was just written, so ab repeats.
    ASSERT_TRUE(call(51, {s.selector(), 0, s.selector(), 2, 6}).returned());
    EXPECT_EQ(bytesAt(s, 8), "abababab");
}

}  // namespace
}  // namespace qrx
