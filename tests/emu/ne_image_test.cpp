#include "emu/ne_image.h"

#include <gtest/gtest.h>

#include "tests/emu/program_fixture.h"

namespace qrx {
namespace {

// The header words a program declares reach the image as written: an
// assembled program with its heap, stack and start words patched.
TEST(NeImageTest, HeaderWordsAreReadFromTheirOwnOffsets) {
    auto bytes = test::programBytes("MESSAGE.EXE");
    ASSERT_GT(bytes.size(), 0x40u);
    const std::size_t ne = bytes[0x3C] | (bytes[0x3D] << 8);
    auto put = [&](std::size_t at, std::uint16_t v) {
        bytes[ne + at] = static_cast<std::uint8_t>(v);
        bytes[ne + at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put(0x10, 0x1234);  // heap
    put(0x12, 0x0456);  // stack
    auto parsed = emu::parseNeImage(bytes);
    ASSERT_TRUE(std::holds_alternative<emu::NeImage>(parsed)) << std::get<std::string>(parsed);
    const auto& image = std::get<emu::NeImage>(parsed);
    EXPECT_EQ(image.heapSize, 0x1234);
    EXPECT_EQ(image.stackSize, 0x0456);
    EXPECT_EQ(image.moduleName, "MESSAGE");
}

// Each kind of site, chained and additive, gets the target's bytes in its
// own width and order; a selector above 0xFF shows its high byte.
TEST(NeImageTest, RelocationsWriteTheirTargetInTheSitesWidth) {
    using emu::ne::kAdditive;
    emu::NeSegment segment;
    segment.flags = emu::ne::kHasRelocations;
    segment.relocations = {
        {emu::ne::kLowByte, 0, 0, 1, 1},
        {emu::ne::kSelector, 0, 2, 1, 1},                 // a chain: site 2, then 6
        {emu::ne::kOffset, kAdditive, 10, 1, 1},         // adds what the site holds
        {emu::ne::kFarPointer, 0, 12, 1, 1},
    };
    std::vector<std::uint8_t> memory = {0x11, 0xEE, 0x06, 0x00, 0xEE, 0xEE, 0xFF, 0xFF,
                                        0xEE, 0xEE, 0x02, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xEE};
    const auto target = [](const emu::NeRelocation&) {
        return std::optional<emu::NeTarget>(emu::NeTarget{FarPtr::make(0x1234, 0x5678)});
    };
    ASSERT_EQ(emu::linkSegment(segment, memory, target), std::nullopt);
    const std::vector<std::uint8_t> expected = {0x78, 0xEE, 0x34, 0x12, 0xEE, 0xEE, 0x34, 0x12, 0xEE,
                                                0xEE, 0x7A, 0x56, 0x78, 0x56, 0x34, 0x12, 0xEE};
    EXPECT_EQ(memory, expected);
}

}  // namespace
}  // namespace qrx
