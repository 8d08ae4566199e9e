// The assembled test programs, run on the emulated processor: what they
// print, the result codes they exit with and the traps that end them.
#include <gtest/gtest.h>

#include "tests/emu/program_fixture.h"

namespace qrx::embedded {
// Each test names a program to run(), which loads it into a new process with empty files behind
// its handles, runs it and copies what it wrote into `out` and `err`. The kernel and drive C: are
// made once per test and shared by the processes it starts, so what a test needs on the drive must
// be written before run(). Calling program->run() directly repeats the loaded program and leaves
// `out` and `err` as they were.
std::span<const std::uint8_t> embeddedProductMessages();
}

namespace qrx::test {
namespace {

using ProgramTest = ProgramFixture;

TEST_F(ProgramTest, WritesThroughZephosAndExitsWithItsResultCode) {
    emu::ProgramEnd end = run("EXIT_CODE.EXE");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 7);
    EXPECT_EQ(out, "hello from 16-bit code\n");
}

// A run ends at privilege 3 (an exit, a trap); the next run of the same
// loaded program starts afresh all the same, and ends as the first did.
TEST_F(ProgramTest, TheSameLoadedProgramRunsAgainAlike) {
    ASSERT_TRUE(run("EXIT_CODE.EXE").exited());
    for (int again = 0; again < 2; ++again) {
        const emu::ProgramEnd end = program->run();
        ASSERT_TRUE(end.exited()) << end.describe();
        EXPECT_EQ(end.resultCode, 7);
    }
    // Read from the file itself, since `out` still holds the first run's line alone. The repeats
    // went through no start(), so handle 1 kept its file and the three runs' lines follow one
    // another.
    EXPECT_EQ(written(1), "hello from 16-bit code\nhello from 16-bit code\nhello from 16-bit code\n");

    // A new process replaces the one above, and with it the files behind the handles.
    const emu::ProgramEnd first = run("FAULTS.EXE", "d");
    ASSERT_TRUE(first.trap) << first.describe();
    const emu::ProgramEnd second = program->run();
    EXPECT_EQ(second.describe(), first.describe());
}

TEST_F(ProgramTest, PrintsMessage12WithItsInsertionThroughNlGetMessage) {
    auto messages = embedded::embeddedProductMessages();
    dir.write("QRX.MSG", std::string_view(reinterpret_cast<const char*>(messages.data()), messages.size()));
    emu::ProgramEnd end = run("MESSAGE.EXE");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 0);
    EXPECT_EQ(out, "QRX0012E: The problem determination component QRXPD is not installed.\r\n");
}

TEST_F(ProgramTest, WithoutTheMessageFileExitsWithNlGetMessagesCode) {
    emu::ProgramEnd end = run("MESSAGE.EXE");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 318);
    EXPECT_EQ(out, "");
}

TEST_F(ProgramTest, SavedContextsResumeAcrossNestedNearAndFarCalls) {
    emu::ProgramEnd end = run("CONTEXT.EXE");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 0) << "wrong answers";
}

TEST_F(ProgramTest, BindsByOrdinalByNameThroughNearSlotsAndToExportedData) {
    emu::ProgramEnd end = run("FORMS.EXE");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 0) << "wrong answers";
}

TEST_F(ProgramTest, SplitsItsCommandLineWithNlBuildArgvAndPrintsNlArgcAndNlArgv) {
    emu::ProgramEnd end = run("ARGV.EXE", "  one two\tthree  ");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 0);
    // The program's name counts as the first argument, so three words make 4. The tab separates as
    // a blank does, and the blanks at either end add no empty argument.
    EXPECT_EQ(out, "argc 4\nC:\\ARGV.EXE\none\ntwo\nthree\n");
}

TEST_F(ProgramTest, StringsHugeBlocksNumbersAndLongArithmeticInFarAndNearFormsAnswerRight) {
    emu::ProgramEnd end = run("ARITH.EXE");
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 0) << out;
    EXPECT_EQ(out, "");
}

struct FaultCase {
    const char* argument;
    std::uint16_t trap;
    // Looked for anywhere in describe(). Five of the seven cases share the general protection
    // trap, so this text is what tells them apart.
    const char* description;  // a part of the report
};

TEST_F(ProgramTest, AFaultEndsTheProgramWithATrapAndNeverTheHost) {
    const FaultCase cases[] = {
        {"d", emu::trap::kDivideError, "program's own code"},
        {"o", emu::trap::kGeneralProtection, "past the end of segment"},
        {"w", emu::trap::kGeneralProtection, "data access to an execute-only code segment"},
        {"s", emu::trap::kGeneralProtection, "program's own code"},
        {"p", emu::trap::kGeneralProtection, "in QRXNL001.182 NlGetMessage: "},
        {"z", emu::trap::kGeneralProtection, "in ZEPHOS.1 ZephosWrite: "},
        {"v", emu::trap::kDivideError, "in QRXNL001.104 NlDivideLong: divide error"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.argument);
        // Every case loads a new process into the same kernel, so each one after the first also
        // shows that the kernel outlived the trap before it.
        emu::ProgramEnd end = run("FAULTS.EXE", c.argument);
        // An ASSERT leaves the whole test: after a case that exits, the remaining ones do not run.
        ASSERT_FALSE(end.exited()) << "exited with " << end.resultCode;
        EXPECT_EQ(end.trap->number, c.trap) << end.describe();
        EXPECT_NE(end.describe().find(c.description), std::string::npos) << end.describe();
    }
    // The same kernel, seven traps later, still runs a program to an ordinary exit.
    emu::ProgramEnd ended = run("FAULTS.EXE", "e");
    EXPECT_TRUE(ended.exited()) << "NlExitProcess ends the program without a trap: " << ended.describe();
    EXPECT_EQ(ended.resultCode, 5);
    emu::ProgramEnd clean = run("FAULTS.EXE");
    EXPECT_TRUE(clean.exited()) << clean.describe();
    EXPECT_EQ(clean.resultCode, 0);
}

}  // namespace
}  // namespace qrx::test
