// The runtime's process, environment and device services: the argument
// vector, the environment, children and their status words, ending the
// process, ids, directories, the tone and the ports.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "frame/frame.h"
#include "frame/host_codes.h"
#include "library/library_module.h"
#include "runtime/process_services.h"
#include "runtime/runtime_data.h"
#include "tests/runtime/runtime_fixture.h"
#include "zephos/child_table.h"
#include "zephos/file_handles.h"
#include "zephos/ports.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

// Runs the process, environment and device routines through their ordinals and checks registers,
// caller memory and process state afterwards. A test either uses the process the base fixture has
// loaded or makes its own when the argument text or port privilege matters. Argument tests first
// call ordinal 60 to build the vector, then read it back through the exported data items, since
// the count and slots are zero until then. Child tests start a program, then collect it by
// waiting, and each successful wait uses up one child. Where a host call has to fail, the routine
// is called directly with a context whose host is told which call to refuse and with what code.
class ProcessRoutines : public RuntimeFixture {
protected:
    // A process with the library loaded and the given argument text.
    LoadedProcess withArguments(std::string arguments, bool ioPrivilege = false) {
        zephos::ProcessSpec spec;
        spec.programName = "C:\\TOOLS\\PROG.EXE";
        spec.arguments = std::move(arguments);
        spec.ioPrivilege = ioPrivilege;
        LoadedProcess p;
        p.process = &kernel->createProcess(std::move(spec));
        p.thread = &p.process->mainThread();
        EXPECT_EQ(p.process->loadModule(kLibraryModuleName, *p.thread, p.library), 0);
        p.instance = libraryInstanceOf(*p.process->module(p.library));
        return p;
    }
    // The address of an exported data item, as a caller binds it.
    FarPtr item(LoadedProcess& p, std::uint16_t ordinal) {
        // A far pointer with selector 0 asks for the entry by ordinal, carried in the offset. The
        // resolved address is written to these four bytes and read back from there.
        FarPtr out = p.bytes(4);
        EXPECT_EQ(p.thread->HostResolveEntry(p.library, FarPtr::make(0, ordinal), out), 0);
        return readFar(p.process->segments(), out);
    }
    std::vector<std::string> words(LoadedProcess& p) {
        const std::uint16_t argc = p.word(item(p, 2));
        std::vector<std::string> out;
        // Slots are four-byte far pointers, so word i is at offset 4 * i of ordinal 3. The count
        // at ordinal 2 bounds the loop because no null pointer marks the end of the vector.
        for (std::uint16_t i = 0; i < argc; ++i)
            out.push_back(p.readString(readFar(p.process->segments(), item(p, 3) + static_cast<std::uint16_t>(4 * i))));
        return out;
    }
    // DX:AX of a wait together with the status word it left; the status is 0 when no pointer was
    // passed.
    struct Waited {
        std::uint32_t result;
        std::uint16_t status;
    };
    // An id of 0 waits for whichever child ends, through ordinal 91; another id waits for that
    // child through ordinal 14. The status word is preset to 0xEEEE so that a wait that writes
    // nothing can be told from one that stores zero.
    Waited waitFor(LoadedProcess& p, std::uint16_t id, bool withStatus = true) {
        FarPtr status = withStatus ? p.bytes(2) : FarPtr{};
        if (withStatus) writeWord(p.process->segments(), status, 0xEEEE);
        CallOutcome r = id == 0 ? p.thread->call(p.library, 91, {status})
                                : p.thread->call(p.library, 14, {status, id, 0});
        EXPECT_TRUE(r.returned());
        return {r.regs.dxax(), withStatus ? p.word(status) : std::uint16_t{0}};
    }
};

TEST_F(ProcessRoutines, TheArgumentBlockIsExportedAndZeroAtLoad) {
    // The four items lie back to back: 80 bytes of slots (20 far pointers), two spares of 4 bytes
    // and a 2-byte count, 90 bytes in all. The offsets are fixed here because callers bind each
    // item separately.
    const FarPtr argc = item(main, 2), argv = item(main, 3), spare1 = item(main, 4), spare2 = item(main, 5);
    EXPECT_EQ(argc.selector(), main.instance->dataSegment());
    EXPECT_EQ(argv + 80, spare1);
    EXPECT_EQ(spare1 + 4, spare2);
    EXPECT_EQ(spare2 + 4, argc);
    EXPECT_EQ(main.read(argv, 90), std::string(90, '\0'));
}

TEST_F(ProcessRoutines, TheCommandLineIsCutIntoWordsAtSpacesAndTabsOnly) {
    std::string twentyFive;
    // Every third word is followed by a tab and a space, the others by one space, so the uncut
    // tail has mixed separators in it.
    for (int i = 1; i <= 25; ++i) twentyFive += "w" + std::to_string(i) + (i % 3 ? " " : "\t ");
    struct Case {
        std::string arguments;
        std::vector<std::string> words;  // after the program name
    };
    // Quotes do not group words. With 25 words the vector runs out: the program name takes slot 0,
    // w1 to w18 take slots 1 to 18, and slot 19 gets all the text from w19 on, separators and
    // trailing space included.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"  one\t\ttwo   three \t", {"one", "two", "three"}},
        {"\"a b\" c", {"\"a", "b\"", "c"}},
        {"x", {"x"}},
        {twentyFive,
         {"w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "w12", "w13", "w14", "w15", "w16",
          "w17", "w18", twentyFive.substr(twentyFive.find("w19"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("arguments \"" + c.arguments + "\"");
        LoadedProcess p = withArguments(c.arguments);
        ASSERT_EQ(p.thread->call(p.library, 60, {}).regs.ax, 0);
        std::vector<std::string> expected{"C:\\TOOLS\\PROG.EXE"};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(words(p), expected);
        // Slot 0 points into the host's copy of the command line.
        FarPtr env = p.bytes(4);
        // The host returns the selector in the first word and the offset in the second. Slot 0
        // must equal that very address, not merely point to equal text.
        ASSERT_EQ(p.thread->HostQueryCommandLine(env, env + 2), 0);
        EXPECT_EQ(readFar(p.process->segments(), item(p, 3)), FarPtr::make(p.word(env), p.word(env + 2)));
    }
}

TEST_F(ProcessRoutines, ArgumentTextHoldsTheWordsCutByZerosAndOldSlotsStay) {
    LoadedProcess p = withArguments(" ab  c d ");
    ASSERT_EQ(p.thread->call(p.library, 60, {}).regs.ax, 0);
    const FarPtr text = runtime_data::at(*p.instance, runtime_data::kArgumentText);
    // Only the first separator after a word becomes zero. The leading space and the second space
    // after "ab" stay, and the last zero is the line's own terminator.
    EXPECT_EQ(p.read(text, 10), std::string(" ab\0 c\0d\0\0", 10));
    // A rebuild from the same line fills the same slots again; slot 4 onward
    // keep what a caller left there.
    writeFar(p.process->segments(), item(p, 3) + 16, FarPtr::make(0x1234, 0x5678));
    ASSERT_EQ(p.thread->call(p.library, 60, {}).regs.ax, 0);
    EXPECT_EQ(p.word(item(p, 2)), 4);
    EXPECT_EQ(readFar(p.process->segments(), item(p, 3) + 16), FarPtr::make(0x1234, 0x5678));
}

TEST_F(ProcessRoutines, ALongArgumentTextIsCutAtTheEndOfArgumentText) {
    // Sixty copies of "word " make 300 bytes, more than the 261 characters that fit before the
    // closing zero.
    std::string longLine;
    while (longLine.size() < 300) longLine += "word ";
    LoadedProcess p = withArguments(longLine);
    ASSERT_EQ(p.thread->call(p.library, 60, {}).regs.ax, 0);
    EXPECT_TRUE(p.instance->runtime.argumentTextCut.load());
    const FarPtr text = runtime_data::at(*p.instance, runtime_data::kArgumentText);
    EXPECT_EQ(p.read(text + 261, 1), std::string(1, '\0'));
    // What follows ArgumentText in the segment is untouched.
    EXPECT_EQ(p.readString(text + runtime_data::kArgumentTextSize), "NO_SET_EA");
    const std::vector<std::string> got = words(p);
    ASSERT_EQ(got.size(), 20u);
    // Slots 1 to 18 use up 18 words of 5 bytes, so slot 19 starts at byte 90 and runs to the cut
    // at 261, which leaves 171 characters.
    EXPECT_EQ(got[19], longLine.substr(18 * 5, 261 - 18 * 5));

    // The boundary from the other side: 261 characters fit whole, so the cut flag must stay clear.
    LoadedProcess exact = withArguments(std::string(261, 'x'));
    ASSERT_EQ(exact.thread->call(exact.library, 60, {}).regs.ax, 0);
    EXPECT_FALSE(exact.instance->runtime.argumentTextCut.load());
    EXPECT_EQ(words(exact).back(), std::string(261, 'x'));
}

// The environment segment holds its block whole, closing zeros included,
// in at most 64 KB: a command line that fills it exactly is split as any
// other; one byte more, from the arguments or the variables, and the
// process is refused before it exists, never cut.
TEST_F(ProcessRoutines, ACommandLineFillsTheEnvironmentSegmentExactlyOrTheProcessIsRefused) {
    const std::string program = "C:\\TOOLS\\PROG.EXE";
    // No variables (two zeros), the program name and its zero, the arguments and two zeros.
    const std::size_t room = 65536 - (2 + program.size() + 1 + 2);
    // The program name has 17 characters, so room is 65536 - 22 = 65514. "first " takes 6 of them
    // and the filler the other 65508.
    const std::string line = "first " + std::string(room - 6, 'x');
    LoadedProcess full = withArguments(line);
    EXPECT_EQ(full.process->segments().segment(full.process->environmentSegment()).size, 65536u);
    ASSERT_EQ(full.thread->call(full.library, 60, {}).regs.ax, 0);
    // The environment keeps the whole line, but the vector is built from the 261-character copy,
    // so the second word has 261 - 6 = 255 characters.
    EXPECT_EQ(words(full), (std::vector<std::string>{program, "first", std::string(261 - 6, 'x')}));

    try {
        withArguments(line + "x");
        ADD_FAILURE() << "a block of 65537 bytes made a process";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "the environment and the command line take 65537 bytes; a process's environment "
                               "segment holds at most 65536");
    }
    zephos::ProcessSpec variables;
    // Each variable takes 1007 bytes with its zero, so 70 of them come to 70490 bytes, too many
    // even with no arguments.
    variables.environment.assign(70, "VALUE=" + std::string(1000, 'v'));
    EXPECT_THROW(kernel->createProcess(std::move(variables)), std::length_error);

    // A child whose block would not fit is not started.
    std::atomic<bool> ran{false};
    kernel->registerProgram("BIG", [&](zephos::Thread&) -> std::uint16_t {
        ran = true;
        return 0;
    });
    std::uint16_t id = 0;
    // Starting a child reports the oversized block as a return code, where creating a process
    // directly throws.
    EXPECT_EQ(full.process->startChild({"BIG", std::string(room + 100, 'a')}, id), code::kBadEnvironment);
    EXPECT_FALSE(ran);
    ASSERT_EQ(full.process->startChild({"BIG", "small"}, id), code::kOk);
    // The wait must come before the flag is read, or the child might not have run yet.
    waitFor(full, id);
    EXPECT_TRUE(ran) << "the refusal left the kernel able to start the next";
}

// The refused query's code comes back as the routine's result, and the count keeps its load-time
// zero, so no half-built vector is visible.
TEST_F(ProcessRoutines, ARefusedCommandLineLeavesTheVectorAlone) {
    host->failing = "HostQueryCommandLine";
    host->failCode = 0x4444;
    CallContext call = context();
    EXPECT_EQ(NlBuildArgv(call), 0x4444);
    EXPECT_EQ(main.word(item(main, 2)), 0);
}

// Three threads each rebuild the same shared slots and text 200 times. The vector is read only
// after all have joined, so this checks the final state, not what a reader sees during a rebuild.
TEST_F(ProcessRoutines, RebuildsOnSeveralThreadsLeaveOneWholeVector) {
    LoadedProcess p = withArguments("alpha beta gamma");
    std::vector<zephos::Thread*> threads{p.thread, &p.process->createThread(), &p.process->createThread()};
    std::vector<std::thread> running;
    for (zephos::Thread* t : threads)
        running.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) EXPECT_EQ(t->call(p.library, 60, {}).regs.ax, 0);
        });
    for (auto& t : running) t.join();
    EXPECT_EQ(words(p), (std::vector<std::string>{"C:\\TOOLS\\PROG.EXE", "alpha", "beta", "gamma"}));
}

TEST_F(ProcessRoutines, GetEnvPointsIntoTheEnvironmentOrRecordsTheMiss) {
    CallOutcome r = main.thread->call(main.library, 19, {main.text("COLOR")});
    const FarPtr value = FarPtr::fromRaw(r.regs.dxax());
    EXPECT_EQ(value.selector(), main.process->environmentSegment());
    EXPECT_EQ(main.readString(value), "blue");
    // A variable with an empty value still yields readable text, unlike a missing name, which
    // yields null.
    r = main.thread->call(main.library, 19, {main.text("EMPTY")});
    EXPECT_EQ(main.readString(FarPtr::fromRaw(r.regs.dxax())), "");
    // Cleared first so that the code read below must come from this lookup.
    main.instance->lastHostError = 0;
    EXPECT_EQ(main.thread->call(main.library, 19, {main.text("ABSENT")}).regs.dxax(), 0u);
    EXPECT_EQ(lastError(), code::kEnvVarNotFound);
    host->failing = "HostLookupEnv";
    host->failCode = 0x4545;
    CallContext call = context();
    EXPECT_TRUE(NlGetEnv(call, main.text("COLOR")).isNull());
    EXPECT_EQ(lastError(), 0x4545);
}

TEST_F(ProcessRoutines, WaitsGiveTheChildStatusWord) {
    // The result has a nonzero high byte on purpose: 0x0103 must come back as status 0x0300, its
    // low byte moved up and its high byte dropped.
    kernel->registerProgram("RESULT", [](zephos::Thread&) -> std::uint16_t { return 0x0103; });
    kernel->registerProgram("TRAP", [](zephos::Thread& t) -> std::uint16_t {
        // Reading through a selector that is not valid in the child ends it by a fault instead of
        // a return.
        readByte(t.memory(), FarPtr::make(0x7777, 0));
        return 0;
    });
    std::uint16_t id = 0;
    ASSERT_EQ(main.process->startChild({"RESULT", ""}, id), 0);
    // Waiting by id returns that id in DX:AX when the child ended normally; an abnormal end gives
    // -1 there and leaves the reason in the status word.
    EXPECT_EQ(waitFor(main, id).result, id);
    ASSERT_EQ(main.process->startChild({"RESULT", ""}, id), 0);
    Waited w = waitFor(main, id);
    EXPECT_EQ(w.status, 0x0300);
    ASSERT_EQ(main.process->startChild({"TRAP", ""}, id), 0);
    w = waitFor(main, id);
    EXPECT_EQ(w.result, 0xFFFFFFFFu);
    EXPECT_EQ(w.status, zephos::kEndedByTrap);
    ASSERT_EQ(main.process->startChild({"RESULT", ""}, id), 0);
    EXPECT_EQ(waitFor(main, 0, false).result, id);  // a null status pointer: nothing written
    // No child: -1 and the preset status word untouched.
    w = waitFor(main, 0);
    // Every child started above has been collected, so this -1 means nothing to wait for. Only the
    // untouched 0xEEEE tells it apart from the -1 of a trapped child.
    EXPECT_EQ(w.result, 0xFFFFFFFFu);
    EXPECT_EQ(w.status, 0xEEEE);

    // A real host script that kills its own shell, to get an end by signal. It needs the execute
    // permission set below before it can be started.
    dir.write("killed.sh", "#!/bin/sh\nkill -9 $$\n");
    fs::permissions(dir.path() / "killed.sh", fs::perms::owner_all);
    ASSERT_EQ(main.process->startChild({"C:\\KILLED.SH", ""}, id), 0);
    w = waitFor(main, 0);
    EXPECT_EQ(w.result, 0xFFFFFFFFu);
    EXPECT_EQ(w.status, zephos::kEndedKilled);

    // A bad status pointer faults before any child is collected.
    ASSERT_EQ(main.process->startChild({"RESULT", ""}, id), 0);
    EXPECT_EQ(main.thread->call(main.library, 91, {FarPtr::make(0x7777, 0)}).status, CallOutcome::Status::Faulted);
    // The faulted wait must leave the child collectable, so this wait still gets its id.
    EXPECT_EQ(waitFor(main, id).result, id);
}

TEST(ChildStatusWord, FollowsTheTerminationCodesLowByte) {
    struct Case {
        std::uint16_t termination, result, word;
    };
    // The termination code's low byte decides. If it is zero, the result's low byte moves to the
    // high half: 0x0100 with 0x0045 gives 0x4500. If not, the result is dropped: 0x0203 with 7
    // gives 0x0003.
    for (Case c : {Case{0, 0x0103, 0x0300}, Case{0, 0, 0}, Case{0, 0xFFFF, 0xFF00}, Case{2, 0x0103, 0x0002},
                   Case{0x0100, 0x0045, 0x4500}, Case{0x0203, 7, 0x0003}})
        EXPECT_EQ(ChildStatusWord(c.termination, c.result), c.word)
            << std::hex << c.termination << " " << c.result;
}

TEST_F(ProcessRoutines, ExitProcessEndsTheCallAndTheProcessWithItsCode) {
    dir.write("held.txt", "x");
    // The handle is deliberately left open, so that ending the process has something to close.
    const std::uint16_t h = main.thread->call(main.library, 52, {main.text("held.txt"), 0x0402, 0}).regs.ax;
    ASSERT_NE(h, 0xFFFF);
    CallOutcome r = main.thread->call(main.library, 17, {3});
    EXPECT_EQ(r.status, CallOutcome::Status::Terminated);
    EXPECT_EQ(r.regs.ax, 3);
    EXPECT_EQ(main.process->exitCode(), 3);
    EXPECT_EQ(main.process->files().openHandles(), 0u);
    EXPECT_EQ(main.process->segments().segmentsInUse(), 0u);
    // The process runs no more code.
    EXPECT_EQ(main.thread->call(main.library, 20, {}).status, CallOutcome::Status::Terminated);
    auto other = spawn();
    // The same open from another process succeeds, so the ended process no longer holds the file.
    EXPECT_NE(other.thread->call(other.library, 52, {other.text("held.txt"), 0x0402, 0}).regs.ax, 0xFFFF);
}

TEST_F(ProcessRoutines, ProcessIdDirectoriesAndTone) {
    EXPECT_EQ(main.thread->call(main.library, 20, {}).regs.ax, main.process->id());
    auto other = spawn();
    EXPECT_EQ(other.thread->call(other.library, 20, {}).regs.ax, other.process->id());

    // Ordinals 50, 10 and 58 make, enter and remove a directory. Each gives 0 in DX:AX on success
    // and -1 on failure.
    auto dirCall = [&](std::uint16_t ordinal, std::string_view path) {
        return main.thread->call(main.library, ordinal, {main.text(path)}).regs.dxax();
    };
    // A marker value: the directory calls that fail below must not record their error here, which
    // the last check of this group confirms.
    main.instance->lastHostError = 0xBEEF;
    EXPECT_EQ(dirCall(50, "Made"), 0u);
    // Names match without regard to case, so "made" already exists as "Made".
    EXPECT_EQ(dirCall(50, "made"), 0xFFFFFFFFu);
    EXPECT_EQ(dirCall(10, "MADE"), 0u);
    EXPECT_EQ(main.process->currentDirectory(), "C:\\MADE");
    EXPECT_EQ(dirCall(10, "none"), 0xFFFFFFFFu);
    EXPECT_EQ(dirCall(58, "C:\\made"), 0xFFFFFFFFu);  // the current directory
    // Removal fails while the directory is current, so the process steps out to the parent first.
    EXPECT_EQ(dirCall(10, ".."), 0u);
    EXPECT_EQ(dirCall(58, "made"), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "Made"));
    EXPECT_EQ(lastError(), 0xBEEF);

    EXPECT_EQ(main.thread->call(main.library, 23, {}).regs.ax, 1);
    EXPECT_EQ(kernel->speaker().tones(), (std::vector<zephos::Tone>{{100, 100}}));
    // The tone's 100 milliseconds pass on the fixture's clock, which counts the sleep.
    EXPECT_EQ(clock->sleptMilliseconds(), 100u);
    host->failing = "HostTone";
    host->failCode = 0x4646;
    CallContext call = context();
    // The result is 1 even when the host refuses the tone, so callers cannot learn of the failure
    // from it.
    EXPECT_EQ(NlBeep(call), 1);
}

TEST_F(ProcessRoutines, PortsNeedTheIoPrivilege) {
    LoadedProcess p = withArguments("", true);
    // The write returns the whole word it was given, while the port takes just the low byte, 0x34.
    EXPECT_EQ(p.thread->call(p.library, 53, {0x80, 0x1234}).regs.ax, 0x1234);
    EXPECT_EQ(kernel->ports().diagnosticCodes(), std::vector<std::uint8_t>{0x34});
    clock->set({.hour = 9, .minute = 7});
    // Writing 0x02 to port 0x70 picks what the next read of 0x71 returns, here the clock's minute,
    // 7. The order of the two calls matters.
    EXPECT_EQ(p.thread->call(p.library, 53, {0x70, 0x02}).regs.ax, 0x02);
    EXPECT_EQ(p.thread->call(p.library, 24, {0x71}).regs.ax, 0x07);
    EXPECT_EQ(p.thread->call(p.library, 24, {0x1F0}).regs.ax, 0xFF);

    CallOutcome r = main.thread->call(main.library, 24, {0x71});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::Privilege);
    EXPECT_EQ(main.thread->call(main.library, 53, {0x80, 1}).status, CallOutcome::Status::Faulted);
    // Still the single code from the privileged process: the refused write faulted before it
    // reached the port.
    EXPECT_EQ(kernel->ports().diagnosticCodes().size(), 1u);
}

}  // namespace
}  // namespace qrx::test
