// A 16-bit program's standard handles: NlRead from handle 0 and NlWrite to
// handles 1 and 2 reach the files the process was given, and a closed one
// answers as an invalid handle.
#include <gtest/gtest.h>

#include "frame/host.h"
#include "frame/host_codes.h"
#include "tests/emu/program_fixture.h"
#include "zephos/file_handles.h"
#include "zephos/process.h"

namespace qrx::test {
namespace {

using StandardHandlesTest = ProgramFixture;

struct EchoCase {
    const char* name;
    std::string input;
    std::array<bool, 3> closed;
    std::uint16_t resultCode;  // a bit per failed step: 1 read, 2 write to 1, 4 write to 2
    std::string out, err;
};

TEST_F(StandardHandlesTest, AProgramEchoesALineFromHandle0ToHandles1And2) {
    const EchoCase cases[] = {
        {"a line", "hello, 16 bits\nnot this one\n", {}, 0, "hello, 16 bits\n", "hello, 16 bits\n"},
        {"the input ends", "no newline", {}, 0, "no newline", "no newline"},
        {"empty input", "", {}, 0, "", ""},
        {"input closed", "unread\n", {true, false, false}, 1, "", ""},
        {"output closed", "x\n", {false, true, false}, 2, "", "x\n"},
        {"error closed", "y\n", {false, false, true}, 4, "y\n", ""},
    };
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.name);
        input = c.input;
        closed = c.closed;
        emu::ProgramEnd end = run("ECHO_LINE.EXE");
        ASSERT_TRUE(end.exited()) << end.describe();
        EXPECT_EQ(end.resultCode, c.resultCode);
        if (!c.closed[1]) {
            EXPECT_EQ(out, c.out);
        }
        if (!c.closed[2]) {
            EXPECT_EQ(err, c.err);
        }
    }
}

// ZephosWrite(1, ...) is the kernel's write on handle 1 as the process's
// table holds it: a file duplicated onto 1 takes the line, not the stream
// the process started with.
TEST_F(StandardHandlesTest, TheKernelModulesWriteGoesThroughTheHandleTable) {
    emu::EmulatedProgram& p = start("EXIT_CODE.EXE");
    zephos::OpenRequest request{.flags = 0x12, .mode = open_mode::kReadWrite | open_mode::kDenyNone};
    zephos::OpenResult opened;
    ASSERT_EQ(p.process().files().open("C:\\OUT.TXT", "C:\\", request, opened), code::kOk);
    std::uint16_t target = 1;
    ASSERT_EQ(p.process().files().duplicate(opened.handle, target), code::kOk);
    emu::ProgramEnd end = p.run();
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 7);
    std::ifstream file(dir.path() / "OUT.TXT", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "hello from 16-bit code\n");
    EXPECT_EQ(written(1), "");
}

}  // namespace
}  // namespace qrx::test
