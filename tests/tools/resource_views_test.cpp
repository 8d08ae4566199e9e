// The resource commands' dialog table: a style bit that neither the kind
// nor its options account for is shown, so that a reader cannot miss it.
#include "tools/qrxnl/resource_views.h"

#include <gtest/gtest.h>

#include "tools/common/hex_text.h"

namespace qrx::tool {
namespace {

TEST(ResourceViewsTest, ADialogRowNamesTheStyleBitsNothingExplains) {
    DialogTemplate t;
    t.id = 7;
    t.title = "T";
    DialogControl plain{.kind = ControlKind::PushButton, .id = 1, .text = "OK", .style = 0};
    DialogControl odd = plain;
    odd.id = 2;
    odd.style = 0x00400000;
    const std::uint32_t extra = unexplainedStyleBits(odd.kind, odd.style);
    ASSERT_NE(extra, 0u);
    ASSERT_EQ(unexplainedStyleBits(plain.kind, plain.style), 0u);
    t.controls = {plain, odd};
    const std::string table = dialogTable(t);
    const std::string note = "  (unexplained bits " + hexLongLiteral(extra) + ")\n";
    const auto at = table.find(note);
    ASSERT_NE(at, std::string::npos) << table;
    const auto row = table.rfind('\n', at) + 1;
    EXPECT_NE(table.substr(row, at - row).find(hexLongLiteral(odd.style)), std::string::npos) << table;  // control 2's row
    EXPECT_EQ(table.find(note, at + 1), std::string::npos) << table;  // and only there
}

}  // namespace
}  // namespace qrx::tool
