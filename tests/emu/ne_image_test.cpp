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

}  // namespace
}  // namespace qrx
