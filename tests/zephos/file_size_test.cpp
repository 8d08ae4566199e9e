// The kernel's file size service: a file cut back or grown through a handle
// that may write, never across another holder's lock, and its failures
// named as a write's are.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"

namespace qrx::zephos::test {
namespace {

using namespace open_mode;

constexpr std::uint16_t kOpen = open_flag::kOpenIfExists;

class FileSize : public DriveFixture {
protected:
    void SetUp() override { dir.write("digits.txt", "0123456789"); }
};

TEST_F(FileSize, CutsBackAndGrowsWithZerosLeavingThePointerWhereItWas) {
    Process& p = process();
    Thread& t = p.mainThread();
    OpenOutcome file = hostOpen(p, "digits.txt", kOpen, kReadWrite | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    ASSERT_EQ(hostRead(p, file.handle, 6).data, "012345");

    EXPECT_EQ(t.HostSetFileSize(file.handle, 4), code::kOk);
    EXPECT_EQ(contents("digits.txt"), "0123");
    EXPECT_EQ(hostSeek(p, file.handle, 0, 1).position, 6u) << "the pointer is the handle's own";
    EXPECT_EQ(hostSeek(p, file.handle, 0, 2).position, 4u);

    EXPECT_EQ(t.HostSetFileSize(file.handle, 7), code::kOk);
    EXPECT_EQ(contents("digits.txt"), std::string("0123\0\0\0", 7));
    EXPECT_EQ(t.HostSetFileSize(file.handle, 7), code::kOk) << "the size it has";
    EXPECT_EQ(t.HostSetFileSize(file.handle, 0), code::kOk);
    EXPECT_EQ(contents("digits.txt"), "");
}

TEST_F(FileSize, NeedsAnOpenHandleThatWritesAndASizeAPositionCanSay) {
    Process& p = process();
    Thread& t = p.mainThread();
    OpenOutcome reader = hostOpen(p, "digits.txt", kOpen, kReadOnly | kDenyNone);
    OpenOutcome writer = hostOpen(p, "digits.txt", kOpen, kWriteOnly | kDenyNone);
    ASSERT_EQ(reader.rc, code::kOk);
    ASSERT_EQ(writer.rc, code::kOk);
    EXPECT_EQ(t.HostSetFileSize(reader.handle, 2), code::kAccessDenied);
    EXPECT_EQ(t.HostSetFileSize(writer.handle, 0x80000000), code::kInvalidParameter);
    EXPECT_EQ(t.HostSetFileSize(writer.handle, 0xFFFFFFFF), code::kInvalidParameter);
    for (std::uint16_t bad : {0, 1, 2, 99, 0xFFFF}) EXPECT_EQ(t.HostSetFileSize(bad, 2), code::kInvalidHandle) << bad;
    EXPECT_EQ(contents("digits.txt"), "0123456789");
    EXPECT_EQ(t.HostSetFileSize(writer.handle, 2), code::kOk) << "a handle that only writes may";
    EXPECT_EQ(contents("digits.txt"), "01");
}

// A lock of another handle covers the bytes the change would cut off or add:
// refused; a change that stops short of it, or the holder's own, is not.
TEST_F(FileSize, StopsAtAnotherHandlesLock) {
    Process& p = process();
    Thread& t = p.mainThread();
    OpenOutcome holder = hostOpen(p, "digits.txt", kOpen, kReadWrite | kDenyNone);
    OpenOutcome other = hostOpen(p, "digits.txt", kOpen, kReadWrite | kDenyNone);
    ASSERT_EQ(hostLock(p, holder.handle, 8, 1), code::kOk);
    EXPECT_EQ(t.HostSetFileSize(other.handle, 8), code::kLockViolation);
    EXPECT_EQ(t.HostSetFileSize(other.handle, 3), code::kLockViolation);
    EXPECT_EQ(contents("digits.txt"), "0123456789");
    EXPECT_EQ(t.HostSetFileSize(other.handle, 9), code::kOk) << "the locked byte stays";
    EXPECT_EQ(t.HostSetFileSize(other.handle, 12), code::kOk) << "bytes past the lock";
    EXPECT_EQ(t.HostSetFileSize(holder.handle, 4), code::kOk) << "the holder's own lock";
    EXPECT_EQ(contents("digits.txt"), "0123");

    // A lock held beyond the end: growing into it is a change of its bytes.
    ASSERT_EQ(hostUnlock(p, holder.handle, 8, 1), code::kOk);
    ASSERT_EQ(hostLock(p, holder.handle, 20, 5), code::kOk);
    EXPECT_EQ(t.HostSetFileSize(other.handle, 22), code::kLockViolation);
    EXPECT_EQ(t.HostSetFileSize(other.handle, 20), code::kOk);
}

// A lock another Linux process holds, as a writer of the problem log does.
TEST_F(FileSize, StopsAtALockOfAnotherLinuxDescription) {
    Process& p = process();
    OpenOutcome file = hostOpen(p, "digits.txt", kOpen, kReadWrite | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    const int fd = ::open((dir.path() / "digits.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 5;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    EXPECT_EQ(p.mainThread().HostSetFileSize(file.handle, 2), code::kLockViolation);
    EXPECT_EQ(contents("digits.txt"), "0123456789");
    ::close(fd);
    EXPECT_EQ(p.mainThread().HostSetFileSize(file.handle, 2), code::kOk);
}

// Growing past the process's file-size limit is a full disk, as a write
// there is, and the file keeps its size; cutting back is still allowed.
TEST_F(FileSize, GrowingPastAFileSizeLimitIsADiskFull) {
    Process& p = process();
    OpenOutcome file = hostOpen(p, "digits.txt", kOpen, kReadWrite | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::alarm(10);
        Thread& t = p.mainThread();
        const bool refused = t.HostSetFileSize(file.handle, 17) == code::kDiskFull;
        const bool cut = t.HostSetFileSize(file.handle, 3) == code::kOk;
        ::_exit(refused && cut ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(contents("digits.txt"), "012");
}

}  // namespace
}  // namespace qrx::zephos::test
