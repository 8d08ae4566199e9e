// The kernel's process services: ids, children (native programs and Linux
// executables) and their waits, termination, the tone and the port space.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/child_table.h"
#include "zephos/file_handles.h"
#include "zephos/host_signals.h"
#include "zephos/ports.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;

// rc is what the call returned; the other three are the words it left in the process's memory.
// When rc is not kOk only rc means anything, and the tests of refused waits look at it alone.
struct Waited {
    std::uint16_t rc, termination, result, id;
};
// Calls HostWaitChild with action 0 and gathers its answer. One six-byte segment takes both out
// pointers: termination at 0, result at 2, and the id of the child that ended at 4. Id 0 accepts
// any child. Option 0 blocks until one ends, option 1 answers at once, so a test that expects no
// child passes 1 and cannot hang on one.
Waited waitChild(Thread& t, std::uint16_t id, std::uint16_t option = 0) {
    Process& p = t.process();
    FarPtr out = p.newSegment(6);
    std::uint16_t rc = t.HostWaitChild(0, option, out, out + 4, id);
    return {rc, readWord(p.segments(), out), readWord(p.segments(), out + 2), readWord(p.segments(), out + 4)};
}

// Adds a manually clocked kernel and shell-script programs to the drive fixture. The processes and
// threads a test holds are references into kernel_, so they are good only while that kernel
// stands.
class ProcessControl : public DriveFixture {
protected:
    // Replaces the fixture's kernel, destroying one made earlier along with its processes, so it
    // has to run before the test's first process(). Programs are registered on the kernel returned
    // here, and a process can start them only if it belongs to the same kernel.
    Kernel& manualKernel() {
        KernelConfig config;
        config.drives = {{'C', dir.path()}};
        config.clock = clock;
        config.consoleFd = -1;
        kernel_ = std::make_unique<Kernel>(std::move(config));
        return *kernel_;
    }
    // Writes an executable shell script to the drive's root. The permission step matters: a file
    // without the execute bit is refused with kAccessDenied.
    void script(std::string_view name, std::string_view body) {
        dir.write(name, std::string("#!/bin/sh\n") + std::string(body) + "\n");
        fs::permissions(dir.path() / name, fs::perms::owner_all);
    }
    // Shared with the kernel made by manualKernel(), so a test can set the time and read back how
    // long the kernel slept.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

// Ending the main thread alone ends its process, at whichever boundary the
// end unwinds to: a run of native code or a native call.
TEST_F(ProcessControl, EndingTheMainThreadAloneEndsItsProcessAtTheBoundary) {
    Process& p = process();
    Thread& main = p.mainThread();
    // Action 0 ends only the calling thread, where action 1 ends the whole process. The end
    // unwinds out of the lambda and run() absorbs it, returning no fault, since an end that was
    // asked for is not a trap.
    auto fault = main.run([&] { main.HostTerminate(0, 6); });
    EXPECT_FALSE(fault.has_value());
    EXPECT_EQ(p.exitCode(), 6);
}

// The child reports through its exit code: its own id in the high byte, its parent's in the low
// one. Parent 1 and child 2 would give 0x0201. This works only while both ids are below 256, which
// holds for the first few processes of a new kernel.
TEST_F(ProcessControl, IdsNameProcessThreadAndParent) {
    manualKernel().registerProgram("ids.exe", [](Thread& t) {
        FarPtr out = t.process().newSegment(6);
        EXPECT_EQ(t.HostGetProcessId(out), code::kOk);
        const Memory& m = t.process().segments();
        return static_cast<std::uint16_t>(readWord(m, out) << 8 | readWord(m, out + 4));
    });
    Process& parent = process();
    // Thread numbers count from 1 within the process and the main thread has the first, so this
    // one must read 2 below.
    Thread& second = parent.createThread();
    FarPtr out = parent.newSegment(8);
    writeWord(parent.segments(), out + 6, 0xA5A5);  // just past the three words
    ASSERT_EQ(second.HostGetProcessId(out), code::kOk);
    EXPECT_EQ(readWord(parent.segments(), out), parent.id());
    EXPECT_EQ(readWord(parent.segments(), out + 2), 2);
    // A process that no other process started has parent 0.
    EXPECT_EQ(readWord(parent.segments(), out + 4), 0);
    EXPECT_EQ(readWord(parent.segments(), out + 6), 0xA5A5) << "six bytes written, no more";
    std::uint16_t child = 0;
    // The program was registered as "ids.exe" without a directory, so this start also shows that
    // registered names match by their last part and without regard to case.
    ASSERT_EQ(parent.startChild({"C:\\BIN\\IDS.EXE", ""}, child), code::kOk);
    Waited w = waitChild(parent.mainThread(), child);
    EXPECT_EQ(w.rc, code::kOk);
    EXPECT_EQ(w.result, child << 8 | parent.id());  // its own id and its parent's
}

TEST_F(ProcessControl, NativeChildrenEndNormallyByTerminationOrByTrap) {
    Kernel& k = manualKernel();
    k.registerProgram("RETURNS", [](Thread&) -> std::uint16_t { return 0x0103; });
    k.registerProgram("ENDS", [](Thread& t) -> std::uint16_t {
        // Action 1 ends the child by unwinding out of its program function, so the 9 becomes the
        // result and not the value of the return below.
        t.HostTerminate(1, 9);
        return 1;  // never reached
    });
    k.registerProgram("FAULTS", [](Thread& t) -> std::uint16_t {
        // The process has no segment with this selector, so the read raises a protection fault. It
        // leaves the program uncaught and must end the child alone, as a trap with result 0.
        readByte(t.memory(), FarPtr::make(0x7777, 0));
        return 1;
    });
    Process& p = process();
    struct Case {
        const char* program;
        std::uint16_t termination, result;
    };
    // "ends" is in lower case on purpose, as the program is registered in capitals. 0x0103 has a
    // non-zero high byte, so a result cut to eight bits, as a Linux exit status is, would show up
    // as 3.
    for (const Case c : {Case{"RETURNS", kEndedNormally, 0x0103}, Case{"ends", kEndedNormally, 9},
                         Case{"FAULTS", kEndedByTrap, 0}}) {
        std::uint16_t id = 0;
        ASSERT_EQ(p.startChild({c.program, ""}, id), code::kOk) << c.program;
        Waited w = waitChild(p.mainThread(), id);
        EXPECT_EQ(w.rc, code::kOk) << c.program;
        EXPECT_EQ(w.id, id);
        EXPECT_EQ(w.termination, c.termination) << c.program;
        EXPECT_EQ(w.result, c.result) << c.program;
    }
    // Each child was collected in its round of the loop. With none left, even a blocking wait for
    // any child returns instead of sleeping for ever.
    EXPECT_EQ(waitChild(p.mainThread(), 0).rc, code::kNoChildren);
    std::uint16_t id = 0;
    // The name is neither a registered program nor a file on the drive, and the start itself
    // reports it.
    EXPECT_EQ(p.startChild({"C:\\NOSUCH.EXE", ""}, id), code::kFileNotFound);
}

TEST_F(ProcessControl, AChildInheritsHandlesEnvironmentAndDirectory) {
    dir.write("work/shared.txt", "");
    // Each step that can fail has its own result, 1 to 3, so the parent's check on the result
    // tells which one went wrong; 0 means all held.
    manualKernel().registerProgram("WRITER", [](Thread& t) -> std::uint16_t {
        Process& c = t.process();
        FarPtr value = c.newSegment(4);
        if (t.HostLookupEnv(c.newString("COLOR"), value) != 0) return 1;
        std::string text(readString(c.segments(), readFar(c.segments(), value)));
        text += c.currentDirectory();
        FarPtr data = c.newString(text);
        FarPtr count = c.newSegment(2);
        if (t.HostWrite(3, data, static_cast<std::uint16_t>(text.size()), count) != 0) return 2;
        return t.HostWrite(4, data, 1, count) == code::kInvalidHandle ? 0 : 3;  // not inherited
    });
    Process& p = process("C:\\WORK", {"COLOR=blue"});
    // Handles are given out from 3 upwards here, and the child names 3 and 4 by number. The second
    // open asks only to read, which the first one's deny-write allows.
    ASSERT_EQ(hostOpen(p, "shared.txt", 1, open_mode::kWriteOnly | open_mode::kDenyWrite).handle, 3);
    ASSERT_EQ(hostOpen(p, "shared.txt", 1, open_mode::kReadOnly | open_mode::kDenyNone | open_mode::kNoInherit).handle, 4);
    // Moves the parent's file pointer to 1 before the child starts, so that the child's starting
    // position can be seen in the file.
    ASSERT_EQ(hostWrite(p, 3, ">"), code::kOk);
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"WRITER", ""}, id), code::kOk);
    Waited w = waitChild(p.mainThread(), 0);
    EXPECT_EQ(w.result, 0);
    // The child's 11 bytes begin at offset 1, so it took over the parent's position and not the
    // start of the file.
    EXPECT_EQ(contents("work/shared.txt"), ">blueC:\\WORK");
    EXPECT_EQ(hostWrite(p, 3, "<"), code::kOk);  // the parent's handle and pointer stand
    // The parent's pointer is still 1 although the child wrote up to offset 12: the "<" lands on
    // the "b". The position is copied at the start and then moves separately in each process.
    EXPECT_EQ(contents("work/shared.txt"), "><lueC:\\WORK");
}

TEST_F(ProcessControl, ANativeChildHasTheIoPrivilegeOfItsParent) {
    // The program catches the fault itself and returns 2. Left uncaught, it would end the child by
    // a trap with result 0 and say nothing about the reason.
    manualKernel().registerProgram("PORT", [](Thread& t) -> std::uint16_t {
        try {
            t.PortOutByte(0x80, 0x42);
            return 1;
        } catch (const ProtectionFault&) {
            return 2;
        }
    });
    for (bool privileged : {true, false}) {
        ProcessSpec spec;
        spec.ioPrivilege = privileged;
        Process& p = kernel().createProcess(std::move(spec));
        std::uint16_t id = 0;
        ASSERT_EQ(p.startChild({"PORT", ""}, id), code::kOk);
        EXPECT_EQ(waitChild(p.mainThread(), id).result, privileged ? 1 : 2) << "privileged " << privileged;
    }
    // Two children tried the write and one code is recorded, so the refused write never reached
    // the port.
    EXPECT_EQ(kernel().ports().diagnosticCodes(), std::vector<std::uint8_t>{0x42});
}

// The strings are filled in by the child through references to this test's locals, so they may be
// read only after the wait has shown that the child ended.
TEST_F(ProcessControl, ANativeChildFindsItsProgramAndArgumentsOnItsCommandLine) {
    std::string program, arguments;
    manualKernel().registerProgram("SHOW.EXE", [&](Thread& t) -> std::uint16_t {
        const Memory& m = t.process().segments();
        FarPtr out = t.process().newSegment(4);
        // The call gives the address in two halves, the selector in the first word and the offset
        // in the second.
        if (t.HostQueryCommandLine(out, out + 2) != code::kOk) return 1;
        const FarPtr at = FarPtr::make(readWord(m, out), readWord(m, out + 2));
        program = readString(m, at);
        // The arguments start just after the program name's closing zero. "C:\BIN\show.exe" has 15
        // characters, so they are 16 bytes further on.
        arguments = readString(m, at + static_cast<std::uint16_t>(program.size() + 1));
        return 0;
    });
    Process& p = process();
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"C:\\BIN\\show.exe", "-a  b"}, id), code::kOk);
    ASSERT_EQ(waitChild(p.mainThread(), id).result, 0);
    // The child sees the name as its parent spelled it, not the registered "SHOW.EXE", and the
    // double blank in the arguments is kept.
    EXPECT_EQ(program, "C:\\BIN\\show.exe");
    EXPECT_EQ(arguments, "-a  b");
}

// Whether a Linux open file description other than the kernel's sees a
// lock over the range.
bool lockedForLinux(const fs::path& file, off_t offset, off_t length) {
    // A new open makes a new open file description. Locks of this kind belong to the description
    // and not to the process, so the probe can conflict with the kernel's lock even though both
    // are in one Linux process.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl {};
    // A write lock conflicts with read locks and write locks alike, so a lock of either kind is
    // found. It needs the descriptor open for writing.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    // This only asks whether the lock could be placed and takes nothing. The zeroed struct
    // matters, because Linux requires l_pid to be 0 for this command.
    EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
    ::close(fd);
    // The call overwrites l_type: F_UNLCK if the range is free, otherwise the type of the lock in
    // the way.
    return fl.l_type != F_UNLCK;
}

TEST_F(ProcessControl, AChildsLocksOnAnInheritedHandleGoWithIt) {
    dir.write("shared.bin", std::string(64, 's'));
    manualKernel().registerProgram("LOCKER", [](Thread& t) -> std::uint16_t {
        FarPtr r = t.process().newSegment(8);
        // A range is two longs, the start and then the length. This one covers bytes 8 to 15, next
        // to the parent's 0 to 7, so that both locks can be held and then looked up separately.
        writeLong(t.process().segments(), r, 8);
        writeLong(t.process().segments(), r + 4, 8);
        return t.HostLockRange(3, FarPtr{}, r);
    });
    Process& p = process();
    ASSERT_EQ(hostOpen(p, "shared.bin", 1, open_mode::kReadWrite | open_mode::kDenyNone).handle, 3);
    FarPtr r = p.newSegment(8);
    // Only the length is written. The start is left at 0, which relies on a new segment being
    // filled with zeros.
    writeLong(p.segments(), r + 4, 8);  // bytes 0 to 7
    ASSERT_EQ(p.mainThread().HostLockRange(3, FarPtr{}, r), code::kOk);
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"LOCKER", ""}, id), code::kOk);
    EXPECT_EQ(waitChild(p.mainThread(), id).result, code::kOk);
    // The child's descriptor shared the parent's open file description; its
    // range went with the child, the parent's stays.
    EXPECT_FALSE(lockedForLinux(dir.path() / "shared.bin", 8, 8));
    EXPECT_TRUE(lockedForLinux(dir.path() / "shared.bin", 0, 8));
    ASSERT_EQ(p.mainThread().HostClose(3), code::kOk);
    // Closing the parent's handle releases the range it had locked itself.
    EXPECT_FALSE(lockedForLinux(dir.path() / "shared.bin", 0, 8));
}

TEST_F(ProcessControl, LinuxChildrenGiveTheirExitStatusOrAKill) {
    script("seven.sh", "exit 7");
    // "$$" is the shell's own process id, so the script ends by a signal and has no exit status.
    script("killed.sh", "kill -9 $$");
    // The relative file name makes here.txt land in whatever directory the child was started in.
    // The script's exit status is that of its last command, so it is 0 only if COLOR arrived as
    // "red".
    script("pwd.sh", "pwd > here.txt; test \"$COLOR\" = red");
    fs::create_directory(dir.path() / "sub");
    Process& p = process("C:\\SUB", {"COLOR=red"});
    std::uint16_t seven = 0, killed = 0, pwd = 0;
    // All three are started before the first wait and are then collected by id in another order,
    // so an end has to be kept until its own wait asks for it.
    ASSERT_EQ(p.startChild({"C:\\SEVEN.SH", "a b"}, seven), code::kOk);
    // A relative path, taken from C:\SUB and up to the root, where the other two starts give full
    // paths.
    ASSERT_EQ(p.startChild({"..\\killed.sh", ""}, killed), code::kOk);
    ASSERT_EQ(p.startChild({"C:\\pwd.sh", ""}, pwd), code::kOk);
    Waited k = waitChild(p.mainThread(), killed);
    EXPECT_EQ(k.termination, kEndedKilled);
    // The signal number is not passed on: the result is 0, not 9.
    EXPECT_EQ(k.result, 0);
    Waited s = waitChild(p.mainThread(), seven);
    EXPECT_EQ(s.termination, kEndedNormally);
    EXPECT_EQ(s.result, 7);
    Waited d = waitChild(p.mainThread(), pwd);
    EXPECT_EQ(d.result, 0);
    // The comparison is with the canonical path because pwd may print the directory with its
    // symbolic links resolved.
    EXPECT_EQ(contents("sub/here.txt"), fs::canonical(dir.path() / "sub").string() + "\n");
}

// A binary is started through a descriptor of its file that closes as it
// is exec'd: the child holds nothing open on the program. The host's shell,
// copied to the drive, is the binary; it reads the script it is given.
TEST_F(ProcessControl, ALinuxBinaryInheritsNoDescriptorOfItsOwnFile) {
    // copy_file carries the permissions over, so the copy is executable without the extra step
    // script() takes.
    fs::copy_file("/bin/sh", dir.path() / "SH");
    // The test -ef compares device and inode, so an open descriptor on the copied binary is
    // recognised whatever path it was opened by. "$$" makes the loop look at the shell that was
    // started and not at a process it spawns.
    dir.write("fds.sh",
              "for f in /proc/$$/fd/*; do if [ \"$f\" -ef SH ]; then echo held > HELD; fi; done\n"
              "echo ran > RAN\n");
    Process& p = process();
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"C:\\SH", "fds.sh"}, id), code::kOk);
    Waited w = waitChild(p.mainThread(), id);
    EXPECT_EQ(w.termination, kEndedNormally);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(contents("RAN"), "ran\n") << "the script ran, so it looked";
    EXPECT_FALSE(fs::exists(dir.path() / "HELD"));
}

TEST_F(ProcessControl, ALinuxChildGetsItsArgumentTextAsWordsSplitAtBlanksAndTabs) {
    // The brackets show where each word begins and ends. The redirection stands after the loop, so
    // args.txt is emptied and rewritten on every run, even when there are no words and the loop
    // body never runs.
    script("args.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > args.txt");
    struct Case {
        const char* text;
        const char* words;
    };
    // A run of blanks and tabs parts words once, and those at either end add no empty word. Quotes
    // are ordinary characters, so the last case gives two words with a quote mark in each.
    const Case cases[] = {
        {"", ""},
        {"one", "[one]"},
        {" \t one\ttwo  three \t", "[one][two][three]"},
        {"\t\t", ""},
        {"a\nb c\rd", "[a\nb][c\rd]"},  // only a blank or a tab parts words
        {"\"quoted words\"", "[\"quoted][words\"]"},
    };
    Process& p = process();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "arguments \"" << c.text << "\"");
        std::uint16_t id = 0;
        ASSERT_EQ(p.startChild({"C:\\ARGS.SH", c.text}, id), code::kOk);
        ASSERT_EQ(waitChild(p.mainThread(), id).result, 0);
        EXPECT_EQ(contents("args.txt"), c.words);
    }
}

// The kernel ignores SIGXFSZ for itself; a Linux child has it as Linux
// gives it, so that a program of its own ends at its file-size limit.
// Read as the test program starts, before any kernel: only a kernel that
// found the signal at its default takes it over.
const bool fileSizeSignalAtDefaultAtStart = [] {
    struct sigaction at {};
    // A null new action only reads the current one. SA_SIGINFO is tested before sa_handler because
    // the two kinds of handler may share storage, and sa_handler is meaningful only when the flag
    // is clear.
    return ::sigaction(SIGXFSZ, nullptr, &at) == 0 && (at.sa_flags & SA_SIGINFO) == 0 && at.sa_handler == SIG_DFL;
}();

TEST_F(ProcessControl, ALinuxChildGetsTheFileSizeSignalBackAtItsDefault) {
    if (!fileSizeSignalAtDefaultAtStart) GTEST_SKIP() << "the test program was started with SIGXFSZ not at its default";
    // The process, and with it the kernel, must exist first: the signal joins the set to restore
    // only once a kernel has taken it over.
    Process& p = process();
    const sigset_t restored = signalsToRestoreInChildren();
    EXPECT_TRUE(sigismember(&restored, SIGXFSZ));
    // An ignored signal stays ignored across exec, so a start that did not restore it would show
    // in the shell's own status.
    script("ignored.sh", "grep SigIgn /proc/$$/status > ignored.txt");
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"C:\\IGNORED.SH", ""}, id), code::kOk);
    ASSERT_EQ(waitChild(p.mainThread(), id).result, 0);
    const std::string line = contents("ignored.txt");
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    // "SigIgn:" has 7 characters, and stoull skips the tab after it. The mask is hexadecimal with
    // signal n at bit n - 1: where SIGXFSZ is 25, as on x86, that is bit 24, or 0x1000000.
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGXFSZ - 1)), 0u) << line;
    struct sigaction own {};
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &own), 0);
    EXPECT_EQ(own.sa_handler, SIG_IGN) << "ignored in the kernel's own process";
}

// A current directory removed since it was entered: the child is not
// started anywhere else, neither in this Linux process's own directory.
TEST_F(ProcessControl, ALinuxChildIsNotStartedWhenTheCurrentDirectoryIsGone) {
    // An absolute Linux path, so the script would leave its mark here whatever directory it was
    // started in.
    const std::string marker = (dir.path() / "RAN").string();
    script("mark.sh", "pwd > " + marker);
    fs::create_directory(dir.path() / "gone");
    fs::create_directory(dir.path() / "file");
    // Both processes are created while their directories still exist; the directories go only
    // afterwards.
    Process& p = process("C:\\GONE");
    Process& q = process("C:\\FILE");
    fs::remove(dir.path() / "gone");
    fs::remove(dir.path() / "file");
    dir.write("file", "a file now");
    for (Process* in : {&p, &q}) {
        SCOPED_TRACE(in->currentDirectory());
        std::uint16_t id = 0;
        EXPECT_EQ(in->startChild({"C:\\MARK.SH", ""}, id), code::kPathNotFound);
        // The refused start must leave no entry behind. Option 1 keeps this from blocking if a
        // child were there after all.
        EXPECT_EQ(waitChild(in->mainThread(), 0, 1).rc, code::kNoChildren);
    }
    EXPECT_FALSE(fs::exists(marker));
}

// The same when the directory goes, or a file takes its place, after the
// look-up that found it and before the child is started.
TEST_F(ProcessControl, ALinuxChildIsNotStartedWhenTheCurrentDirectoryGoesDuringTheStart) {
    const std::string marker = (dir.path() / "RAN").string();
    script("mark.sh", "pwd > " + marker);
    for (bool fileInstead : {false, true}) {
        SCOPED_TRACE(fileInstead ? "a file in its place" : "removed");
        fs::create_directory(dir.path() / "here");
        Process& p = process("C:\\HERE");
        bool changed = false;
        // The callback runs once a path has been resolved, which opens the gap between finding the
        // directory and starting the child. The flag makes it act once per round, and look-ups of
        // other paths pass untouched.
        kernel().files().setTestSeams({.afterResolve = [&](const ResolvedPath& r) {
            if (changed || r.zephos != "C:\\HERE") return;
            changed = true;
            fs::remove(dir.path() / "here");
            if (fileInstead) dir.write("here", "a file now");
        }});
        std::uint16_t id = 0;
        EXPECT_EQ(p.startChild({"C:\\MARK.SH", ""}, id), code::kPathNotFound);
        // The callback holds references to locals of this round, so it is taken out before they
        // go.
        kernel().files().setTestSeams({});
        // Shows that the directory was found while it still stood, so the refusal comes from the
        // change that followed and not from a failed look-up.
        EXPECT_TRUE(changed);
        fs::remove(dir.path() / "here");
    }
    EXPECT_FALSE(fs::exists(marker));
}

// A process that goes while its children still run waits for them; their
// ends, reported as it goes, reach its table of children, not a freed one.
TEST_F(ProcessControl, AProcessGoingWhileItsChildrenRunWaitsForThem) {
    script("slow.sh", "sleep 0.3; echo done > slow.txt");
    std::promise<void> release;
    // A shared_future can be copied into the registered program; a plain future could only be
    // moved.
    std::shared_future<void> released = release.get_future().share();
    manualKernel().registerProgram("SLOW", [released](Thread&) -> std::uint16_t {
        released.wait();
        return 0;
    });
    Process& p = process();
    std::uint16_t linux = 0, native = 0;
    ASSERT_EQ(p.startChild({"C:\\SLOW.SH", ""}, linux), code::kOk);
    ASSERT_EQ(p.startChild({"SLOW", ""}, native), code::kOk);
    // The reset below blocks until SLOW returns, so the release has to come from another thread.
    // The delay gives the reset time to be waiting by then.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.set_value();
    });
    // Destroys the kernel and its processes while both children may still run. From here on p
    // refers to nothing.
    kernel_.reset();
    releaser.join();
    // The script writes this after its sleep, so the file is complete only if the reset waited for
    // the Linux child too.
    EXPECT_EQ(contents("slow.txt"), "done\n");
}

TEST_F(ProcessControl, WaitAndTerminateRefuseAnActionOrOptionTheyDoNotKnow) {
    // The lambda puts the manual kernel in place before process() uses it, and still lets the
    // reference be bound in one declaration.
    Process& p = [&]() -> Process& { manualKernel(); return process(); }();
    Thread& t = p.mainThread();
    FarPtr out = p.newSegment(6);
    // 0 and 1 are the known values; 2 is the first one past them and 0xFFFF the largest a word can
    // hold.
    for (std::uint16_t option : {2, 0xFFFF}) {
        EXPECT_EQ(t.HostWaitChild(0, option, out, out + 4, 0), code::kInvalidParameter) << "option " << option;
    }
    for (std::uint16_t action : {2, 0xFFFF}) {
        EXPECT_EQ(t.HostWaitChild(action, 0, out, out + 4, 0), code::kInvalidParameter) << "action " << action;
    }
    // kNoChildren can come only after both values were accepted, so this guards against a check
    // that is too strict.
    EXPECT_EQ(t.HostWaitChild(1, 1, out, out + 4, 0), code::kNoChildren) << "1 and 1 are known";
    for (std::uint16_t action : {2, 0xFFFF}) {
        // Refused, and back with its caller: the process goes on.
        auto fault = t.run([&] { EXPECT_EQ(t.HostTerminate(action, 5), code::kInvalidParameter) << action; });
        EXPECT_FALSE(fault.has_value());
    }
    EXPECT_FALSE(p.ending());
    EXPECT_FALSE(p.exitCode().has_value());
    // Threads of an ended process end at their next kernel call, so a call that returns normally
    // shows that this one still runs.
    EXPECT_EQ(t.HostSleep(0), code::kOk);
}

// The out words of a wait are checked before a child is collected, and a
// segment of exactly their size holds them.
TEST_F(ProcessControl, AWaitsOutWordsFitSegmentsOfTheirSizeAndABadOneCollectsNothing) {
    // The result 6 is there to be recognised after the refused waits: it must still be delivered
    // whole by the third one.
    manualKernel().registerProgram("SIX", [](Thread&) -> std::uint16_t { return 6; });
    Process& p = process();
    Thread& t = p.mainThread();
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"SIX", ""}, id), code::kOk);
    const FarPtr codes = p.newSegment(4), ended = p.newSegment(2);
    // Each bad segment is one byte short: 3 bytes for the two code words, then 1 for the id word.
    // The calls are made outside run(), so the fault reaches the test as an exception.
    EXPECT_THROW(t.HostWaitChild(0, 0, p.newSegment(3), ended, id), ProtectionFault);
    EXPECT_THROW(t.HostWaitChild(0, 0, codes, p.newSegment(1), id), ProtectionFault);
    ASSERT_EQ(t.HostWaitChild(0, 0, codes, ended, id), code::kOk) << "the child is still there to collect";
    EXPECT_EQ(readWord(p.segments(), codes + 2), 6);
    EXPECT_EQ(readWord(p.segments(), ended), id);
}

TEST_F(ProcessControl, OnlyAnExecutableFileOfALinuxDriveIsStarted) {
    // Static because the memory drive is given only a span, a view of these bytes, and the kernel
    // outlives the test body.
    static constexpr std::uint8_t kScript[] = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};
    KernelConfig config;
    config.drives = {{'C', dir.path()}};
    config.memoryDrives.push_back({'Z', {{"RUN.SH", std::span<const std::uint8_t>(kScript)}}});
    config.consoleFd = -1;
    kernel_ = std::make_unique<Kernel>(std::move(config));
    fs::create_directory(dir.path() / "sub");
    dir.write("plain.sh", "#!/bin/sh\n");
    fs::permissions(dir.path() / "plain.sh", fs::perms::owner_read | fs::perms::owner_write);
    dir.write("garbage.exe", "no format the host runs");  // executable, but the exec itself fails
    fs::permissions(dir.path() / "garbage.exe", fs::perms::owner_all);
    Process& p = process();
    // Four different reasons give one answer: a directory, a file without the execute bit, a file
    // on a memory drive, and a file whose exec fails.
    for (const char* program : {"C:\\SUB", "C:\\PLAIN.SH", "Z:\\RUN.SH", "C:\\GARBAGE.EXE"}) {
        std::uint16_t id = 0;
        EXPECT_EQ(p.startChild({program, ""}, id), code::kAccessDenied) << program;
    }
    // Even GARBAGE.EXE, where the start got as far as the exec, leaves no child to collect.
    EXPECT_EQ(waitChild(p.mainThread(), 0, 1).rc, code::kNoChildren);
}

TEST_F(ProcessControl, AWaitBlocksOnlyItsThreadAndNoWaitAnswersAtOnce) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    manualKernel().registerProgram("HELD", [released](Thread&) -> std::uint16_t {
        released.wait();
        return 4;
    });
    Process& p = process();
    std::uint16_t id = 0;
    ASSERT_EQ(p.startChild({"HELD", ""}, id), code::kOk);
    // With option 1 a child that still runs gives kChildNotComplete, which is distinct from having
    // no child at all.
    EXPECT_EQ(waitChild(p.mainThread(), id, 1).rc, code::kChildNotComplete);
    Thread& waiter = p.createThread();
    // launch::async forces a thread of its own. A deferred task would not run until get(), and the
    // timeout check below would fail.
    auto waited = std::async(std::launch::async, [&] { return waitChild(waiter, 0); });
    // The process's other threads go on meanwhile.
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(hostOpen(p, "new.txt", 0x10, open_mode::kReadWrite).rc, code::kOk);
    // This must come before get(): the waiter returns only when the child ends, and the child
    // holds until it is released.
    release.set_value();
    Waited w = waited.get();
    EXPECT_EQ(w.rc, code::kOk);
    EXPECT_EQ(w.id, id);
    EXPECT_EQ(w.result, 4);
    EXPECT_EQ(waitChild(p.mainThread(), id).rc, code::kNoChildren);  // collected once
}

TEST_F(ProcessControl, TerminationEndsEveryThreadAndReleasesTheProcess) {
    dir.write("data.txt", "data");
    Process& p = process();
    // Opened denying all sharing, so the second open at the end can succeed only if this handle
    // and its share are really gone.
    const std::uint16_t h = hostOpen(p, "data.txt", 1, open_mode::kReadWrite | open_mode::kDenyReadWrite).handle;
    Thread& other = p.createThread();
    std::atomic<bool> started{false};
    // The other thread ends at its next kernel call after the end.
    auto loop = std::async(std::launch::async, [&] {
        int calls = 0;
        // The loop has no exit of its own. The kernel call unwinds out of it once the process has
        // ended, and run() then returns here.
        other.run([&] {
            for (;;) {
                other.HostSleep(1);
                ++calls;
                started = true;
            }
        });
        return calls;
    });
    while (!started) std::this_thread::yield();
    Thread& main = p.mainThread();
    auto fault = main.run([&] { main.HostTerminate(1, 5); });
    EXPECT_FALSE(fault.has_value());
    // get() returns only when the other thread has left run(), so the counts below are read after
    // both threads are out.
    EXPECT_GT(loop.get(), 0);
    EXPECT_EQ(p.exitCode(), 5);
    EXPECT_EQ(p.files().openHandles(), 0u);
    EXPECT_EQ(p.segments().segmentsInUse(), 0u);
    // The share and the handle are gone: another process opens the file alone.
    EXPECT_EQ(hostOpen(process(), "data.txt", 1, open_mode::kReadWrite | open_mode::kDenyReadWrite).rc, code::kOk);
    (void)h;
}

TEST_F(ProcessControl, ToneIsRecordedAndLastsOnTheKernelsClock) {
    Process& p = [&]() -> Process& { manualKernel(); return process(); }();
    EXPECT_EQ(p.mainThread().HostTone(440, 250), code::kOk);
    // The refused tone leaves no trace: the list below holds one tone, and the clock has slept 250
    // ms, not 500.
    EXPECT_EQ(p.mainThread().HostTone(20, 250), code::kInvalidFrequency);
    EXPECT_EQ(kernel().speaker().tones(), (std::vector<Tone>{{440, 250}}));
    EXPECT_EQ(clock->sleptMilliseconds(), 250u);
}

TEST_F(ProcessControl, PortsAnswerWithTheIoPrivilegeAndFaultWithoutIt) {
    // Every field below has two differing digits or a value of its own, so swapped registers would
    // be noticed.
    clock->set({.hour = 13, .minute = 45, .second = 59, .day = 23, .month = 12, .year = 2026, .weekday = 3});
    manualKernel();
    ProcessSpec privileged;
    privileged.ioPrivilege = true;
    Process& p = kernel().createProcess(privileged);
    Thread& t = p.mainThread();

    struct Read {
        std::uint8_t index, value;
    };
    // The registers hold decimal digits in hex form, so 59 seconds reads as 0x59. The year is
    // split into 0x26 and the century 0x20 at index 0x32. The weekday counts from 1 in the
    // register and from 0 in the clock, so 3 becomes 4.
    for (Read r : {Read{0x00, 0x59}, Read{0x02, 0x45}, Read{0x04, 0x13}, Read{0x06, 4}, Read{0x07, 0x23},
                   Read{0x08, 0x12}, Read{0x09, 0x26}, Read{0x32, 0x20}}) {
        t.PortOutByte(0x70, r.index | 0x80);  // the NMI mask bit is not part of the index
        EXPECT_EQ(t.PortInByte(0x71), r.value) << "clock register " << int(r.index);
    }
    // A port that nothing answers reads as all ones.
    EXPECT_EQ(t.PortInByte(0x300), 0xFF);
    t.PortOutByte(0x80, 0x34);
    t.PortOutByte(0x80, 0x12);
    EXPECT_EQ(kernel().ports().diagnosticCodes(), (std::vector<std::uint8_t>{0x34, 0x12}));

    // Timer channel 2 at 1193182 / 2711 = 440 Hz, the speaker on for 300 ms.
    t.PortOutByte(0x43, 0xB6);
    // The divisor goes in as two writes to one port, low byte first: 2711 is 0x0A97, so 0x97 and
    // then 0x0A. Reversed, it would set another frequency.
    t.PortOutByte(0x42, 2711 & 0xFF);
    t.PortOutByte(0x42, 2711 >> 8);
    // Bits 0 and 1 turn the speaker on. The port is read first so that its other bits stay as they
    // are.
    t.PortOutByte(0x61, t.PortInByte(0x61) | 0x03);
    t.HostSleep(300);
    // Clearing the two bits ends the tone. Its length is the 300 ms the kernel's clock slept in
    // between, and the frequency, 440.1 Hz, is recorded as 440.
    t.PortOutByte(0x61, t.PortInByte(0x61) & 0xFC);
    EXPECT_EQ(kernel().speaker().tones(), (std::vector<Tone>{{440, 300}}));

    // Either direction faults on the one port byte it names.
    Process& plain = process();
    const std::function<void()> accesses[] = {[&] { plain.mainThread().PortInByte(0x80); },
                                              [&] { plain.mainThread().PortOutByte(0x80, 1); }};
    for (const auto& access : accesses) {
        try {
            access();
            ADD_FAILURE() << "no fault";
        } catch (const ProtectionFault& f) {
            EXPECT_EQ(f.kind(), ProtectionFault::Kind::Privilege);
            // A port has no segment, so the fault names it as an offset under selector 0.
            EXPECT_EQ(f.address(), FarPtr::make(0, 0x80));
            EXPECT_EQ(f.length(), 1u);
        }
    }
    // Still the two codes written earlier: the refused write of 1 was not recorded.
    EXPECT_EQ(kernel().ports().diagnosticCodes().size(), 2u);
}

}  // namespace
}  // namespace qrx::zephos::test
