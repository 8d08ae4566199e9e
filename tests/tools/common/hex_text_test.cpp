// The tools' hex and escaped spellings: each as the commands print it, and
// an s: argument spelling that the call argument parser reads back.
#include "tools/common/hex_text.h"

#include <gtest/gtest.h>

#include "tools/qrxnl/call_args.h"

namespace qrx::tool {
namespace {

TEST(HexTextTest, NumbersAndBytesAreSpelledAsPrinted) {
    EXPECT_EQ(hexWord(0x0A0F), "0A0F");
    EXPECT_EQ(hexWord(0xFFFF), "FFFF");
    EXPECT_EQ(hexByteLiteral(0x0B), "0x0B");
    EXPECT_EQ(hexLongLiteral(0x00C0FFEE), "0x00C0FFEE");
    const std::uint8_t bytes[] = {0x00, 0x7F, 0xA5, 0xFF};
    EXPECT_EQ(hexBytes(bytes, HexCase::Lower), "007fa5ff");
    EXPECT_EQ(hexBytes(std::string_view("\x00\x7F\xA5\xFF", 4), HexCase::Upper), "007FA5FF");
    EXPECT_EQ(hexBytes(std::string_view(), HexCase::Upper), "");
}

TEST(HexTextTest, ControlsAreEscapedForATerminal) {
    struct Case {
        std::string text;
        bool eightBit;
        std::string shown;
    } cases[] = {
        {"a\tb\nc", false, "a\tb\nc"},
        {"\x1B[2J\r\x7F", false, "\\x1B[2J\\x0D\\x7F"},
        {"\x80\x9F\xA0", true, "\\x80\\x9F\xA0"},
        {"\x80\x9F\xA0", false, "\x80\x9F\xA0"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeControls(c.text, c.eightBit), c.shown) << c.shown;
}

TEST(HexTextTest, AnArgumentSpellingReadsBackAsTheSameBytes) {
    std::vector<std::uint8_t> every;
    for (unsigned b = 1; b < 256; ++b) every.push_back(static_cast<std::uint8_t>(b));
    const std::string spelled = argumentSpelling(every);
    EXPECT_EQ(spelled.find_first_not_of(" !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                                        "abcdefghijklmnopqrstuvwxyz{|}~"),
              std::string::npos);  // printable ASCII only
    std::string error;
    const auto arg = parseTypedArg("s:" + spelled, error);
    ASSERT_TRUE(arg) << error;
    EXPECT_EQ(arg->bytes, std::string(every.begin(), every.end()));
    EXPECT_EQ(argumentSpelling(std::vector<std::uint8_t>{'a', '\\', '\t', '\n', 0x01}), "a\\\\\\t\\n\\x01");
}

}  // namespace
}  // namespace qrx::tool
