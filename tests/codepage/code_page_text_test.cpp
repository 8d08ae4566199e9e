// Code page text to and from UTF-8, against the characters the code pages'
// published tables give.
#include "codepage/code_page_text.h"

#include <gtest/gtest.h>

namespace qrx::codepage {
namespace {

TEST(CodePageTextTest, EachPageMapsItsBytesToTheirCharacters) {
    struct Case {
        std::uint16_t page;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {437, "\x80\x81\x82\xE1\xFE", "\u00C7\u00FC\u00E9\u00DF\u25A0"},
        {437, "A\r\n\t", "A\r\n\t"},
        {850, "\x80\x9B\xD5", "\u00C7\u00F8\u0131"},
        {932, "\x82\xA0\x93\xFA\x96\x7B", "\u3042\u65E5\u672C"},
        {932, "\xB1", "\uFF71"},  // a single-byte katakana
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf8(c.bytes, c.page), c.utf8) << c.page;
        EXPECT_EQ(fromUtf8(c.utf8, c.page), c.bytes) << c.page;
    }
}

TEST(CodePageTextTest, WhatAPageCannotHoldIsNamedWithItsPlace) {
    Unconvertible failed;
    EXPECT_FALSE(fromUtf8("ab\u20ACc", 437, &failed));  // the euro sign is not in 437
    EXPECT_EQ(failed.offset, 2u);
    EXPECT_EQ(failed.what, "\u20AC");
    EXPECT_FALSE(fromUtf8("x\xFFy", 850, &failed));  // not UTF-8
    EXPECT_EQ(failed.offset, 1u);
    EXPECT_EQ(failed.what, "0xFF");
    EXPECT_FALSE(toUtf8("ab\x81", 932, &failed));  // a lead byte with nothing after it
    EXPECT_EQ(failed.offset, 2u);
    EXPECT_EQ(failed.what, "0x81");
    EXPECT_FALSE(toUtf8("a", 1252));
    EXPECT_FALSE(isKnown(1252));
    EXPECT_TRUE(isKnown(932));
}

// The character a page lacks is named whole, whatever its UTF-8 length:
// the first and last of each length, not only the one byte it starts with.
TEST(CodePageTextTest, ACharacterThePageLacksIsNamedWholeAtEveryLength) {
    struct Case {
        std::uint16_t codePage;
        const char* character;
    };
    const Case cases[] = {
        {437, "\u0100"}, {437, "\u07FF"}, {437, "\u0800"}, {437, "\u0FFF"}, {437, "\uFFFD"},
        {437, "\U00010000"}, {850, "\u0800"}, {932, "\u00E9"}, {932, "\U0010FFFF"},
    };
    for (const Case& c : cases) {
        Unconvertible failed;
        EXPECT_FALSE(fromUtf8(std::string("ok ") + c.character + "!", c.codePage, &failed)) << c.character;
        EXPECT_EQ(failed.offset, 3u) << c.character;
        EXPECT_EQ(failed.what, c.character) << c.codePage;
    }
}

TEST(CodePageTextTest, AReplacingConversionMarksWhatFailsAndGoesOn) {
    struct Case {
        std::uint16_t page;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {437, "A\x81", "A\u00FC"},
        {932, "a\x80" "b\x82\xA0", "a\uFFFDb\u3042"},  // 0x80 has no character
        {932, "ab\x81", "ab\uFFFD"},                  // a lead byte cut off at the end
        {932, std::string(300, '\xA0'), [] {          // more than one chunk of output
             std::string s;
             for (int i = 0; i < 300; ++i) s += "\uFFFD";
             return s;
         }()},
        {1252, "x\xE9y\x7F\x80", "x\uFFFDy\x7F\uFFFD"},  // a page it does not know: ASCII kept
    };
    for (const Case& c : cases) EXPECT_EQ(toUtf8Replacing(c.bytes, c.page), c.utf8) << c.page << " " << c.bytes;
    // A caller may choose its own replacement, as the problem log's "?".
    EXPECT_EQ(toUtf8Replacing("a\x80" "b\x81", 932, "?"), "a?b?");
    EXPECT_EQ(toUtf8Replacing("x\xE9\x7F", 1252, "?"), "x?\x7F");
}

// The lead bytes of 932 at the edges of their two ranges; the single-byte
// pages have none, and a lead byte at the end of a text stands alone.
TEST(CodePageTextTest, LeadBytesBeginTwoByteCharactersOnlyIn932) {
    const struct {
        std::uint8_t byte;
        bool lead;
    } cases[] = {{0x40, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
                 {0xDF, false}, {0xE0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isLeadByte(c.byte, 932), c.lead) << int(c.byte);
        EXPECT_FALSE(isLeadByte(c.byte, 437)) << int(c.byte);
        EXPECT_FALSE(isLeadByte(c.byte, 850)) << int(c.byte);
        const std::string pair{static_cast<char>(c.byte), '\x40'};
        EXPECT_EQ(characterLength(pair, 932), c.lead ? 2u : 1u) << int(c.byte);
        EXPECT_EQ(characterLength(pair, 850), 1u) << int(c.byte);
        EXPECT_EQ(characterLength(pair.substr(0, 1), 932), 1u) << int(c.byte);
    }
    EXPECT_EQ(characterLength("", 932), 0u);
}

TEST(CodePageTextTest, PageCharactersGoBothWaysByteByByte) {
    PageCharacters cp850(850);
    ASSERT_TRUE(cp850.ready());
    EXPECT_EQ(cp850.character(0x9B), U'\u00F8');
    EXPECT_EQ(cp850.singleByte(U'\u00D8'), 0x9D);
    EXPECT_EQ(cp850.singleByte(U'\u20AC'), std::nullopt);  // no euro sign in 850
    PageCharacters cp932(932);
    ASSERT_TRUE(cp932.ready());
    EXPECT_EQ(cp932.character(0x81), std::nullopt);           // a lead byte alone is no character
    EXPECT_EQ(cp932.singleByte(U'\u3042'), std::nullopt);    // held in two bytes
    EXPECT_EQ(cp932.singleByte(U'\uFF71'), 0xB1);
    PageCharacters unknown(1252);
    EXPECT_FALSE(unknown.ready());
    EXPECT_EQ(unknown.character('A'), std::nullopt);
}

}  // namespace
}  // namespace qrx::codepage
