// How far a file can go: a file pointer is a signed 32-bit position, so no
// seek, read or write takes a handle past 2^31 - 1, even on a larger file
// made from outside; and a write at the Linux file-size limit is a failed
// write the caller is told of, not the end of the process.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/file_handles.h"
#include "zephos/host_signals.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;
using namespace open_mode;

constexpr std::uint16_t kOpen = open_flag::kOpenIfExists;
constexpr std::int32_t kLargest = 0x7FFFFFFF;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

class FilePositions : public DriveFixture {
protected:
    // A sparse file of `size` bytes holding `marks` at `at`.
    void sparse(const char* name, std::uint64_t size, std::uint64_t at, std::string_view marks) {
        const int fd = ::open((dir.path() / name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ASSERT_EQ(::pwrite(fd, marks.data(), marks.size(), static_cast<off_t>(at)), static_cast<ssize_t>(marks.size()));
        ::close(fd);
    }
    std::uint64_t sizeOf(const char* name) { return fs::file_size(dir.path() / name); }
};

// The review's case: a pointer taken to 0xFFFFFFF2 and 100 bytes written
// there made a 4 GiB file that no later tell or seek from the end could say.
TEST_F(FilePositions, NoSeekGoesPastTheLargestSignedPosition) {
    Process& p = process();
    dir.write("small.bin", "0123456789");
    const std::uint16_t h = hostOpen(p, "small.bin", kOpen, kReadWrite | kDenyNone).handle;
    struct Step {
        std::int32_t distance;
        std::uint16_t method;
        std::uint16_t code;
        std::uint32_t position;  // where the pointer stands afterwards
    };
    const Step steps[] = {
        {kLargest, 0, code::kOk, 0x7FFFFFFF},
        {1, 1, code::kInvalidParameter, 0x7FFFFFFF},
        {0x7FFFFFF3, 1, code::kInvalidParameter, 0x7FFFFFFF},  // to 0xFFFFFFF2
        {kLargest - 10, 2, code::kOk, 0x7FFFFFFF},
        {kLargest - 9, 2, code::kInvalidParameter, 0x7FFFFFFF},
        {-1, 1, code::kOk, 0x7FFFFFFE},
    };
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++ << ": " << s.distance << " from " << s.method);
        EXPECT_EQ(hostSeek(p, h, s.distance, s.method).rc, s.code);
        EXPECT_EQ(hostSeek(p, h, 0, 1).position, s.position);
    }
    // Past the file's end but at the largest position, a read finds the end.
    ASSERT_EQ(hostSeek(p, h, kLargest, 0).rc, code::kOk);
    ReadOutcome at = hostRead(p, h, 5);
    EXPECT_EQ(at.rc, code::kOk);
    EXPECT_EQ(at.data, "");
    EXPECT_EQ(sizeOf("small.bin"), 10u);
}

TEST_F(FilePositions, AWriteThatWouldEndPastItIsRefusedBeforeAnythingIsWritten) {
    sparse("grow.bin", 0, 0, "");
    Process& p = process();
    const std::uint16_t h = hostOpen(p, "grow.bin", kOpen, kReadWrite | kDenyNone).handle;
    ASSERT_EQ(hostSeek(p, h, kLargest - 14, 0).rc, code::kOk);  // 0x7FFFFFF1
    std::uint16_t written = 7;
    EXPECT_EQ(hostWrite(p, h, std::string(100, 'w'), &written), code::kDiskFull);
    EXPECT_EQ(sizeOf("grow.bin"), 0u) << "nothing written";
    EXPECT_EQ(hostSeek(p, h, 0, 1).position, 0x7FFFFFF1u) << "the pointer stays";
    EXPECT_EQ(hostWrite(p, h, std::string(15, 'w'), &written), code::kDiskFull);  // one byte too many
    EXPECT_EQ(hostWrite(p, h, std::string(14, 'w'), &written), code::kOk);       // ends on the largest
    EXPECT_EQ(written, 14);
    EXPECT_EQ(sizeOf("grow.bin"), 0x7FFFFFFFu);
    EXPECT_EQ(hostSeek(p, h, 0, 1).position, 0x7FFFFFFFu);
    EXPECT_EQ(hostSeek(p, h, 0, 2).position, 0x7FFFFFFFu) << "the size is a position";
    EXPECT_EQ(hostWrite(p, h, "x"), code::kDiskFull);
    written = 7;
    EXPECT_EQ(hostWrite(p, h, "", &written), code::kOk) << "an empty write ends nowhere";
    EXPECT_EQ(written, 0);
    EXPECT_EQ(sizeOf("grow.bin"), 0x7FFFFFFFu);
}

// A file grown past 4 GiB by a Linux program: its bytes up to the largest
// position read; the next are refused, not passed over as its end.
TEST_F(FilePositions, ALargerFileFromOutsideIsReadUpToTheLargestPositionOnly) {
    sparse("big.bin", kFourGiB + 100, 0x7FFFFFF0, "0123456789ABCDEFGHIJ");
    Process& p = process();
    const std::uint16_t h = hostOpen(p, "big.bin", kOpen, kReadOnly | kDenyNone).handle;
    EXPECT_EQ(hostSeek(p, h, 0, 2).rc, code::kInvalidParameter) << "its size is no position";
    EXPECT_EQ(hostSeek(p, h, -200, 2).rc, code::kInvalidParameter);
    ASSERT_EQ(hostSeek(p, h, kLargest - 15, 0).rc, code::kOk);
    ReadOutcome first = hostRead(p, h, 100);
    EXPECT_EQ(first.rc, code::kOk);
    EXPECT_EQ(first.data, "0123456789ABCDE") << "cut at the largest position";
    EXPECT_EQ(hostSeek(p, h, 0, 1).position, 0x7FFFFFFFu);
    EXPECT_EQ(hostRead(p, h, 100).rc, code::kInvalidParameter);
    EXPECT_EQ(hostSeek(p, h, 0, 1).position, 0x7FFFFFFFu);
}

// The same for a file served from memory, whose bytes the kernel holds
// (a mapping reserved, never touched but for the bytes read).
TEST_F(FilePositions, AFileServedFromMemoryIsReadUpToTheLargestPositionOnly) {
    const std::size_t size = std::size_t{0x80000000} + 64;
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) GTEST_SKIP() << "cannot reserve 2 GiB of address space";
    struct Unmap {
        void* at;
        std::size_t size;
        ~Unmap() { ::munmap(at, size); }
    } unmap{mapped, size};
    auto* bytes = static_cast<std::uint8_t*>(mapped);
    for (std::size_t i = 0; i < 20; ++i) bytes[std::size_t{0x7FFFFFF0} + i] = static_cast<std::uint8_t>('a' + i);
    KernelConfig config;
    config.memoryDrives.push_back({'M', {{"HUGE.BIN", std::span<const std::uint8_t>(bytes, size)}}});
    kernel_ = std::make_unique<Kernel>(std::move(config));
    Process& p = process("M:\\");
    const OpenOutcome file = hostOpen(p, "HUGE.BIN", kOpen, kReadOnly | kDenyNone);
    ASSERT_EQ(file.rc, code::kOk);
    ASSERT_EQ(hostSeek(p, file.handle, kLargest - 15, 0).rc, code::kOk);
    ReadOutcome first = hostRead(p, file.handle, 100);
    EXPECT_EQ(first.rc, code::kOk);
    EXPECT_EQ(first.data, "abcdefghijklmno");
    EXPECT_EQ(hostRead(p, file.handle, 1).rc, code::kInvalidParameter);
    EXPECT_EQ(hostSeek(p, file.handle, 0, 1).position, 0x7FFFFFFFu);
}

// The Linux file-size limit: the write that crosses it is short, the next
// is refused with 112, and the process goes on.
TEST_F(FilePositions, TheLinuxFileSizeLimitIsAFailedWriteNotTheEndOfTheProcess) {
    Process& p = process();
    const std::uint16_t h = hostOpen(p, "limited.bin", open_flag::kCreateIfNew, kReadWrite | kDenyNone).handle;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_FSIZE, &limit); }
    } restore{saved};
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::vector<std::uint16_t> counts, codes;
    for (int i = 0; i < 4; ++i) {
        std::uint16_t written = 0xEEEE;
        codes.push_back(hostWrite(p, h, std::string(400, 'x'), &written));
        counts.push_back(codes.back() == code::kOk ? written : 0xEEEE);
    }
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{code::kOk, code::kOk, code::kOk, code::kDiskFull}));
    EXPECT_EQ(counts, (std::vector<std::uint16_t>{400, 400, 200, 0xEEEE}));
    EXPECT_EQ(hostSeek(p, h, 0, 1).position, 1000u);
    EXPECT_EQ(sizeOf("limited.bin"), 1000u);
}

void ownFileSizeHandler(int) {}

// An embedder that chose what SIGXFSZ does keeps its choice, and its Linux
// children get what it chose. Run in a child process, where no kernel has
// started yet.
TEST(FileSizeSignal, AnEmbeddersOwnDispositionIsLeftAlone) {
    const sigset_t taken = signalsToRestoreInChildren();
    if (sigismember(&taken, SIGXFSZ)) GTEST_SKIP() << "a kernel of this test program has already taken the signal";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct sigaction own {};
        own.sa_handler = ownFileSizeHandler;
        sigemptyset(&own.sa_mask);
        if (::sigaction(SIGXFSZ, &own, nullptr) != 0) ::_exit(2);
        { Kernel kernel(KernelConfig{}); }
        struct sigaction now {};
        ::sigaction(SIGXFSZ, nullptr, &now);
        const sigset_t restore = signalsToRestoreInChildren();
        ::_exit(now.sa_handler == ownFileSizeHandler && !sigismember(&restore, SIGXFSZ) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace qrx::zephos::test
