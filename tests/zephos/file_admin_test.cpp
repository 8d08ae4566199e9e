// The kernel's byte-range locks, attributes, names, directories and
// extended attributes, over real files in a temporary directory.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/file_handles.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;
using namespace open_mode;

constexpr std::uint16_t kOpen = open_flag::kOpenIfExists;



// Each test starts with data.bin holding 100 bytes of 'd', so the offsets in the tests lie inside
// the file and a changed byte shows.
class FileAdmin : public DriveFixture {
protected:
    void SetUp() override { dir.write("data.bin", std::string(100, 'd')); }
    // Deny-none sharing lets several handles, also of different processes, be open on one file,
    // which the lock tests depend on. The check is an EXPECT because a helper that returns a value
    // can't use ASSERT; after a failed open the test goes on with whatever handle came back.
    std::uint16_t openShared(Process& p, std::string_view name, std::uint16_t access = kReadWrite) {
        OpenOutcome o = hostOpen(p, name, kOpen, access | kDenyNone);
        EXPECT_EQ(o.rc, code::kOk) << name;
        return o.handle;
    }
};

TEST_F(FileAdmin, LockedRangesRefuseOtherHandlesTransfersOnly) {
    Process& a = process();
    Process& b = process();
    const std::uint16_t ha = openShared(a, "data.bin"), hb = openShared(b, "DATA.BIN");
    ASSERT_EQ(hostLock(a, ha, 10, 20), code::kOk);  // bytes 10 to 29

    // A transfer is refused when it shares at least one byte with the lock on 10 to 29. Count 10
    // from 0 ends at byte 9 and passes, while count 11 reaches byte 10 and is refused. Byte 29 is
    // the last one locked and byte 30 the first one free. A count of 0 touches nothing.
    struct Case {
        std::uint32_t at, count;
        std::uint16_t other;  // what b gets
    };
    const Case cases[] = {{0, 10, code::kOk}, {0, 11, code::kLockViolation}, {29, 1, code::kLockViolation},
                          {30, 5, code::kOk}, {15, 2, code::kLockViolation}, {5, 0, code::kOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.at << " count " << c.count);
        ASSERT_EQ(hostSeek(b, hb, c.at, 0).rc, code::kOk);
        EXPECT_EQ(hostRead(b, hb, static_cast<std::uint16_t>(c.count)).rc, c.other);
        // The read may have moved the file pointer, so it is set back to let the write cover the
        // same bytes.
        ASSERT_EQ(hostSeek(b, hb, c.at, 0).rc, code::kOk);
        EXPECT_EQ(hostWrite(b, hb, std::string(c.count, 'x')), c.other);
        // The holder itself reads and writes its range.
        ASSERT_EQ(hostSeek(a, ha, c.at, 0).rc, code::kOk);
        EXPECT_EQ(hostRead(a, ha, static_cast<std::uint16_t>(c.count)).rc, code::kOk);
    }
    // The permitted writes changed bytes 0 to 9 and 30 to 34 to 'x'. The locked bytes must still
    // be 'd', so a refused write that got through in part would show here.
    EXPECT_EQ(contents("data.bin").substr(10, 20), std::string(20, 'd'));
}

// The requests build on each other, so their order matters: each expectation depends on the ranges
// that earlier lines left locked.
TEST_F(FileAdmin, LockRequestsOverlapUnlockExactlyAndGoWithTheirHandle) {
    Process& a = process();
    Process& b = process();
    const std::uint16_t ha = openShared(a, "data.bin"), hb = openShared(b, "data.bin");
    ASSERT_EQ(hostLock(a, ha, 0, 10), code::kOk);
    // Bytes 9 to 13 share byte 9 with a's range 0 to 9, and one shared byte is enough.
    EXPECT_EQ(hostLock(b, hb, 9, 5), code::kLockViolation);
    EXPECT_EQ(hostLock(a, ha, 5, 1), code::kLockViolation);  // its own range too
    EXPECT_EQ(hostLock(b, hb, 10, 5), code::kOk);             // adjacent
    EXPECT_EQ(hostUnlock(b, hb, 0, 10), code::kNotLocked);    // not its lock
    EXPECT_EQ(hostUnlock(a, ha, 0, 9), code::kNotLocked);     // not the range locked
    // Unlock and lock in one request: the unlock comes first.
    EXPECT_EQ(a.mainThread().HostLockRange(ha, hostRange(a, 0, 10), hostRange(a, 0, 4)), code::kOk);
    // The request above changed a's lock from 0 to 9 into 0 to 3, which frees 4 to 9 for b. Had
    // the new lock been tried before the unlock, it would have overlapped a's own old range and
    // been refused.
    EXPECT_EQ(hostLock(b, hb, 4, 6), code::kOk);
    EXPECT_EQ(hostLock(b, hb, 0, 1), code::kLockViolation);
    // Closing the handle drops its lock on 0 to 3 without an unlock request, so b's next request
    // for the same bytes succeeds.
    ASSERT_EQ(a.mainThread().HostClose(ha), code::kOk);
    EXPECT_EQ(hostLock(b, hb, 0, 4), code::kOk);
    EXPECT_EQ(a.mainThread().HostLockRange(ha, FarPtr{}, hostRange(a, 50, 1)), code::kInvalidHandle);
}

TEST_F(FileAdmin, AnEndedProcessGivesBackItsLocks) {
    Process& a = process();
    Process& b = process();
    const std::uint16_t ha = openShared(a, "data.bin"), hb = openShared(b, "data.bin");
    ASSERT_EQ(hostLock(a, ha, 0, 50), code::kOk);
    // The process ends with its handle open and its range locked. Ending must close the handle,
    // and the lock has to go with it, or b could not take the same 50 bytes below.
    a.end(0);
    EXPECT_EQ(a.files().openHandles(), 0u);
    EXPECT_EQ(hostLock(b, hb, 0, 50), code::kOk);
}

TEST_F(FileAdmin, TheLockCheckCostsNoHostCall) {
    Process& a = process();
    Process& b = process();
    const std::uint16_t ha = openShared(a, "data.bin"), hb = openShared(b, "data.bin");
    ASSERT_EQ(hostLock(a, ha, 90, 10), code::kOk);
    // The count is taken after the opens and the lock, so the differences below cover the two
    // reads alone.
    const std::uint64_t before = kernel().files().posixCalls();
    EXPECT_EQ(hostRead(b, hb, 50).rc, code::kOk);
    EXPECT_EQ(kernel().files().posixCalls() - before, 1u);  // the pread alone
    // The first read moved b's file pointer to 50, so this one asks for bytes 50 to 99 and meets
    // the lock on 90 to 99.
    EXPECT_EQ(hostRead(b, hb, 50).rc, code::kLockViolation);
    EXPECT_EQ(kernel().files().posixCalls() - before, 1u);  // refused without asking Linux
}

// A second Linux process runs a kernel of its own over the same directory.
// Each side's locks are mirrored as open-file-description locks, so a
// lock request of either is refused over the other's range.
TEST_F(FileAdmin, LocksExcludeAKernelInAnotherLinuxProcess) {
    Process& a = process();
    const std::uint16_t ha = openShared(a, "data.bin");
    // The lock is taken before the fork, so it is in place before the helper makes its first
    // request.
    ASSERT_EQ(hostLock(a, ha, 0, 10), code::kOk);
    // One pipe carries the helper's report to the parent, the other the parent's word to finish.
    // Together they fix the order of steps between the two processes without any sleeping.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The helper: report its own refusal and grant, then hold 20..29
        // until told to finish.
        KernelConfig config;
        config.drives = {{'C', dir.path()}};
        // The helper builds its own kernel and opens the file again. That gives it an open file
        // description of its own; the descriptor inherited through the fork shares the parent's,
        // and locks on one description don't conflict with each other.
        Kernel other(config);
        Process& c = other.createProcess({});
        OpenOutcome o = hostOpen(c, "data.bin", kOpen, kReadWrite | kDenyNone);
        // The initializers run from left to right. The request for 5 to 14 overlaps the parent's 0
        // to 9 and should be refused; the one for 20 to 29 is free. Each result travels as a
        // single byte.
        char report[2] = {static_cast<char>(hostLock(c, o.handle, 5, 10)), static_cast<char>(hostLock(c, o.handle, 20, 10))};
        [[maybe_unused]] auto w = ::write(toParent[1], report, 2);
        char go;
        // This read blocks until the parent writes, which keeps the lock on 20 to 29 held while
        // the parent tests against it.
        [[maybe_unused]] auto r = ::read(toChild[0], &go, 1);
        ::_exit(0);
    }
    char report[2] = {};
    // The report arrives after both of the helper's lock requests, so from here on the parent can
    // count on 20 to 29 being held.
    ASSERT_EQ(::read(toParent[0], report, 2), 2);
    EXPECT_EQ(report[0], code::kLockViolation);
    EXPECT_EQ(report[1], code::kOk);
    // Byte 25 lies inside the helper's range, and byte 30 is the first one past it.
    EXPECT_EQ(hostLock(a, ha, 25, 1), code::kLockViolation);
    EXPECT_EQ(hostLock(a, ha, 30, 1), code::kOk);
    ASSERT_EQ(::write(toChild[1], "g", 1), 1);
    int status = 0;
    // Waiting for the helper to exit comes before the last lock request, because its lock is gone
    // for certain once the process has ended.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(hostLock(a, ha, 25, 1), code::kOk);  // the helper's locks went with it
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST_F(FileAdmin, ReadOnlyIsTheWritePermissionAndTheOtherBitsSurvive) {
    if (!dir.keepsUserAttributes()) GTEST_SKIP() << "the file system keeps no user extended attributes";
    Process& p = process();
    EXPECT_EQ(hostQueryAttributes(p, "DATA.BIN").word, 0);
    // 0x23 is 0x20, 0x02 and 0x01 together. The 0x01 part shows up as the loss of the write
    // permissions checked below, while the other two have to be stored apart from the mode.
    EXPECT_EQ(p.mainThread().HostSetAttributes(p.newString("data.bin"), 0x23, 0), code::kOk);
    EXPECT_EQ(hostQueryAttributes(p, "data.bin").word, 0x23);
    EXPECT_EQ(fs::status(dir.path() / "data.bin").permissions() &
                  (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    // Dropping 0x01 gives the owner's write permission back, and 0x22 must come through that
    // change unharmed.
    EXPECT_EQ(p.mainThread().HostSetAttributes(p.newString("data.bin"), 0x22, 0), code::kOk);
    EXPECT_EQ(hostQueryAttributes(p, "data.bin").word, 0x22);
    EXPECT_NE(fs::status(dir.path() / "data.bin").permissions() & fs::perms::owner_write, fs::perms::none);

    // A directory reports 0x10 although nobody set it. The bit may be passed back when setting a
    // directory's attributes, but on a plain file it is refused, as is 0x08.
    fs::create_directory(dir.path() / "sub");
    EXPECT_EQ(hostQueryAttributes(p, "SUB").word, 0x10);
    EXPECT_EQ(p.mainThread().HostSetAttributes(p.newString("sub"), 0x10, 0), code::kOk);
    EXPECT_EQ(p.mainThread().HostSetAttributes(p.newString("data.bin"), 0x10, 0), code::kInvalidParameter);
    EXPECT_EQ(p.mainThread().HostSetAttributes(p.newString("data.bin"), 0x08, 0), code::kInvalidParameter);
    // A missing last component and a missing directory on the way to it give different codes.
    EXPECT_EQ(hostQueryAttributes(p, "missing.bin").rc, code::kFileNotFound);
    EXPECT_EQ(hostQueryAttributes(p, "nodir\\missing.bin").rc, code::kPathNotFound);
}

// Without privileges a user extended attribute needs write permission to
// the file: the owner sets hidden with read-only, and clears both, on a
// file of its own. Run in a child that gives up root where the test has it.
TEST_F(FileAdmin, AnOwnerWithoutPrivilegesSetsHiddenAndReadOnlyTogether) {
    if (!dir.keepsUserAttributes()) GTEST_SKIP() << "the file system keeps no user extended attributes";
    // The value lies outside the step numbers 1 to 5, so the parent can tell a setup that can't
    // run here from a step that failed.
    constexpr int kCannotRun = 77;
    // Giving up root can't be taken back once all three user IDs are changed, so it happens in a
    // child and the test program keeps its own rights. The child reports through its exit status,
    // as test failures recorded there would not reach the parent.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The order is fixed: the files change owner and the groups are dropped while the
            // process is still root, and the user ID goes last, since after it none of the other
            // calls would be permitted. The closing access check finds out whether the new user
            // can reach the directory at all.
            if (::chown(dir.path().c_str(), kNobody, kNobody) != 0 ||
                ::chown((dir.path() / "data.bin").c_str(), kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0 ||
                ::access(dir.path().c_str(), R_OK | W_OK | X_OK) != 0)
                ::_exit(kCannotRun);
        }
        KernelConfig config;
        config.drives = {{'C', dir.path()}};
        // The kernel is made after the privileges are gone, so its file calls run with the plain
        // owner's rights.
        Kernel own(config);
        Process& p = own.createProcess({});
        // 1: setting both failed; 2: not both read back; 3: clearing failed;
        // 4: not cleared; 5: still not writable.
        if (p.mainThread().HostSetAttributes(p.newString("data.bin"), 0x03, 0) != code::kOk) ::_exit(1);
        // Both bits came from one request. The hidden bit needs a writable file to be stored, so
        // it can't be set after read-only has taken the write permission away.
        if (hostQueryAttributes(p, "data.bin").word != 0x03) ::_exit(2);
        if (p.mainThread().HostSetAttributes(p.newString("data.bin"), 0x00, 0) != code::kOk) ::_exit(3);
        // Clearing has the opposite need: the file starts without write permission, which must be
        // back before the stored bits can be changed.
        if (hostQueryAttributes(p, "data.bin").word != 0x00) ::_exit(4);
        if (::access((dir.path() / "data.bin").c_str(), W_OK) != 0) ::_exit(5);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status, so this is checked before the status is taken
    // apart.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kCannotRun) GTEST_SKIP() << "cannot give up privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " failed";
}

// Read-only on a directory, the drive's root included, leaves its
// permissions alone: its owner, without privileges, still creates, renames
// and deletes files in it. Run in a child that gives up root where the
// test has it.
TEST_F(FileAdmin, ReadOnlyOnADirectoryLeavesItsContentsChangeable) {
    constexpr int kCannotRun = 77;
    fs::create_directory(dir.path() / "sub");
    // The mask keeps the permission bits together with the set-ID and sticky bits and leaves out
    // the file type.
    const auto modeOf = [](const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    };
    // As in the test before, the child gives up root for good and answers with a step number. Root
    // would pass over the directory permissions, and the test would then prove nothing about an
    // ordinary owner.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::alarm(20);
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::chown(dir.path().c_str(), kNobody, kNobody) != 0 ||
                ::chown((dir.path() / "sub").c_str(), kNobody, kNobody) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0 ||
                ::access(dir.path().c_str(), R_OK | W_OK | X_OK) != 0)
                ::_exit(kCannotRun);
        }
        KernelConfig config;
        config.drives = {{'C', dir.path()}};
        Kernel own(config);
        ProcessSpec spec;
        // The process starts with its standard handles closed, so it doesn't depend on what the
        // test program has open.
        spec.standardHandles.fill(StandardHandle::closed());
        Process& p = own.createProcess(std::move(spec));
        Thread& t = p.mainThread();
        // The modes are noted after the change of owner and before the first attribute request, so
        // a later difference can come from the attribute requests alone.
        const auto rootMode = modeOf(dir.path()), subMode = modeOf(dir.path() / "sub");
        // 1, 2: setting read-only failed; 3: a mode changed; 4: no file
        // created in the root; 5: none in the subdirectory; 6: no rename;
        // 7: no delete; 8: clearing failed.
        if (t.HostSetAttributes(p.newString("C:\\"), 0x11, 0) != code::kOk) ::_exit(1);
        // 0x11 is the directory bit 0x10 with read-only 0x01.
        if (t.HostSetAttributes(p.newString("C:\\sub"), 0x11, 0) != code::kOk) ::_exit(2);
        if (modeOf(dir.path()) != rootMode || modeOf(dir.path() / "sub") != subMode) ::_exit(3);
        // The new file is closed at once, because an open file can be neither renamed nor deleted:
        // both would give a sharing violation in the steps below.
        auto create = [&](const char* name) {
            const OpenOutcome o = hostOpen(p, name, open_flag::kCreateIfNew, open_mode::kReadWrite | open_mode::kDenyNone);
            if (o.rc == code::kOk) t.HostClose(o.handle);
            return o.rc == code::kOk;
        };
        // The root and the subdirectory are both marked read-only by now. If that had removed
        // their write permission, Linux would refuse to create an entry in either.
        if (!create("C:\\top.txt")) ::_exit(4);
        if (!create("C:\\sub\\in.txt")) ::_exit(5);
        if (t.HostRename(p.newString("C:\\sub\\in.txt"), p.newString("C:\\sub\\moved.txt"), 0) != code::kOk) ::_exit(6);
        if (t.HostDelete(p.newString("C:\\sub\\moved.txt"), 0) != code::kOk) ::_exit(7);
        // Passing 0x10 without 0x01 clears read-only, and this too must leave the mode as it was.
        if (t.HostSetAttributes(p.newString("C:\\sub"), 0x10, 0) != code::kOk ||
            modeOf(dir.path() / "sub") != subMode)
            ::_exit(8);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The alarm set in the child ends it by a signal if it hangs for 20 seconds. It then has not
    // exited normally, and the raw status is printed.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kCannotRun) GTEST_SKIP() << "cannot give up privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status) << " failed";
    // The parent looks for itself: the file made in the read-only root is there on the real file
    // system.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "top.txt"));
}

TEST_F(FileAdmin, NamesAndDirectoriesFollowTheDriveMapAndTheHostsCodes) {
    qrx::test::TempDir other;
    // Drive D is a second directory, needed for the rename across drives and for a change of
    // drive.
    kernel({{'D', other.path()}});
    Process& p = process();
    dir.write("Work/Old.Txt", "old");
    dir.write("Work/taken.txt", "taken");
    dir.write("Work/Full/inner.txt", "x");
    dir.write("readonly.txt", "r");
    // Linux lets a file without write permission be unlinked when its directory is writable, so
    // the refusal to delete this one has to come from the kernel under test.
    fs::permissions(dir.path() / "readonly.txt", fs::perms::owner_read);
    // This handle stays open through the whole table and is the reason why renaming or deleting
    // taken.txt gives a sharing violation.
    const std::uint16_t held = openShared(p, "WORK\\TAKEN.TXT");
    std::ofstream(other.path() / "gone.txt") << "g";

    Thread& t = p.mainThread();
    auto s = [&](std::string_view text) { return p.newString(text); };
    struct Case {
        const char* what;
        std::uint16_t got, want;
    };
    // The calls run while the table is being filled, from top to bottom, so the rows form a script
    // and can't be reordered freely. Deleting work\old.txt finds nothing because an earlier row
    // renamed it, and D:\Made must exist before the process changes to it. Removing work\full
    // gives "not empty" at first, and "current directory" once the process has moved into it.
    const Case cases[] = {
        {"rename onto an existing file", t.HostRename(s("work\\old.txt"), s("work\\taken.txt"), 0), code::kFileExists},
        {"rename across drives", t.HostRename(s("work\\old.txt"), s("D:\\old.txt"), 0), code::kNotSameDevice},
        {"rename a missing file", t.HostRename(s("work\\none.txt"), s("work\\new.txt"), 0), code::kFileNotFound},
        {"rename into a missing directory", t.HostRename(s("work\\old.txt"), s("nodir\\x.txt"), 0), code::kPathNotFound},
        {"rename an open file", t.HostRename(s("work\\taken.txt"), s("work\\t2.txt"), 0), code::kSharingViolation},
        {"rename", t.HostRename(s("WORK\\OLD.TXT"), s("work\\New.txt"), 0), code::kOk},
        {"rename to another spelling", t.HostRename(s("work\\new.txt"), s("work\\NEW.TXT"), 0), code::kOk},
        {"delete a missing file", t.HostDelete(s("work\\old.txt"), 0), code::kFileNotFound},
        {"delete an open file", t.HostDelete(s("work\\taken.txt"), 0), code::kSharingViolation},
        {"delete a read-only file", t.HostDelete(s("readonly.txt"), 0), code::kAccessDenied},
        {"delete a directory", t.HostDelete(s("work\\full"), 0), code::kAccessDenied},
        {"delete on another drive", t.HostDelete(s("d:\\GONE.TXT"), 0), code::kOk},
        {"delete on an unknown drive", t.HostDelete(s("Q:\\x"), 0), code::kInvalidDrive},
        {"make an existing directory", t.HostMakeDir(s("work\\FULL"), 0), code::kFileExists},
        {"make a directory in a missing one", t.HostMakeDir(s("nodir\\sub"), 0), code::kPathNotFound},
        {"make a directory", t.HostMakeDir(s("D:\\Made"), 0), code::kOk},
        {"make a one-letter directory at the root", t.HostMakeDir(s("D:\\Q"), 0), code::kOk},
        {"remove a one-letter directory at the root", t.HostRemoveDir(s("D:\\Q"), 0), code::kOk},
        {"remove a drive's root", t.HostRemoveDir(s("D:\\"), 0), code::kCurrentDirectory},
        {"remove a full directory", t.HostRemoveDir(s("work\\full"), 0), code::kDirectoryNotEmpty},
        {"remove a missing directory", t.HostRemoveDir(s("work\\none"), 0), code::kPathNotFound},
        {"remove a file as a directory", t.HostRemoveDir(s("readonly.txt"), 0), code::kPathNotFound},
        {"change to a file", t.HostChangeDir(s("readonly.txt"), 0), code::kPathNotFound},
        {"change to a missing directory", t.HostChangeDir(s("none"), 0), code::kPathNotFound},
        {"change directory", t.HostChangeDir(s("work\\full"), 0), code::kOk},
        {"remove the current directory", t.HostRemoveDir(s("C:\\WORK\\FULL"), 0), code::kCurrentDirectory},
        {"change drive and directory", t.HostChangeDir(s("d:\\made"), 0), code::kOk},
        {"remove a directory relative to it", t.HostRemoveDir(s("..\\made2"), 0), code::kPathNotFound},
        {"reserved word not zero", t.HostDelete(s("C:\\readonly.txt"), 1), code::kInvalidParameter},
    };
    // All calls are done by now; this loop just compares the codes.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    EXPECT_EQ(p.currentDirectory(), "D:\\made");
    EXPECT_EQ(process().currentDirectory(), "C:\\");  // one current directory per process
    EXPECT_FALSE(fs::exists(other.path() / "gone.txt"));
    // The second rename changed nothing but letter case. Linux tells NEW.TXT from New.txt, so
    // finding this exact spelling shows that the rename was carried out.
    EXPECT_TRUE(fs::exists(dir.path() / "Work" / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(dir.path() / "Work" / "Old.Txt"));
    EXPECT_EQ(contents("Work/NEW.TXT"), "old");
    EXPECT_TRUE(fs::is_directory(other.path() / "Made"));
    EXPECT_EQ(contents("Work/taken.txt"), "taken");
    // With the handle closed, the same delete that was refused in the table goes through.
    EXPECT_EQ(t.HostClose(held), code::kOk);
    EXPECT_EQ(t.HostDelete(s("C:\\work\\taken.txt"), 0), code::kOk);
    EXPECT_FALSE(fs::exists(dir.path() / "Work" / "taken.txt"));
    // The process still stands in D:\made, so the relative names below would be looked up on D
    // without this change.
    EXPECT_EQ(t.HostChangeDir(s("C:\\"), 0), code::kOk);
    // The file inside goes first, since a directory that still holds something is refused.
    ASSERT_EQ(t.HostDelete(s("work\\full\\inner.txt"), 0), code::kOk);
    EXPECT_EQ(t.HostRemoveDir(s("work\\FULL"), 0), code::kOk);
    EXPECT_FALSE(fs::exists(dir.path() / "Work" / "Full"));
}

TEST_F(FileAdmin, BadNamesFaultBeforeAnythingIsDone) {
    Process& p = process();
    Thread& t = p.mainThread();
    // A far pointer that must not lead to any segment of this process, so touching memory through
    // it raises a protection fault.
    const FarPtr bad = FarPtr::make(0x0F0F, 0);
    const FarPtr name = p.newString("data.bin");
    // The first name is good and the second bad, so both must be read before the file is renamed.
    EXPECT_THROW(t.HostRename(name, bad, 0), ProtectionFault);
    EXPECT_THROW(t.HostDelete(bad, 0), ProtectionFault);
    EXPECT_THROW(t.HostQueryAttributes(name, bad, 0), ProtectionFault);
    // The empty far pointer in the unlock place means there is nothing to unlock, which leaves the
    // bad lock range as the cause of the fault. The test opens no file, yet a fault is expected
    // here and not a code for the handle.
    EXPECT_THROW(t.HostLockRange(3, FarPtr{}, bad), ProtectionFault);
    EXPECT_TRUE(fs::exists(dir.path() / "data.bin"));
}

// The list of one text attribute, as the library builds it.
std::vector<std::uint8_t> textAttributeList(std::string_view name, std::string_view text) {
    // Four bytes are set aside for the total length, which is then filled in with the low byte
    // first.
    std::vector<std::uint8_t> list(4);
    // The 14 bytes beside name and text are 4 for the total, 4 for the entry's header, 1 for the
    // name's NUL, 4 for the value's own header and 1 for the text's NUL. For ".TYPE" and "Log" the
    // total is 5 + 3 + 14 = 22.
    const auto total = static_cast<std::uint32_t>(name.size() + text.size() + 14);
    for (int i = 0; i < 4; ++i) list[i] = static_cast<std::uint8_t>(total >> (8 * i));
    list.push_back(0);
    list.push_back(static_cast<std::uint8_t>(name.size()));
    // The value is the text with 4 bytes before it and a NUL after it, so "Log" gives 8. The high
    // byte pushed next is fixed at 0, which limits the text to 250 bytes.
    list.push_back(static_cast<std::uint8_t>(text.size() + 5));
    list.push_back(0);
    list.insert(list.end(), name.begin(), name.end());
    list.push_back(0);
    // The value's header ends in the text's length with its NUL counted, 4 for "Log". The cast to
    // int gives all four initializers one type, which the loop over a braced list needs.
    for (std::uint8_t b : {0xFD, 0xFF, static_cast<int>(text.size() + 1), 0}) list.push_back(b);
    list.insert(list.end(), text.begin(), text.end());
    list.push_back(0);
    return list;
}

TEST_F(FileAdmin, TextAttributesAreLinuxExtendedAttributes) {
    if (!dir.keepsUserAttributes()) GTEST_SKIP() << "the file system keeps no user extended attributes";
    Process& p = process();
    const std::uint16_t h = openShared(p, "data.bin");
    // Puts the list in a segment of its own and its address at offset 4 of a 12-byte request. The
    // level defaults to 2, the one the successful calls use.
    auto set = [&](std::vector<std::uint8_t> list, std::uint16_t level = 2) {
        FarPtr at = p.newSegment(static_cast<std::uint32_t>(list.size()));
        writeBytes(p.segments(), at, list);
        FarPtr request = p.newSegment(12);
        writeFar(p.segments(), request + 4, at);
        return p.mainThread().HostSetExtendedAttributes(h, level, request, 12);
    };
    ASSERT_EQ(set(textAttributeList(".TYPE", "Log")), code::kOk);
    char value[32] = {};
    const std::string file = (dir.path() / "data.bin").string();
    // The Linux name is "user." followed by the caller's name, and as that begins with a dot, two
    // dots meet. The 8 bytes are the value with its header and its closing NUL.
    ASSERT_EQ(::getxattr(file.c_str(), "user..TYPE", value, sizeof value), 8);
    EXPECT_EQ(std::string(value, 8), std::string("\xFD\xFF\x04\x00Log\0", 8));

    auto broken = textAttributeList("NAME", "v");
    // The name starts at 8, after the list's length and the entry's header, and "NAME" takes 4
    // bytes, so index 12 holds its NUL.
    broken[8 + 4] = 'x';  // the name's terminator
    EXPECT_EQ(set(broken), code::kEaListInconsistent);
    EXPECT_EQ(set(textAttributeList("NAME", "v"), 1), code::kInvalidLevel);
    // Neither the broken list nor the one sent with level 1 may have left the attribute behind.
    EXPECT_EQ(::getxattr(file.c_str(), "user.NAME", value, sizeof value), -1);

    const std::uint16_t reader = hostOpen(p, "data.bin", kOpen, kReadOnly | kDenyNone).handle;
    FarPtr request = p.newSegment(12);
    writeFar(p.segments(), request + 4, p.newSegment(16));
    // The list has no entry to set, so the refusal below comes from the handle's read-only access
    // and not from anything in the list.
    writeLong(p.segments(), readFar(p.segments(), request + 4), 4);  // an empty list
    EXPECT_EQ(p.mainThread().HostSetExtendedAttributes(reader, 2, request, 12), code::kAccessDenied);
}

}  // namespace
}  // namespace qrx::zephos::test
