// qrxnl call shows what a huge argument holds after the call across its
// segments: to the end of the block, or --bytes of it, in text, hex and
// JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

using nlohmann::json;

// NlFillBlock fills 10 bytes from 6 before the end of the block's first
// segment: 4 of them lie in the second.
constexpr const char* kFillAcross = "NlFillBlock huge:70000@65530 w:65 w:10";

TEST(QrxnlCallHugeTest, AHugeArgumentIsShownAcrossItsSegments) {
    test::TempDir dir;
    const struct {
        const char* options;
        const char* shown;  // after "argument 1 at SEL:FFFA: "
    } cases[] = {
        {"", "\"AAAAAAAAAA\""},  // the zero byte that ends it lies in the second segment too
        {"--hex --bytes 12", "hex 414141414141414141410000"},
        {"--bytes 7", "\"AAAAAAA\" (no zero byte)"},
        {"--hex --bytes 3", "hex 414141"},
    };
    for (const auto& c : cases) {
        const test::ToolRun r = test::runQrxnl(dir.path(), std::string("call ") + c.options + " " + kFillAcross);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::regex line("\n  argument 1 at [0-9A-F]{4}:FFFA: (.*)\n$");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, line)) << c.options << "\n" << r.out;
        EXPECT_EQ(m[1].str(), c.shown) << c.options;
    }
}

// Without --bytes, every byte from the pointer to the block's end, and
// none past it, whatever --bytes asks.
TEST(QrxnlCallHugeTest, TheJsonHoldsTheBytesToTheEndOfTheBlock) {
    test::TempDir dir;
    constexpr std::size_t kToTheEnd = 70000 - 65530;
    for (const char* options : {"", "--bytes 100000"}) {
        const test::ToolRun r = test::runQrxnl(dir.path(), std::string("call --json --hex ") + options + " " + kFillAcross);
        ASSERT_EQ(r.status, 0) << r.err;
        const json o = json::parse(r.out, nullptr, false);
        ASSERT_TRUE(o.is_object()) << r.out;
        const std::string hex = o["arguments"][0].value("hex", "");
        ASSERT_EQ(hex.size(), 2 * kToTheEnd) << options;
        EXPECT_EQ(hex.substr(0, 24), "414141414141414141410000");
        EXPECT_EQ(hex.find_first_not_of('0', 20), std::string::npos);
    }
    const test::ToolRun r = test::runQrxnl(dir.path(), std::string("call --json ") + kFillAcross);
    EXPECT_EQ(json::parse(r.out, nullptr, false)["arguments"][0].value("text", "?"), "AAAAAAAAAA") << r.out;
}

// --bytes serves a data item too, which shows 16 bytes without it.
TEST(QrxnlCallHugeTest, ADataItemShowsSixteenBytesOrBytesN) {
    test::TempDir dir;
    const test::ToolRun all = test::runQrxnl(dir.path(), "call --json 156");
    const test::ToolRun three = test::runQrxnl(dir.path(), "call --json --bytes 3 156");
    const std::string hex = json::parse(all.out, nullptr, false).value("hex", "");
    EXPECT_EQ(hex.size(), 32u) << all.out;
    EXPECT_EQ(json::parse(three.out, nullptr, false).value("hex", ""), hex.substr(0, 6)) << three.out;
}

}  // namespace
}  // namespace qrx
