#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

constexpr std::uint16_t kReadableBytes = 173;

class AddressUtilitiesTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }
    std::uint32_t readable(FarPtr at) {
        CallOutcome r = main.thread->call(main.library, kReadableBytes, {at});
        EXPECT_TRUE(r.returned()) << r.faultText();
        return r.regs.dxax();
    }
};

TEST_F(AddressUtilitiesTest, ReadableBytesCountsToTheSegmentsEndAndNeverFaults) {
    FarPtr small = main.bytes(100), full = main.bytes(0x10000);
    struct Case { const char* what; FarPtr at; std::uint32_t expected; };
    const Case cases[] = {
        {"null", FarPtr{}, 0},
        {"offset 0", small, 100},
        {"the last byte", small + 99, 1},
        {"just past the end", small + 100, 0},
        {"far past the end", small + 0x8000, 0},
        {"offset 0 of a full segment", full, 0x10000},
        {"the last byte of a full segment", full + 0xFFFF, 1},
        {"a selector not in use", FarPtr::make(0x7FF7, 0), 0},
        {"execute-only code", FarPtr::make(main.instance->codeSegment(), 0), 0},
    };
    main.instance->lastHostError = 9;
    for (const Case& c : cases) EXPECT_EQ(readable(c.at), c.expected) << c.what;
    EXPECT_EQ(main.instance->lastHostError, 9);
}

}  // namespace
}  // namespace qrx
