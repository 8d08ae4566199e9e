// Range locks and share modes between Linux processes that each run a
// kernel over the same files, and a replace of a file whose bytes a handle
// holds locked.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/file_handles.h"

namespace qrx::zephos::test {
namespace {

using namespace open_mode;

constexpr std::uint16_t kOpen = open_flag::kOpenIfExists;
constexpr std::uint16_t kReplace = open_flag::kReplaceIfExists;
constexpr std::uint16_t kRO = kReadOnly, kWO = kWriteOnly, kRW = kReadWrite;
constexpr std::uint32_t kTop = 0xFFFFFFFF;  // the largest offset and length a caller can name


std::uint16_t writeAt(Process& p, std::uint16_t handle, std::int32_t position, std::string_view data) {
    if (std::uint16_t rc = hostSeek(p, handle, position, 0).rc) return rc;
    return hostWrite(p, handle, data);
}

bool readAll(int fd, void* into, std::size_t size) {
    auto* at = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Another Linux process with a kernel of its own over the same directory.
// It runs its script, sends back the codes the script gave, and then holds
// what it opened and locked until it is told to end or is killed. `codes`
// is empty when it died before it reported.
class OtherProcess {
public:
    using Script = std::function<std::vector<std::uint16_t>(Process&)>;

    OtherProcess(const std::filesystem::path& root, const Script& script) {
        int up[2], down[2];
        if (::pipe(up) != 0) return;
        if (::pipe(down) != 0) {
            ::close(up[0]);
            ::close(up[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            KernelConfig config;
            config.drives = {{'C', root}};
            Kernel kernel(config);
            Process& p = kernel.createProcess({});
            const std::vector<std::uint16_t> codes = script(p);
            const auto n = static_cast<std::uint16_t>(codes.size());
            [[maybe_unused]] ssize_t w = ::write(up[1], &n, sizeof n);
            w = ::write(up[1], codes.data(), codes.size() * sizeof codes[0]);
            char go;
            [[maybe_unused]] ssize_t r = ::read(down[0], &go, 1);
            ::_exit(0);  // the descriptors close as the process goes, as they would were it killed
        }
        ::close(up[1]);
        ::close(down[0]);
        fromChild_ = up[0];
        toChild_ = down[1];
        std::uint16_t n = 0;
        if (pid_ > 0 && readAll(fromChild_, &n, sizeof n)) {
            codes.resize(n);
            if (!readAll(fromChild_, codes.data(), n * sizeof codes[0])) codes.clear();
        }
    }
    ~OtherProcess() {
        if (pid_ > 0) end();
        for (int fd : {fromChild_, toChild_})
            if (fd >= 0) ::close(fd);
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    // Lets it end, and waits until it has.
    void end() {
        [[maybe_unused]] ssize_t w = ::write(toChild_, "g", 1);
        reap();
    }
    // Kills it as a crash would, without a chance to give anything back.
    void kill() {
        ::kill(pid_, SIGKILL);
        reap();
    }

    std::vector<std::uint16_t> codes;

private:
    void reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int fromChild_ = -1;
    int toChild_ = -1;
};

// A script that opens name with mode, then locks each range given.
struct Span {
    std::uint32_t offset;
    std::uint32_t length;
};
OtherProcess::Script openAndLock(std::string name, std::uint16_t mode, std::vector<Span> ranges = {}) {
    return [=](Process& p) {
        const OpenOutcome o = hostOpen(p, name, kOpen, mode);
        std::vector<std::uint16_t> codes{o.rc};
        for (const Span& r : ranges) codes.push_back(hostLock(p, o.handle, r.offset, r.length));
        return codes;
    };
}

class HostLocks : public DriveFixture {
protected:
    void SetUp() override { dir.write("data.bin", std::string(200, 'd')); }
};

// A replace would cut away bytes a handle holds locked: refused while any
// range of the file is held, wherever it lies, and done once none is.
TEST_F(HostLocks, AReplaceWaitsUntilNoHandleHoldsARangeOfTheFile) {
    const Span ranges[] = {{0, 150}, {199, 1}, {500, 10}, {kTop, kTop}};
    for (const Span& r : ranges) {
        SCOPED_TRACE(testing::Message() << "range " << r.offset << "+" << r.length);
        dir.write("data.bin", std::string(200, 'd'));
        Process& a = process();
        Process& b = process();
        const OpenOutcome holder = hostOpen(a, "data.bin", kOpen, kRW | kDenyNone);
        ASSERT_EQ(holder.rc, code::kOk);
        ASSERT_EQ(hostLock(a, holder.handle, r.offset, r.length), code::kOk);
        EXPECT_EQ(hostOpen(b, "DATA.BIN", kReplace, kRW | kDenyNone).rc, code::kLockViolation);
        EXPECT_EQ(contents("data.bin"), std::string(200, 'd'));
        EXPECT_EQ(b.files().openHandles(), 0u) << "the refused open keeps no handle";

        ASSERT_EQ(hostUnlock(a, holder.handle, r.offset, r.length), code::kOk);
        const OpenOutcome replaced = hostOpen(b, "data.bin", kReplace, kRW | kDenyNone, 3);
        EXPECT_EQ(replaced.rc, code::kOk);
        EXPECT_EQ(replaced.action, open_action::kReplaced);
        EXPECT_EQ(contents("data.bin"), std::string(3, '\0'));
        EXPECT_EQ(hostLock(a, holder.handle, 0, 10), code::kOk) << "the replace keeps no lock";
        a.end(0);
        b.end(0);
    }
}

// A lock through a handle that writes is one host call; through one that
// only reads, the lock and the test after it; an unlock, one.
TEST_F(HostLocks, ALockCostsOneHostCallOrTwoForAReader) {
    Process& p = process();
    for (std::uint16_t access : {kRW, kRO}) {
        const OpenOutcome o = hostOpen(p, "data.bin", kOpen, access | kDenyNone);
        ASSERT_EQ(o.rc, code::kOk);
        const std::uint64_t before = kernel().files().posixCalls();
        ASSERT_EQ(hostLock(p, o.handle, 0, 10), code::kOk);
        EXPECT_EQ(kernel().files().posixCalls() - before, access == kRW ? 1u : 2u) << "access " << access;
        ASSERT_EQ(hostUnlock(p, o.handle, 0, 10), code::kOk);
        EXPECT_EQ(kernel().files().posixCalls() - before, access == kRW ? 2u : 3u) << "access " << access;
        p.mainThread().HostClose(o.handle);
    }
}

// What a replace costs beyond an open of the file: a write lock over the
// data, one truncation for each size set, and the unlock.
TEST_F(HostLocks, AReplaceCostsALockItsTruncationsAndAnUnlock) {
    Process& p = process();
    auto callsFor = [&](std::uint16_t flags, std::uint32_t size) {
        const std::uint64_t before = kernel().files().posixCalls();
        const OpenOutcome o = hostOpen(p, "data.bin", flags, kRW | kDenyNone, size);
        EXPECT_EQ(o.rc, code::kOk);
        const std::uint64_t calls = kernel().files().posixCalls() - before;
        p.mainThread().HostClose(o.handle);
        return calls;
    };
    const std::uint64_t open = callsFor(kOpen, 0);
    EXPECT_EQ(callsFor(kReplace, 0), open + 3);
    EXPECT_EQ(callsFor(kReplace, 5), open + 4);
    EXPECT_EQ(contents("data.bin"), std::string(5, '\0'));
}

// Whatever either side's access, a range one process holds is refused to
// the other, over any overlap, and granted once the holder has ended: a
// handle that only reads excludes as one that writes does.
TEST_F(HostLocks, RangeLocksExcludeAKernelInAnotherProcessWhateverTheAccess) {
    struct Case {
        std::uint16_t there, here;
    } const cases[] = {{kRO, kRO}, {kRO, kRW}, {kRW, kRO}, {kWO, kRO}, {kRO, kWO}, {kRW, kRW}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "access there " << c.there << ", here " << c.here);
        OtherProcess other(dir.path(), openAndLock("data.bin", c.there | kDenyNone, {{10, 20}}));
        ASSERT_EQ(other.codes, (std::vector<std::uint16_t>{code::kOk, code::kOk}));
        Process& p = process();
        const OpenOutcome o = hostOpen(p, "data.bin", kOpen, c.here | kDenyNone);
        ASSERT_EQ(o.rc, code::kOk);
        EXPECT_EQ(hostLock(p, o.handle, 10, 20), code::kLockViolation);
        EXPECT_EQ(hostLock(p, o.handle, 0, 11), code::kLockViolation);
        EXPECT_EQ(hostLock(p, o.handle, 29, 5), code::kLockViolation);
        EXPECT_EQ(hostLock(p, o.handle, 0, 10), code::kOk) << "the bytes before";
        EXPECT_EQ(hostLock(p, o.handle, 30, 5), code::kOk) << "the bytes after";
        other.end();
        EXPECT_EQ(hostLock(p, o.handle, 10, 20), code::kOk) << "its locks went with it";
        p.end(0);
    }
}

// Another process's lock, even one of a handle that only reads, keeps its
// bytes from this process's writes and from a replace, which would cut
// them away; writes beside the range go through.
TEST_F(HostLocks, AnotherProcesssLockKeepsItsBytesFromWritesAndAReplace) {
    for (std::uint16_t there : {kRO, kRW}) {
        SCOPED_TRACE(testing::Message() << "access there " << there);
        dir.write("data.bin", std::string(200, 'd'));
        OtherProcess other(dir.path(), openAndLock("data.bin", there | kDenyNone, {{10, 20}}));
        ASSERT_EQ(other.codes, (std::vector<std::uint16_t>{code::kOk, code::kOk}));
        Process& p = process();
        const OpenOutcome o = hostOpen(p, "data.bin", kOpen, kRW | kDenyNone);
        ASSERT_EQ(o.rc, code::kOk);
        EXPECT_EQ(writeAt(p, o.handle, 25, "x"), code::kLockViolation);
        EXPECT_EQ(writeAt(p, o.handle, 8, "xyz"), code::kLockViolation) << "the last byte written is locked";
        EXPECT_EQ(writeAt(p, o.handle, 29, "xy"), code::kLockViolation) << "the first byte written is locked";
        EXPECT_EQ(writeAt(p, o.handle, 8, "ab"), code::kOk);
        EXPECT_EQ(writeAt(p, o.handle, 30, "cd"), code::kOk);
        EXPECT_EQ(hostOpen(p, "data.bin", kReplace, kRW | kDenyNone).rc, code::kLockViolation);
        std::string expected(200, 'd');
        expected.replace(8, 2, "ab");
        expected.replace(30, 2, "cd");
        EXPECT_EQ(contents("data.bin"), expected);
        other.end();
        EXPECT_EQ(writeAt(p, o.handle, 25, "x"), code::kOk);
        EXPECT_EQ(hostOpen(p, "data.bin", kReplace, kRW | kDenyNone).rc, code::kOk);
        EXPECT_EQ(contents("data.bin"), "");
        p.end(0);
    }
}

// The share markers lie above every range a caller can name: a lock of
// the highest range is no opener, and a replace still sees it.
TEST_F(HostLocks, TheHighestRangeACallerNamesIsNeitherAShareNorFreeToCut) {
    OtherProcess other(dir.path(), openAndLock("data.bin", kRW | kDenyNone, {{kTop, kTop}}));
    ASSERT_EQ(other.codes, (std::vector<std::uint16_t>{code::kOk, code::kOk}));
    Process& p = process();
    for (std::uint16_t mode : {kRO | kDenyNone, kWO | kDenyNone, kRW | kDenyNone})
        EXPECT_EQ(hostOpen(p, "data.bin", kOpen, mode).rc, code::kOk) << "mode " << mode;
    EXPECT_EQ(hostOpen(p, "data.bin", kReplace, kRW | kDenyNone).rc, code::kLockViolation);
    EXPECT_EQ(contents("data.bin"), std::string(200, 'd'));
}

// The share table as between two handles of one kernel, here between two
// kernels: the first opener in another Linux process, the second here.
TEST_F(HostLocks, ShareModesHoldBetweenProcesses) {
    struct Case {
        std::uint16_t there, here, code;
    } const cases[] = {
        {kRO | kDenyNone, kRO | kDenyNone, code::kOk},
        {kRW | kDenyNone, kRW | kDenyNone, code::kOk},
        {kWO | kDenyNone, kWO | kDenyNone, code::kOk},
        {kRO | kDenyReadWrite, kRO | kDenyNone, code::kSharingViolation},
        {kRO | kDenyReadWrite, kWO | kDenyNone, code::kSharingViolation},
        {kRO | kDenyReadWrite, kRW | kDenyNone, code::kSharingViolation},
        {kRO | kDenyWrite, kRO | kDenyNone, code::kOk},
        {kRO | kDenyWrite, kWO | kDenyNone, code::kSharingViolation},
        {kRO | kDenyRead, kWO | kDenyNone, code::kOk},
        {kRO | kDenyRead, kRO | kDenyNone, code::kSharingViolation},
        {kRW | kDenyNone, kRO | kDenyWrite, code::kSharingViolation},
        {kRO | kDenyNone, kWO | kDenyRead, code::kSharingViolation},
        {kWO | kDenyNone, kRO | kDenyWrite, code::kSharingViolation},  // a writer that does not read
        {kWO | kDenyNone, kRO | kDenyRead, code::kOk},
        {kWO | kDenyRead, kWO | kDenyNone, code::kOk},
        {kWO | kDenyWrite, kRO | kDenyNone, code::kOk},
        {kWO | kDenyWrite, kWO | kDenyNone, code::kSharingViolation},
        {kRO, kWO | kDenyNone, code::kSharingViolation},  // no sharing mode given denies writers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mode there 0x" << c.there << ", here 0x" << c.here);
        OtherProcess other(dir.path(), openAndLock("data.bin", c.there));
        ASSERT_EQ(other.codes, std::vector<std::uint16_t>{code::kOk});
        Process& p = process();
        const OpenOutcome o = hostOpen(p, "DATA.BIN", kOpen, c.here);
        EXPECT_EQ(o.rc, c.code);
        if (c.code != code::kOk) {
            EXPECT_EQ(p.files().openHandles(), 0u);
            other.end();
            EXPECT_EQ(hostOpen(p, "data.bin", kOpen, c.here).rc, code::kOk) << "once the other has ended";
        }
        p.end(0);
    }
}

// Read-only handles of two processes contending for one range at once:
// either may be refused, never both granted. Both count their holders in
// a page they share.
TEST_F(HostLocks, TwoReadersTakingOneRangeAtOnceAreNeverBothGranted) {
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* counters = static_cast<std::atomic<int>*>(page);
    std::atomic<int>& holders = counters[0];
    std::atomic<int>& together = counters[1];
    std::atomic<int>& grants = counters[2];
    std::atomic<int>& started = counters[3];
    auto contend = [&](Process& p) {
        const OpenOutcome o = hostOpen(p, "data.bin", kOpen, kRO | kDenyNone);
        const FarPtr r = hostRange(p, 0, 10);
        started.fetch_add(1);
        while (started.load() < 2) {
        }
        for (int i = 0; i < 3000; ++i) {
            if (p.mainThread().HostLockRange(o.handle, FarPtr{}, r) != code::kOk) continue;
            if (holders.fetch_add(1) != 0) together.fetch_add(1);
            grants.fetch_add(1);
            for (int spin = 0; spin < 2000 && together.load() == 0; ++spin) {
            }  // held a while, for the other to try meanwhile
            holders.fetch_sub(1);
            p.mainThread().HostLockRange(o.handle, r, FarPtr{});
        }
    };
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        KernelConfig config;
        config.drives = {{'C', dir.path()}};
        Kernel other(config);
        contend(other.createProcess({}));
        ::_exit(0);
    }
    contend(process());
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(together.load(), 0) << "grants " << grants.load();
    EXPECT_GT(grants.load(), 0);
    ::munmap(page, 4096);
}

// A handle a child inherits keeps the file's share for other processes
// after the parent has closed its own, a handle that only writes (whose
// share is held by a descriptor of its own) as one that reads.
TEST_F(HostLocks, AnInheritedHandleKeepsItsShareAfterItsParentCloses) {
    for (std::uint16_t access : {kWO, kRW}) {
        SCOPED_TRACE(testing::Message() << "access " << access);
        Process& p = process();
        const OpenOutcome o = hostOpen(p, "data.bin", kOpen, access | kDenyNone);
        ASSERT_EQ(o.rc, code::kOk);
        auto child = std::make_unique<ProcessFiles>(kernel().files());
        child->inheritFrom(p.files());
        ASSERT_EQ(p.mainThread().HostClose(o.handle), code::kOk);
        {
            OtherProcess other(dir.path(), openAndLock("data.bin", kRO | kDenyWrite));
            EXPECT_EQ(other.codes, std::vector<std::uint16_t>{code::kSharingViolation});
        }
        child.reset();
        OtherProcess other(dir.path(), openAndLock("data.bin", kRO | kDenyWrite));
        EXPECT_EQ(other.codes, std::vector<std::uint16_t>{code::kOk}) << "once the child has closed it";
    }
}

// What a process gives back, and a range of no bytes, hold nothing for
// another process: neither the bytes nor the rest of the file.
TEST_F(HostLocks, AnUnlockedOrEmptyRangeHoldsNothingForAnotherProcess) {
    OtherProcess other(dir.path(), [](Process& p) {
        const OpenOutcome o = hostOpen(p, "data.bin", kOpen, kRW | kDenyNone);
        return std::vector<std::uint16_t>{o.rc, hostLock(p, o.handle, 7, 1), hostUnlock(p, o.handle, 7, 1),
                                          hostLock(p, o.handle, 50, 0)};
    });
    ASSERT_EQ(other.codes, (std::vector<std::uint16_t>(4, code::kOk)));
    Process& p = process();
    const OpenOutcome o = hostOpen(p, "data.bin", kOpen, kRW | kDenyNone);
    ASSERT_EQ(o.rc, code::kOk);
    EXPECT_EQ(writeAt(p, o.handle, 7, "u"), code::kOk);
    EXPECT_EQ(writeAt(p, o.handle, 50, "e"), code::kOk);
    EXPECT_EQ(writeAt(p, o.handle, 60, "f"), code::kOk);
    EXPECT_EQ(hostLock(p, o.handle, 7, 1), code::kOk);
    EXPECT_EQ(hostLock(p, o.handle, 50, 20), code::kOk);
    EXPECT_EQ(hostOpen(p, "data.bin", kOpen, kRO | kDenyNone).rc, code::kOk);
}

// A process killed while it holds a file denied to all and a range of
// another leaves neither held: Linux drops its descriptions' locks.
TEST_F(HostLocks, AKilledProcessLeavesNothingHeld) {
    dir.write("own.bin", "mine");
    OtherProcess other(dir.path(), [](Process& p) {
        std::vector<std::uint16_t> codes = openAndLock("own.bin", kRW | kDenyReadWrite)(p);
        for (std::uint16_t c : openAndLock("data.bin", kRO | kDenyNone, {{0, 50}})(p)) codes.push_back(c);
        return codes;
    });
    ASSERT_EQ(other.codes, (std::vector<std::uint16_t>{code::kOk, code::kOk, code::kOk}));
    Process& p = process();
    EXPECT_EQ(hostOpen(p, "own.bin", kOpen, kRO | kDenyNone).rc, code::kSharingViolation);
    const OpenOutcome data = hostOpen(p, "data.bin", kOpen, kRO | kDenyNone);
    ASSERT_EQ(data.rc, code::kOk);
    EXPECT_EQ(hostLock(p, data.handle, 49, 1), code::kLockViolation);
    other.kill();
    EXPECT_EQ(hostOpen(p, "own.bin", kOpen, kRW | kDenyReadWrite).rc, code::kOk);
    EXPECT_EQ(hostLock(p, data.handle, 0, 50), code::kOk);
}

}  // namespace
}  // namespace qrx::zephos::test
