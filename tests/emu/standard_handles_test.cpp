// A 16-bit program's standard handles: NlRead from handle 0 and NlWrite to
// handles 1 and 2 reach the files the process was given, and a closed one
// answers as an invalid handle.
#include <gtest/gtest.h>

#include "emu/zephos_module.h"
#include "frame/far_access.h"
#include "frame/host.h"
#include "frame/host_codes.h"
#include "tests/emu/program_fixture.h"
#include "zephos/file_handles.h"
#include "zephos/process.h"
#include "zephos/thread.h"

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

// ZEPHOS acts on the calling program's machine: a native thread that binds
// it finds every service by its name, and a call from there ends as a
// processor-level routine called natively, before any effect.
TEST_F(StandardHandlesTest, TheKernelModuleCalledNativelyEndsWithNoProcessorAndWritesNothing) {
    emu::EmulatedProgram& p = start("EXIT_CODE.EXE");
    zephos::Thread& t = p.thread();
    const Memory& mem = p.process().segments();
    std::uint16_t zephos = 0;
    ASSERT_EQ(p.process().loadModule("ZEPHOS", t, zephos), code::kOk);
    const FarPtr scratch = p.process().newSegment(64);
    const FarPtr text = scratch, outCount = scratch + 16, outSelector = scratch + 20, name = scratch + 32;
    writeText(mem, text, "hello");
    writeWord(mem, outCount, 0xBEEF);
    writeWord(mem, outSelector, 0xBEEF);

    struct Service {
        const char* name;
        std::uint16_t ordinal;
        CallOutcome outcome;
    };
    const Service services[] = {
        {"ZephosWrite", emu::zephos_ordinal::kWrite, t.call(zephos, emu::zephos_ordinal::kWrite, {1, text, 5, outCount})},
        {"ZephosExit", emu::zephos_ordinal::kExit, t.call(zephos, emu::zephos_ordinal::kExit, {3})},
        {"ZephosCommandLine", emu::zephos_ordinal::kCommandLine,
         t.call(zephos, emu::zephos_ordinal::kCommandLine, {outSelector, outCount})},
    };
    for (const Service& s : services) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.outcome.status, CallOutcome::Status::NoProcessor) << s.outcome.faultText();
        writeText(mem, name, s.name);
        writeByte(mem, name + static_cast<std::uint16_t>(std::string_view(s.name).size()), 0);
        ASSERT_EQ(t.HostResolveEntry(zephos, name, scratch + 48), code::kOk);
        ASSERT_EQ(t.HostResolveEntry(zephos, FarPtr::make(0, s.ordinal), scratch + 52), code::kOk);
        EXPECT_EQ(readFar(mem, scratch + 48), readFar(mem, scratch + 52));
    }
    EXPECT_EQ(t.call(zephos, 4, {}).status, CallOutcome::Status::NoSuchEntry);
    EXPECT_EQ(readWord(mem, outCount), 0xBEEF);
    EXPECT_EQ(readWord(mem, outSelector), 0xBEEF);
    EXPECT_EQ(written(1), "");
    EXPECT_FALSE(p.process().exitCode().has_value());
}

}  // namespace
}  // namespace qrx::test
