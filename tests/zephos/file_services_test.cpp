// The kernel's open, read, write, seek and close services as a thread calls
// them: open actions, access and share modes, the per-handle file pointer,
// pointer checks and the host calls each service costs.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <optional>
#include <thread>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/file_handles.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;
using namespace open_mode;

// These flags combine. kOpen and kReplace say what happens to a file that exists, kCreate what
// happens to one that does not. With kCreate alone an existing file is refused, and without
// kCreate a missing one is.
constexpr std::uint16_t kOpen = open_flag::kOpenIfExists;
constexpr std::uint16_t kCreate = open_flag::kCreateIfNew;
constexpr std::uint16_t kReplace = open_flag::kReplaceIfExists;

// Every test starts with a ten-byte digits.txt in which the byte at offset n is the digit n, so
// the data a read returns also shows where it began.
class FileServices : public DriveFixture {
protected:
    void SetUp() override {
        // Written from the Linux side before any kernel exists, since the fixture builds one on
        // first use.
        dir.write("digits.txt", "0123456789");
        fs::create_directories(dir.path() / "work" / "sub");
    }
};

// Crosses a file that exists or not with the open flags, and checks the code, the action reported
// and what Linux finds in the directory afterwards.
TEST_F(FileServices, OpenActsOnWhetherTheFileExists) {
    struct Case {
        bool exists;
        std::uint16_t flags;
        std::uint32_t size;
        std::uint16_t code;
        std::uint16_t action;
        std::optional<std::string> after;  // none: no file
    };
    // The size counts only where the open makes or empties the file: 9 given with a plain open
    // leaves "hello" as it was, while 3 given with a replace leaves three zero bytes. A refused
    // open leaves the directory as it found it.
    const Case cases[] = {
        {true, kOpen, 0, code::kOk, open_action::kExisted, "hello"},
        {true, kOpen | kCreate, 9, code::kOk, open_action::kExisted, "hello"},
        {true, kReplace, 0, code::kOk, open_action::kReplaced, ""},
        {true, kReplace | kCreate, 3, code::kOk, open_action::kReplaced, std::string(3, '\0')},
        {true, kCreate, 0, code::kOpenFailed, 0, "hello"},
        {false, kCreate, 4, code::kOk, open_action::kCreated, std::string(4, '\0')},
        {false, kCreate | kReplace, 0, code::kOk, open_action::kCreated, ""},
        {false, kOpen, 0, code::kFileNotFound, 0, std::nullopt},
        {false, kReplace, 0, code::kFileNotFound, 0, std::nullopt},
    };
    // Relative names, so the process's current directory takes part.
    Process& p = process("C:\\WORK");
    // A file name of its own for each row, so that no row sees what an earlier one created or
    // replaced.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "case" + std::to_string(n++) + ".txt";
        SCOPED_TRACE(testing::Message() << name << (c.exists ? " existing" : " new") << " flags 0x"
                                        << std::hex << c.flags);
        // The Linux directory is "work" while the process stands in C:\WORK, so the rows also
        // depend on names being matched without regard to case.
        if (c.exists) dir.write("work/" + name, "hello");
        OpenOutcome got = hostOpen(p, name, c.flags, kReadWrite | kDenyNone, c.size);
        EXPECT_EQ(got.rc, c.code);
        // A refused open has no action or handle to judge. A granted one is closed again, so that
        // no handle outlives its row.
        if (got.rc == code::kOk) {
            EXPECT_EQ(got.action, c.action);
            EXPECT_EQ(p.mainThread().HostClose(got.handle), code::kOk);
        }
        // contents() gives an empty string for a missing file too, so the rows that expect no file
        // ask for its absence instead.
        if (c.after)
            EXPECT_EQ(contents("work/" + name), *c.after);
        else
            EXPECT_FALSE(fs::exists(dir.path() / "work" / name));
    }
}

// Each row carries one reason for refusal and expects the code that names it; the one row that is
// granted shows that the read-only file can be opened as such.
TEST_F(FileServices, OpenRefusesWhatItCannotGrant) {
    dir.write("readonly.txt", "keep");
    // No write permission for anyone, which is what the kernel has to honour when a program asks
    // for write access.
    fs::permissions(dir.path() / "readonly.txt",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        const char* path;
        std::uint16_t flags;
        std::uint16_t mode;
        std::uint32_t reserved;
        std::uint16_t code;
    };
    // The first three rows spoil the mode word (access values 3 and 7, share value 0x50), the next
    // three the open flags, and the seventh the reserved long. Then come directories, the
    // read-only file, and names that fail at the directory, at the drive or by a wildcard.
    // Replacing the read-only file is refused even with read access, because a replace empties the
    // file.
    const Case cases[] = {
        {"digits.txt", kOpen, 3 | kDenyNone, 0, code::kInvalidAccess},
        {"digits.txt", kOpen, 7 | kDenyNone, 0, code::kInvalidAccess},
        {"digits.txt", kOpen, kReadOnly | 0x50, 0, code::kInvalidAccess},
        {"digits.txt", 0x03, kReadOnly | kDenyNone, 0, code::kInvalidParameter},
        {"digits.txt", 0x20, kReadOnly | kDenyNone, 0, code::kInvalidParameter},
        {"digits.txt", 0x101, kReadOnly | kDenyNone, 0, code::kInvalidParameter},
        {"digits.txt", kOpen, kReadOnly | kDenyNone, 1, code::kInvalidParameter},
        {"work", kOpen, kReadOnly | kDenyNone, 0, code::kAccessDenied},
        {"C:\\", kOpen, kReadOnly | kDenyNone, 0, code::kAccessDenied},
        {"readonly.txt", kOpen, kReadWrite | kDenyNone, 0, code::kAccessDenied},
        {"readonly.txt", kOpen, kWriteOnly | kDenyNone, 0, code::kAccessDenied},
        {"readonly.txt", kReplace, kReadOnly | kDenyNone, 0, code::kAccessDenied},
        {"readonly.txt", kOpen, kReadOnly | kDenyNone, 0, code::kOk},
        {"nodir\\new.txt", kCreate, kReadWrite | kDenyNone, 0, code::kPathNotFound},
        {"Q:\\new.txt", kCreate, kReadWrite | kDenyNone, 0, code::kInvalidDrive},
        {"new?.txt", kCreate, kReadWrite | kDenyNone, 0, code::kInvalidName},
    };
    Process& p = process();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " flags 0x" << std::hex << c.flags << " mode 0x"
                                        << c.mode << " reserved " << c.reserved);
        OpenOutcome got = hostOpen(p, c.path, c.flags, c.mode, 0, c.reserved);
        EXPECT_EQ(got.rc, c.code);
        // Closed so that the table holds no open file for the next row.
        if (got.rc == code::kOk) p.mainThread().HostClose(got.handle);
    }
    // Neither the refused replace nor the refused write opens touched the file.
    EXPECT_EQ(contents("readonly.txt"), "keep");
}

// A handle permits what it was opened for and nothing more, and stops being a handle once closed.
TEST_F(FileServices, TransfersNeedTheHandlesAccessAndAnOpenHandle) {
    Process& p = process();
    Thread& t = p.mainThread();
    // Both opens deny nothing, so the reader and the writer can hold the same file side by side.
    OpenOutcome reader = hostOpen(p, "digits.txt", kOpen, kReadOnly | kDenyNone);
    OpenOutcome writer = hostOpen(p, "digits.txt", kOpen, kWriteOnly | kDenyNone);
    ASSERT_EQ(reader.rc, code::kOk);
    ASSERT_EQ(writer.rc, code::kOk);

    // The file would allow both transfers; what refuses them is the access recorded with the
    // handle.
    EXPECT_EQ(hostWrite(p, reader.handle, "X"), code::kAccessDenied);
    EXPECT_EQ(hostRead(p, writer.handle, 1).rc, code::kAccessDenied);
    EXPECT_EQ(contents("digits.txt"), "0123456789");

    // 0 to 2 are not open because process() closes the standard handles. 99 and 0xFFFF were never
    // given out: the two opens above took the first free numbers, from 3 up.
    for (std::uint16_t bad : {0, 1, 2, 99, 0xFFFF}) {
        SCOPED_TRACE(testing::Message() << "handle " << bad);
        EXPECT_EQ(hostRead(p, bad, 1).rc, code::kInvalidHandle);
        EXPECT_EQ(hostWrite(p, bad, "X"), code::kInvalidHandle);
        EXPECT_EQ(hostSeek(p, bad, 0, 0).rc, code::kInvalidHandle);
        EXPECT_EQ(t.HostClose(bad), code::kInvalidHandle);
    }
    EXPECT_EQ(t.HostClose(reader.handle), code::kOk);
    // The first close freed the entry, so a second close and a read find nothing under that
    // number.
    EXPECT_EQ(t.HostClose(reader.handle), code::kInvalidHandle);
    EXPECT_EQ(hostRead(p, reader.handle, 1).rc, code::kInvalidHandle);
}

// Fills the process's handle table to its limit, then frees two entries to see which one is given
// out first.
TEST_F(FileServices, HandlesStartAtThreeAndTheLowestFreeIsReused) {
    Process& p = process();
    // Read access that denies nothing, so the same file can be opened again and again and the
    // table is what runs out.
    auto open = [&] { return hostOpen(p, "digits.txt", kOpen, kReadOnly | kDenyNone); };
    std::vector<std::uint16_t> handles;
    // Ends at the first refusal, which has to be the full table and no other code.
    for (;;) {
        OpenOutcome got = open();
        if (got.rc != code::kOk) {
            EXPECT_EQ(got.rc, code::kTooManyOpenFiles);
            break;
        }
        handles.push_back(got.handle);
    }
    // The table has room for the numbers from kFirstHandle up to but not including kHandleLimit;
    // the loop below checks that they came in order without a gap.
    ASSERT_EQ(handles.size(), std::size_t{ProcessFiles::kHandleLimit - ProcessFiles::kFirstHandle});
    for (std::size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(handles[i], ProcessFiles::kFirstHandle + i);

    // A full table creates nothing.
    EXPECT_EQ(hostOpen(p, "new.txt", kCreate, kReadWrite | kDenyNone).rc, code::kTooManyOpenFiles);
    // The place in the table has to be found before the file is created; the other way round, a
    // refused open would leave an empty new.txt behind.
    EXPECT_FALSE(fs::exists(dir.path() / "new.txt"));

    // 7 is freed before 5, yet 5 comes back first: the lowest free number wins, not the one freed
    // last or first.
    ASSERT_EQ(p.mainThread().HostClose(7), code::kOk);
    ASSERT_EQ(p.mainThread().HostClose(5), code::kOk);
    EXPECT_EQ(open().handle, 5);
    EXPECT_EQ(open().handle, 7);
}

constexpr std::uint16_t kRO = kReadOnly, kWO = kWriteOnly, kRW = kReadWrite;

// The second open is tested both ways: its access against what the first denies, and what it
// denies against the access the first already has. Either clash refuses it.
TEST_F(FileServices, ShareModesApplyAcrossProcesses) {
    struct Case {
        std::uint16_t first;
        std::uint16_t second;
        std::uint16_t code;
    };
    // Worked from two rows: read-write followed by a reader that denies writing fails because the
    // first open is a writer; a writer that denies reading followed by another writer passes
    // because neither of them reads.
    const Case cases[] = {
        {kRO | kDenyNone, kRO | kDenyNone, code::kOk},
        {kRW | kDenyNone, kRW | kDenyNone, code::kOk},
        {kRO | kDenyWrite, kRO | kDenyNone, code::kOk},
        {kRO | kDenyWrite, kRW | kDenyNone, code::kSharingViolation},
        {kRW | kDenyNone, kRO | kDenyWrite, code::kSharingViolation},
        {kRO | kDenyNone, kRO | kDenyWrite, code::kOk},
        {kRO | kDenyRead, kRO | kDenyNone, code::kSharingViolation},
        {kWO | kDenyRead, kWO | kDenyNone, code::kOk},
        {kRO | kDenyNone, kWO | kDenyRead, code::kSharingViolation},
        {kRO | kDenyReadWrite, kRO | kDenyNone, code::kSharingViolation},
        {kWO | kDenyNone, kRO | kDenyReadWrite, code::kSharingViolation},
        // No sharing mode given denies writers only.
        {kRO, kRO | kDenyNone, code::kOk},
        {kRO, kWO | kDenyNone, code::kSharingViolation},
    };
    Process& a = process();
    Process& b = process();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "first mode 0x" << c.first << ", second 0x"
                                        << c.second);
        OpenOutcome first = hostOpen(a, "digits.txt", kOpen, c.first);
        ASSERT_EQ(first.rc, code::kOk);
        // The name is spelled in capitals on purpose: the clash has to be found for the file,
        // however its name is written.
        OpenOutcome second = hostOpen(b, "DIGITS.TXT", kOpen, c.second);
        EXPECT_EQ(second.rc, c.code);
        if (second.rc == code::kOk) b.mainThread().HostClose(second.handle);
        // With both handles closed the next row meets a file that nobody holds.
        a.mainThread().HostClose(first.handle);
    }
}

// A refused replace must not have truncated the file on its way to the refusal.
TEST_F(FileServices, AClashingReplaceLeavesTheFileIntact) {
    Process& a = process();
    Process& b = process();
    // The handle is not kept because nothing closes it: process a has to hold its deny-write
    // through all the opens that follow.
    ASSERT_EQ(hostOpen(a, "digits.txt", kOpen, kRO | kDenyWrite).rc, code::kOk);
    // A replace truncates whatever the access it asks for.
    for (std::uint16_t mode : {kRW | kDenyNone, kRO | kDenyNone, kWO | kDenyNone}) {
        EXPECT_EQ(hostOpen(b, "digits.txt", kReplace, mode).rc, code::kSharingViolation) << std::hex << mode;
        // Looked at after each attempt, since a truncation made before the share check would leave
        // the right code and an empty file.
        EXPECT_EQ(contents("digits.txt"), "0123456789") << std::hex << mode;
    }
}

// For sharing, a replace is a write even when the handle it returns may only read.
TEST_F(FileServices, AReadOnlyReplaceCountsAsAWriterAgainstLaterOpeners) {
    Process& a = process();
    Process& b = process();
    OpenOutcome replaced = hostOpen(a, "digits.txt", kReplace, kRO | kDenyNone);
    ASSERT_EQ(replaced.rc, code::kOk);
    // This open denies writers, and the replace by process a still counts as one although its mode
    // word asks for reading.
    EXPECT_EQ(hostOpen(b, "digits.txt", kOpen, kRO | kDenyWrite).rc, code::kSharingViolation);
    // The handle itself still only reads.
    std::uint8_t byte = 'x';
    FarPtr buffer = a.newSegment(2), count = a.newSegment(2);
    writeByte(a.segments(), buffer, byte);
    // Refused by the handle's own access: being counted as a writer for sharing gives no right to
    // write.
    EXPECT_EQ(a.mainThread().HostWrite(replaced.handle, buffer, 1, count), code::kAccessDenied);
    a.mainThread().HostClose(replaced.handle);
    // Empty from the replace; a write that got through would have left an "x".
    EXPECT_EQ(contents("digits.txt"), "");
}

// The holder is another Linux process with a kernel of its own.
TEST_F(FileServices, AReadOnlyReplaceIsRefusedByAnotherProcesssDenyWrite) {
    // Carries one byte from the child, sent once its open has succeeded or failed, so the parent
    // does not try the replace too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Forked before this test has called kernel() or process(), so the child inherits no kernel
    // and builds its own over the same directory.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        KernelConfig config;
        config.drives = {{'C', dir.path()}};
        Kernel own(std::move(config));
        ProcessSpec spec;
        spec.currentDirectory = "C:\\";
        spec.standardHandles.fill(StandardHandle::closed());
        Process& p = own.createProcess(std::move(spec));
        // The child then sleeps with the file open until the parent kills it. The alarm ends it
        // after 20 seconds should the parent not get that far, and _exit keeps it from running on
        // into the test runner's own shutdown.
        const char c = hostOpen(p, "digits.txt", kOpen, kRO | kDenyWrite).rc == code::kOk ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::alarm(20);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // Blocks until the child reports or dies. The parent has closed its copy of the write end, so
    // a child that dies without a word gives end of file here instead of an endless wait.
    const bool heard = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    // Stays 0xFFFF if the child did not get its file, so a replace that was not tried cannot pass
    // for a refused one.
    std::uint16_t rc = 0xFFFF;
    if (heard && c == 'y') rc = hostOpen(process(), "digits.txt", kReplace, kRO | kDenyNone).rc;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Asserted only after the child has been killed and waited for: an ASSERT leaves the function
    // at once and would otherwise leave the child behind.
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(rc, code::kSharingViolation);
    EXPECT_EQ(contents("digits.txt"), "0123456789");
}

// A share mode lasts as long as its handle, whether that ends by a close or with the table that
// holds it.
TEST_F(FileServices, ClosingAndProcessEndLetOthersIn) {
    Process& a = process();
    Process& b = process();
    OpenOutcome exclusive = hostOpen(a, "digits.txt", kOpen, kRO | kDenyReadWrite);
    ASSERT_EQ(exclusive.rc, code::kOk);
    EXPECT_EQ(hostOpen(b, "digits.txt", kOpen, kRO | kDenyNone).rc, code::kSharingViolation);
    a.mainThread().HostClose(exclusive.handle);
    OpenOutcome reopened = hostOpen(b, "digits.txt", kOpen, kRO | kDenyNone);
    EXPECT_EQ(reopened.rc, code::kOk);
    b.mainThread().HostClose(reopened.handle);

    {
        // A handle table of its own on the kernel's file system stands in for a process that ends:
        // it opens the file exclusively, and leaving the block destroys it without any close.
        ProcessFiles ending(kernel().files());
        OpenRequest exclusive;
        exclusive.flags = kOpen;
        exclusive.mode = kRO | kDenyReadWrite;
        OpenResult held;
        // This call sits below the thread services, so it takes plain strings: the path, then the
        // current directory.
        ASSERT_EQ(ending.open("C:\\digits.txt", "C:\\", exclusive, held), code::kOk);
        EXPECT_EQ(hostOpen(b, "digits.txt", kOpen, kRO | kDenyNone).rc, code::kSharingViolation);
    }
    // Granted only if destroying the table released the exclusive open.
    EXPECT_EQ(hostOpen(b, "digits.txt", kOpen, kRO | kDenyNone).rc, code::kOk);
}

// Walks one handle through reads and moves, while a second handle on the same file stays untouched
// until the end.
TEST_F(FileServices, EachHandleKeepsItsOwnFilePointer) {
    Process& p = process();
    OpenOutcome file = hostOpen(p, "digits.txt", kOpen, kRO | kDenyNone);
    OpenOutcome other = hostOpen(p, "digits.txt", kOpen, kRO | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    ASSERT_EQ(other.rc, code::kOk);

    struct Step {
        char op;  // r: read `n` bytes; s: move by `n` from `method`
        std::int32_t n;
        std::uint16_t method;
        std::uint16_t code;
        std::string data;  // read
        std::uint32_t position;  // seek
    };
    // The steps build on one another. Reading 4 and moving on by 2 gives 6; the read of 10 returns
    // the four bytes left and stops at 10, where a further read succeeds with no data. Three back
    // from the end is 7, and two bytes read make it 9. From there the moves to -1 fail, whichever
    // point they count from, and so does method 3; the pointer is still 9. Moving past the end to
    // 20 is allowed.
    const Step steps[] = {
        {'r', 4, 0, code::kOk, "0123", 0},
        {'s', 2, 1, code::kOk, "", 6},
        {'r', 10, 0, code::kOk, "6789", 0},
        {'r', 5, 0, code::kOk, "", 0},  // at the end
        {'s', -3, 2, code::kOk, "", 7},
        {'r', 2, 0, code::kOk, "78", 0},
        {'s', -1, 0, code::kNegativeSeek, "", 0},
        {'s', -10, 1, code::kNegativeSeek, "", 0},
        {'s', -11, 2, code::kNegativeSeek, "", 0},
        {'s', 0, 3, code::kInvalidFunction, "", 0},
        {'s', 0, 1, code::kOk, "", 9},  // the failed moves left it
        {'s', 0x7FFFFFFF, 0, code::kOk, "", 0x7FFFFFFFu},
        {'s', 1, 1, code::kInvalidParameter, "", 0},  // past the largest signed position
        {'s', 0, 1, code::kOk, "", 0x7FFFFFFFu},
        {'s', 20, 0, code::kOk, "", 20},
        {'r', 1, 0, code::kOk, "", 0},
        {'s', 0, 0, code::kOk, "", 0},
        {'r', 1, 0, code::kOk, "0", 0},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++ << ": " << s.op << " " << s.n
                                        << " method " << s.method);
        if (s.op == 'r') {
            ReadOutcome got = hostRead(p, file.handle, static_cast<std::uint16_t>(s.n));
            EXPECT_EQ(got.rc, s.code);
            EXPECT_EQ(got.data, s.data);
        } else {
            SeekOutcome got = hostSeek(p, file.handle, s.n, s.method);
            EXPECT_EQ(got.rc, s.code);
            // A refused move leaves nothing to compare; its row just holds 0 there.
            if (got.rc == code::kOk) {
                EXPECT_EQ(got.position, s.position);
            }
        }
    }
    // Still at the start, whatever was done through the first handle.
    EXPECT_EQ(hostRead(p, other.handle, 3).data, "012");
}

// Checks where the bytes go, how far the pointer moves and how many host calls a write costs.
TEST_F(FileServices, WritesLandAtTheFilePointer) {
    Process& p = process();
    OpenOutcome file = hostOpen(p, "work\\out.txt", kCreate, kRW | kDenyReadWrite);
    ASSERT_EQ(file.rc, code::kOk);
    std::uint16_t written = 0;
    // Taken after the open, so that the open's own calls are not counted.
    const std::uint64_t before = kernel().files().posixCalls();
    EXPECT_EQ(hostWrite(p, file.handle, "abcdef", &written), code::kOk);
    EXPECT_EQ(written, 6);
    // Linux is asked whether another process locks the bytes, then writes.
    EXPECT_EQ(kernel().files().posixCalls() - before, 2u) << "one lock test and one host write";
    // Set to a value the service would not store, so the 0 below shows that an empty write does
    // report its count.
    written = 7;
    EXPECT_EQ(hostWrite(p, file.handle, "", &written), code::kOk);
    EXPECT_EQ(written, 0) << "nothing written";
    EXPECT_EQ(kernel().files().posixCalls() - before, 2u) << "nothing asked of the host";
    // From position 2 the two letters replace "cd" and leave the pointer at 4; the file keeps its
    // length of six bytes.
    EXPECT_EQ(hostSeek(p, file.handle, 2, 0).rc, code::kOk);
    EXPECT_EQ(hostWrite(p, file.handle, "XY"), code::kOk);
    EXPECT_EQ(hostSeek(p, file.handle, 0, 1).position, 4u);
    EXPECT_EQ(hostSeek(p, file.handle, 0, 0).rc, code::kOk);
    EXPECT_EQ(hostRead(p, file.handle, 10).data, "abXYef");
    // The handle is still open here, so the bytes have reached Linux without waiting for a close.
    EXPECT_EQ(contents("work/out.txt"), "abXYef");
}

// Far pointers are checked before a service acts: after each fault the directory, the file and the
// file pointer are as they were.
TEST_F(FileServices, BadPointersFaultBeforeAnyEffect) {
    Process& p = process();
    Thread& t = p.mainThread();
    FarPtr out = p.newSegment(4);
    FarPtr small = p.newSegment(4);

    EXPECT_THROW(t.HostOpen(FarPtr{}, out, out + 2, 0, 0, kOpen, kRO | kDenyNone, 0), ProtectionFault);
    // The path is good and the place for the handle is not. The fault has to come before the file
    // is created, or made.txt would be left with no handle to it.
    EXPECT_THROW(t.HostOpen(p.newString("made.txt"), FarPtr{}, out, 0, 0, kCreate, kRW | kDenyNone, 0),
                 ProtectionFault);
    EXPECT_FALSE(fs::exists(dir.path() / "made.txt"));

    OpenOutcome file = hostOpen(p, "digits.txt", kOpen, kRW | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    // Eight bytes are asked for in a segment of four, although the start of the buffer is valid:
    // the whole range has to be checked, not just its first byte.
    EXPECT_THROW(t.HostRead(file.handle, small, 8, out), ProtectionFault);
    EXPECT_THROW(t.HostRead(file.handle, small, 2, FarPtr{}), ProtectionFault);
    EXPECT_THROW(t.HostRead(file.handle, FarPtr::make(p.globalInfoSegment(), 0), 2, out),
                 ProtectionFault);  // a read-only segment
    EXPECT_THROW(t.HostWrite(file.handle, small, 8, out), ProtectionFault);
    EXPECT_THROW(t.HostMoveFilePointer(file.handle, 5, 0, FarPtr{}), ProtectionFault);
    // "01" comes from position 0, so neither the faulting reads nor the faulting move to 5 has
    // shifted the pointer.
    EXPECT_EQ(hostRead(p, file.handle, 2).data, "01");
    EXPECT_EQ(contents("digits.txt"), "0123456789");
}

TEST_F(FileServices, ASeekAndReadCostOneHostCall) {
    Process& p = process();
    OpenOutcome file = hostOpen(p, "digits.txt", kOpen, kRO | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    // The segments are made once and the thread is called directly, so the same memory serves all
    // the calls being counted.
    FarPtr buffer = p.newSegment(8);
    FarPtr out = p.newSegment(4);
    Thread& t = p.mainThread();
    const FileSystem& files = kernel().files();

    std::uint64_t before = files.posixCalls();
    // Moves from the start or from the current position are arithmetic on the stored pointer, here
    // 5 and then 3, and need nothing from Linux.
    ASSERT_EQ(t.HostMoveFilePointer(file.handle, 5, 0, out), code::kOk);
    ASSERT_EQ(t.HostMoveFilePointer(file.handle, -2, 1, out), code::kOk);
    EXPECT_EQ(files.posixCalls() - before, 0u);
    // The position goes along with the read: one call in all, not a seek followed by a read.
    ASSERT_EQ(t.HostRead(file.handle, buffer, 3, out), code::kOk);
    EXPECT_EQ(files.posixCalls() - before, 1u);
    EXPECT_EQ(hostRead(p, file.handle, 0).rc, code::kOk);
    EXPECT_EQ(files.posixCalls() - before, 1u);  // nothing to transfer, nothing asked of the host
    // A seek from the end asks the host for the file's size, once.
    ASSERT_EQ(t.HostMoveFilePointer(file.handle, -1, 2, out), code::kOk);
    EXPECT_EQ(files.posixCalls() - before, 2u);
}

// A positioned read against a move from the start and a read on a second
// handle of the same file: the same code, bytes and pointer afterwards, in
// one host call.
TEST_F(FileServices, APositionedReadIsAMoveAndAReadInOneHostCall) {
    // The first handle does the positioned reads, the second the move and read they are measured
    // against; both begin at 0 and have to stay in step.
    Process& p = process();
    OpenOutcome file = hostOpen(p, "digits.txt", kOpen, kRO | kDenyNone);
    OpenOutcome pair = hostOpen(p, "digits.txt", kOpen, kRO | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    ASSERT_EQ(pair.rc, code::kOk);
    // Among the rows, 8 with a count of 5 runs over the end and yields "89"; 10 and 20 lie at and
    // past the end; 5 with a count of 0 reads nothing but still moves. The negative offsets are
    // refused, INT32_MIN included.
    const struct { std::int32_t offset; std::uint16_t count; } cases[] = {
        {0, 4}, {3, 4}, {8, 5}, {10, 1}, {20, 3}, {5, 0}, {-1, 2}, {0x7FFFFFFF, 1}, {INT32_MIN, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " count " << c.count);
        const std::uint64_t before = kernel().files().posixCalls();
        ReadOutcome got = hostReadAt(p, file.handle, c.offset, c.count);
        // Taken before the second handle does its part, because the counter belongs to the kernel
        // and counts for both handles.
        const std::uint64_t calls = kernel().files().posixCalls() - before;
        SeekOutcome moved = hostSeek(p, pair.handle, c.offset, 0);
        // If the move is refused, its code is the expected result and no read is made, as the
        // single service must behave.
        ReadOutcome want = moved.rc != code::kOk ? ReadOutcome{moved.rc, {}} : hostRead(p, pair.handle, c.count);
        EXPECT_EQ(got.rc, want.rc);
        EXPECT_EQ(got.data, want.data);
        // Compared after refusals too, when both pointers have to stay where the row before left
        // them.
        EXPECT_EQ(hostSeek(p, file.handle, 0, 1).position, hostSeek(p, pair.handle, 0, 1).position);
        // At most one, not exactly one: a refused offset or a count of 0 may cost none.
        EXPECT_LE(calls, 1u);
    }
    // The handle is looked at before the buffer, and a refused move before
    // the buffer too; once the move is made, a bad buffer faults.
    Thread& t = p.mainThread();
    FarPtr out = p.newSegment(2);
    // Handle 200 is not open and the buffer is null. Getting a code and not a fault shows which of
    // the two is looked at first.
    EXPECT_EQ(t.HostReadAt(200, 0, FarPtr{}, 4, out), code::kInvalidHandle);
    EXPECT_EQ(t.HostReadAt(file.handle, -5, FarPtr{}, 4, out), code::kNegativeSeek);
    EXPECT_THROW(t.HostReadAt(file.handle, 2, FarPtr{}, 4, out), ProtectionFault);
    EXPECT_THROW(t.HostReadAt(file.handle, 2, p.newSegment(4), 4, FarPtr{}), ProtectionFault);
    // The faulting reads have still moved the pointer to 2. The table above left it at the largest
    // position, so "23" can come from nowhere else.
    EXPECT_EQ(hostRead(p, file.handle, 2).data, "23");
}

// Four threads open, move, read and close at the same time in one process, sharing its handle
// table and its segments.
TEST_F(FileServices, ThreadsOfAProcessShareItsTable) {
    std::string pattern;
    for (int i = 0; i < 4096; ++i) pattern += static_cast<char>('a' + i % 26);
    dir.write("pattern.txt", pattern);
    Process& p = process();
    constexpr int kThreads = 4;
    std::vector<Thread*> threads;
    // Created here, one after another, before any of them runs; each Linux thread below then uses
    // the simulated thread that has its index.
    for (int i = 0; i < kThreads; ++i) threads.push_back(&p.createThread());

    // The threads only count what goes wrong; the verdict is given once they have all been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> running;
    for (int i = 0; i < kThreads; ++i) {
        running.emplace_back([&, i] {
            Thread& t = *threads[static_cast<std::size_t>(i)];
            // Every thread has its own result, buffer and path segments, so a wrong byte cannot
            // come from another thread's buffer.
            FarPtr out = p.newSegment(4);
            FarPtr buffer = p.newSegment(16);
            FarPtr path = p.newString("pattern.txt");
            for (int round = 0; round < 50; ++round) {
                if (t.HostOpen(path, out, out + 2, 0, 0, kOpen, kRO | kDenyNone, 0) != code::kOk) {
                    ++failures;
                    return;
                }
                // Taken out now, because the move and the read below reuse the same segment for
                // their results.
                std::uint16_t handle = readWord(p.segments(), out);
                // Spreads threads and rounds over the file: thread 3 in round 49 reads at (2991 +
                // 6419) % 4080 = 1250. The highest position is 4079, so all 16 bytes lie within
                // the 4096 of the file.
                std::int32_t at = (i * 997 + round * 131) % 4080;
                if (t.HostMoveFilePointer(handle, at, 0, out) != code::kOk ||
                    t.HostRead(handle, buffer, 16, out) != code::kOk || readWord(p.segments(), out) != 16) {
                    ++failures;
                } else {
                    auto got = readSpan(p.segments(), buffer, 16);
                    const std::string expected = pattern.substr(static_cast<std::size_t>(at), 16);
                    if (std::string(got.begin(), got.end()) != expected) ++failures;
                }
                // Closed in each round, whether or not the read was right, so the table holds at
                // most one file per thread.
                if (t.HostClose(handle) != code::kOk) ++failures;
            }
        });
    }
    // The lambdas refer to this function's locals, so all threads have to be finished before the
    // count is read and the function returns.
    for (auto& r : running) r.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace qrx::zephos::test
