#include <gtest/gtest.h>

#include "tests/emu/program_fixture.h"

namespace qrx::test {
namespace {

using ProgramTest = ProgramFixture;

TEST_F(ProgramTest, WritesThroughZephosAndExitsWithItsResultCode) {
    emu::ProgramEnd end = run("EXIT_CODE.EXE");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 7);
    EXPECT_EQ(out, "hello from 16-bit code\n");
}

}  // namespace
}  // namespace qrx::test
