// Read-only drives served from memory, and the read snapshot of files
// opened read-only: what they serve, what they refuse, and that their reads
// cost no host call.
#include <gtest/gtest.h>

#include <fstream>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"

namespace qrx::zephos::test {
namespace {

// Boots kernels with a memory drive Z: beside a temporary Linux directory, and opens, reads, seeks
// and searches through the host helpers as a process would. Where the bytes come from is told in
// two ways: the growth of posixCalls() around a few calls, and a rewrite of DATA.TXT behind the
// kernel's back, which a read from the host sees and a read from memory does not. ReadSnapshotTest
// reuses the same boot with a snapshot limit. Each boot replaces the kernel, so a Process
// reference or handle from an earlier boot must not be used after the next.
constexpr std::uint16_t kReadOnlyShared = open_mode::kReadOnly | open_mode::kDenyNone;
// The arrays hold no terminating zero, so sizeof is the file size: five letters, CR and LF make 7
// here. The seek and read results below are worked out from that 7.
constexpr std::uint8_t kMessages[] = {'H', 'E', 'L', 'L', 'O', '\r', '\n'};
constexpr std::uint8_t kOther[] = {'O', 'T', 'H', 'E', 'R'};

// Makes a view and copies nothing, so the array must outlive its use; the two message arrays are
// constants of static lifetime.
std::span<const std::uint8_t> bytes(const std::uint8_t* b, std::size_t n) { return {b, n}; }

class MemoryDriveTest : public ::testing::Test {
protected:
    Process& boot(KernelConfig config = {}) {
        // A map with nothing but C: at the Linux root gives way to the temporary directory, which
        // keeps the tests' files out of the real root. A test that sets its own drives keeps them.
        if (config.drives.size() == 1 && config.drives[0].first == 'C' && config.drives[0].second == "/")
            config.drives = {{'C', dir.path()}};
        // One name is stored in upper case and one in lower, so lookups can be tried against
        // either spelling.
        config.memoryDrives.push_back(
            {'Z', {{"QRX.MSG", bytes(kMessages, sizeof kMessages)}, {"other.msg", bytes(kOther, sizeof kOther)}}});
        // The new kernel is built before the assignment destroys the old one.
        kernel = std::make_unique<Kernel>(std::move(config));
        return kernel->createProcess();
    }
    // Declared before the kernel, so it is destroyed after it: the directory is still there while
    // the kernel shuts down.
    qrx::test::TempDir dir;
    std::unique_ptr<Kernel> kernel;
};

TEST_F(MemoryDriveTest, ServesItsFilesByAnyCaseWithoutAHostCall) {
    Process& p = boot();
    // Taken after the boot, so that only the calls of the open, reads, seeks and close below are
    // counted.
    const std::uint64_t before = kernel->files().posixCalls();
    OpenOutcome o = hostOpen(p, "z:\\qrx.msg", open_flag::kOpenIfExists, kReadOnlyShared);
    ASSERT_EQ(o.rc, code::kOk);
    EXPECT_EQ(o.action, open_action::kExisted);
    EXPECT_EQ(hostRead(p, o.handle, 3).data, "HEL");
    // Three of the 7 bytes are gone, so a request for 100 returns the remaining 4, and the next
    // one returns an empty result.
    EXPECT_EQ(hostRead(p, o.handle, 100).data, "LO\r\n");
    EXPECT_EQ(hostRead(p, o.handle, 100).data, "");
    // Counted from the end: 7 - 2 = 5, which leaves CR and LF to read.
    EXPECT_EQ(hostSeek(p, o.handle, -2, 2).position, 5u);
    EXPECT_EQ(hostRead(p, o.handle, 100).data, "\r\n");
    EXPECT_EQ(p.mainThread().HostClose(o.handle), code::kOk);
    EXPECT_EQ(hostOpen(p, "Z:\\OTHER.MSG", open_flag::kOpenIfExists, kReadOnlyShared).rc, code::kOk);
    EXPECT_EQ(kernel->files().posixCalls() - before, 0u);
}

TEST_F(MemoryDriveTest, RefusesEveryChange) {
    Process& p = boot();
    // The rows vary one thing at a time: asking to write is refused on a file that exists,
    // replacing is refused even in read-only mode, and a missing file is told apart from a missing
    // directory.
    struct Case {
        const char* path;
        std::uint16_t flags;
        std::uint16_t mode;
        std::uint16_t rc;
    } cases[] = {
        {"Z:\\QRX.MSG", open_flag::kOpenIfExists, open_mode::kReadWrite | open_mode::kDenyNone, code::kAccessDenied},
        {"Z:\\QRX.MSG", open_flag::kOpenIfExists, open_mode::kWriteOnly | open_mode::kDenyNone, code::kAccessDenied},
        {"Z:\\QRX.MSG", open_flag::kReplaceIfExists, kReadOnlyShared, code::kAccessDenied},
        {"Z:\\NEW.MSG", open_flag::kCreateIfNew, open_mode::kReadWrite | open_mode::kDenyNone, code::kAccessDenied},
        {"Z:\\NONE.MSG", open_flag::kOpenIfExists, kReadOnlyShared, code::kFileNotFound},
        {"Z:\\DIR\\QRX.MSG", open_flag::kOpenIfExists, kReadOnlyShared, code::kPathNotFound},
        {"Z:\\", open_flag::kOpenIfExists, kReadOnlyShared, code::kAccessDenied},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostOpen(p, c.path, c.flags, c.mode).rc, c.rc) << c.path << " flags " << c.flags << " mode " << c.mode;
    // A change refused on Z: must not have landed in the directory behind C: either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The services that act on a name refuse a memory drive's files as the
// open refuses to write them, links followed or not: nothing on the drive is
// Linux's to change.
TEST_F(MemoryDriveTest, NameServicesRefuseEveryChangeAndQueryTheFiles) {
    for (bool follow : {false, true}) {
        KernelConfig config;
        config.followLinks = follow;
        Process& p = boot(std::move(config));
        Thread& t = p.mainThread();
        auto s = [&](std::string_view text) { return p.newString(text); };
        // The services run while this table is being initialised, in row order, so a change that
        // got through would be visible to the rows after it and to the queries below.
        struct Case {
            const char* what;
            std::uint16_t got, want;
        } cases[] = {
            {"set attributes of a file", t.HostSetAttributes(s("Z:\\QRX.MSG"), 0x01, 0), code::kAccessDenied},
            {"set attributes of the root", t.HostSetAttributes(s("Z:\\"), 0x10, 0), code::kAccessDenied},
            {"rename", t.HostRename(s("Z:\\QRX.MSG"), s("Z:\\NEW.MSG"), 0), code::kAccessDenied},
            {"rename onto its own name", t.HostRename(s("Z:\\qrx.msg"), s("Z:\\QRX.MSG"), 0), code::kAccessDenied},
            {"make a directory", t.HostMakeDir(s("Z:\\DIR"), 0), code::kAccessDenied},
            {"delete", t.HostDelete(s("Z:\\QRX.MSG"), 0), code::kAccessDenied},
            {"remove a file as a directory", t.HostRemoveDir(s("Z:\\QRX.MSG"), 0), code::kPathNotFound},
        };
        for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what << (follow ? " following links" : "");
        FarPtr word = p.newSegment(2);
        EXPECT_EQ(t.HostQueryAttributes(s("Z:\\OTHER.MSG"), word, 0), code::kOk);
        EXPECT_EQ(readWord(p.segments(), word), 0x01);  // read-only, nothing stored
        EXPECT_EQ(t.HostQueryAttributes(s("Z:\\"), word, 0), code::kOk);
        // The root carries the read-only bit 0x01 as its files do, together with 0x10.
        EXPECT_EQ(readWord(p.segments(), word), 0x11);
        // The refused rename must not have left the new name behind.
        EXPECT_EQ(hostOpen(p, "Z:\\NEW.MSG", open_flag::kOpenIfExists, kReadOnlyShared).rc, code::kFileNotFound);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(MemoryDriveTest, IsFoundAlongAPathList) {
    Process& p = boot();
    // The name comes back as the caller spelled it, not as the drive stores it.
    EXPECT_EQ(hostFind(p, 0, "C:\\;Z:\\", "qrx.msg").path, "Z:\\qrx.msg");
    // Written after the boot and after a first search, so the second search has to look at the
    // directory again; C: stands first in the list and wins.
    dir.write("QRX.MSG", "disk");
    EXPECT_EQ(hostFind(p, 0, "C:\\;Z:\\", "QRX.MSG").path, "C:\\QRX.MSG");
}

TEST_F(MemoryDriveTest, ALinuxDirectoryMappedToTheSameLetterWins) {
    dir.write("Z/QRX.MSG", "the user's own");
    KernelConfig config;
    // With two entries boot() leaves this map alone but still adds the memory drive, so both claim
    // Z:.
    config.drives = {{'C', dir.path()}, {'Z', dir.path() / "Z"}};
    Process& p = boot(std::move(config));
    OpenOutcome o = hostOpen(p, "Z:\\QRX.MSG", open_flag::kOpenIfExists, kReadOnlyShared);
    ASSERT_EQ(o.rc, code::kOk);
    EXPECT_EQ(hostRead(p, o.handle, 100).data, "the user's own");
    // The directory hides the memory drive as a whole: a file it lacks is not looked up in memory
    // instead.
    EXPECT_EQ(hostOpen(p, "Z:\\OTHER.MSG", open_flag::kOpenIfExists, kReadOnlyShared).rc, code::kFileNotFound);
}

// Sharing holds among the openers of a memory file as of a disk file.
TEST_F(MemoryDriveTest, ShareModesApply) {
    Process& p = boot();
    // The handle stays open to the end of the test, which keeps the denial in force. The second
    // open spells the name differently and must still meet it.
    ASSERT_EQ(hostOpen(p, "Z:\\QRX.MSG", open_flag::kOpenIfExists, open_mode::kReadOnly | open_mode::kDenyReadWrite).rc,
              code::kOk);
    EXPECT_EQ(hostOpen(p, "Z:\\qrx.msg", open_flag::kOpenIfExists, kReadOnlyShared).rc, code::kSharingViolation);
    EXPECT_EQ(hostOpen(p, "Z:\\OTHER.MSG", open_flag::kOpenIfExists, kReadOnlyShared).rc, code::kOk);
}

class ReadSnapshotTest : public MemoryDriveTest {
protected:
    // Hides the fixture's boot(), which is why the call below names its class.
    Process& boot(std::uint32_t limit) {
        KernelConfig config;
        config.readSnapshotLimit = limit;
        return MemoryDriveTest::boot(std::move(config));
    }
    void rewrite(const char* text) {
        // Opening for both input and output keeps the existing file and its length instead of
        // truncating it. Text as long as the file therefore changes the bytes and not the size.
        // The stream closes on return, so the new bytes are on the host before the next read.
        std::fstream f(dir.path() / "DATA.TXT", std::ios::in | std::ios::out | std::ios::binary);
        f << text;
    }
};

// Every size up to the limit is served whole from the snapshot (a rewrite
// is not seen), and a file past it is read from the host (it is).
TEST_F(ReadSnapshotTest, EverySizeUpToTheLimitIsServedWhole) {
    const std::string full = "0123456789";
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{10}}) {
        SCOPED_TRACE(size);
        std::filesystem::remove(dir.path() / "DATA.TXT");
        dir.write("DATA.TXT", full.substr(0, size));
        kernel.reset();
        // Size 10 gets a limit of 9 and is one byte past it; the smaller sizes lie within a limit
        // of 10. For size 2 the file holds "01", is rewritten to "ab", and must still read "01".
        Process& p = boot(size == 10 ? 9 : 10);
        OpenOutcome o = hostOpen(p, "C:\\DATA.TXT", open_flag::kOpenIfExists, kReadOnlyShared);
        ASSERT_EQ(o.rc, code::kOk);
        rewrite(std::string("abcdefghij").substr(0, size).c_str());
        const std::string expected = size == 10 ? std::string("abcdefghij") : full.substr(0, size);
        // Asks for more than any of the sizes, so a result cut short or padded would show.
        EXPECT_EQ(hostRead(p, o.handle, 20).data, expected);
        p.mainThread().HostClose(o.handle);
    }
}

TEST_F(ReadSnapshotTest, ReadsOfASmallReadOnlyFileCostNoHostCall) {
    dir.write("DATA.TXT", "0123456789");
    Process& p = boot(10);
    OpenOutcome o = hostOpen(p, "C:\\DATA.TXT", open_flag::kOpenIfExists, kReadOnlyShared);
    ASSERT_EQ(o.rc, code::kOk);
    const std::uint64_t before = kernel->files().posixCalls();
    // From the end: 10 - 4 = 6. The reads after it give "678" and then only the "9" that is left.
    EXPECT_EQ(hostSeek(p, o.handle, -4, 2).position, 6u);
    EXPECT_EQ(hostRead(p, o.handle, 3).data, "678");
    EXPECT_EQ(hostRead(p, o.handle, 3).data, "9");
    EXPECT_EQ(hostSeek(p, o.handle, 1, 0).position, 1u);
    EXPECT_EQ(hostRead(p, o.handle, 2).data, "12");
    // Reads at a given offset leave the handle's position alone: it stays at 3 after "12", which
    // is why the next plain read below gives "34".
    EXPECT_EQ(hostReadAt(p, o.handle, 7, 5).data, "789");
    EXPECT_EQ(hostReadAt(p, o.handle, 2, 1).data, "2");
    EXPECT_EQ(kernel->files().posixCalls() - before, 0u);
    // A rewrite in place is not seen through the open handle; a new open sees it.
    rewrite("abcdefghij");
    EXPECT_EQ(hostRead(p, o.handle, 2).data, "34");
    EXPECT_EQ(hostReadAt(p, o.handle, 0, 2).data, "01");
    OpenOutcome again = hostOpen(p, "C:\\DATA.TXT", open_flag::kOpenIfExists, kReadOnlyShared);
    EXPECT_EQ(hostRead(p, again.handle, 2).data, "ab");
}

// The snapshot is one host read at open, and it is counted as one.
TEST_F(ReadSnapshotTest, TakingTheSnapshotIsOneCountedHostRead) {
    dir.write("DATA.TXT", "0123456789");
    // Each call boots a kernel of its own and counts only the open, so the two results do not
    // depend on which is taken first.
    auto callsToOpen = [&](std::uint32_t limit) {
        Process& p = boot(limit);
        const std::uint64_t before = kernel->files().posixCalls();
        EXPECT_EQ(hostOpen(p, "C:\\DATA.TXT", open_flag::kOpenIfExists, kReadOnlyShared).rc, code::kOk);
        return kernel->files().posixCalls() - before;
    };
    // A limit of 0 turns snapshots off and gives the bare cost of an open; whatever that is, it
    // cancels out and leaves the one read.
    EXPECT_EQ(callsToOpen(10), callsToOpen(0) + 1);
}

TEST_F(ReadSnapshotTest, LargerFilesWritersAndTheDefaultReadTheFile) {
    dir.write("DATA.TXT", "0123456789");
    struct Case {
        std::uint32_t limit;
        std::uint16_t mode;
    } cases[] = {
        {9, kReadOnlyShared},                                // larger than the limit
        {0, kReadOnlyShared},                                // snapshots off
        {100, open_mode::kReadWrite | open_mode::kDenyNone},  // a writer must see its writes
    };
    for (const Case& c : cases) {
        Process& p = boot(c.limit);
        OpenOutcome o = hostOpen(p, "C:\\DATA.TXT", open_flag::kOpenIfExists, c.mode);
        ASSERT_EQ(o.rc, code::kOk);
        rewrite("abcdefghij");
        const std::uint64_t before = kernel->files().posixCalls();
        EXPECT_EQ(hostRead(p, o.handle, 3).data, "abc") << "limit " << c.limit << " mode " << c.mode;
        // One read by the process is exactly one host call here, with nothing read ahead at the
        // open.
        EXPECT_EQ(kernel->files().posixCalls() - before, 1u) << "limit " << c.limit << " mode " << c.mode;
        // Puts the original bytes back, so that the next row again starts from a file whose
        // rewrite can be told apart.
        rewrite("0123456789");
    }
}

}  // namespace
}  // namespace qrx::zephos::test
