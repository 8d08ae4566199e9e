// What a caller's name meets that is not a plain file standing still: a
// file that appears or goes, or a pipe swapped in, between the look-up and
// the open; a pipe given attributes; the root of a drive mapped to the
// Linux root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"
#include "zephos/file_handles.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;
using namespace open_mode;


class SpecialFiles : public DriveFixture {};
// true: the open walks the names one by one instead of calling openat2.
class SpecialFilesBothWays : public SpecialFiles, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Ways, SpecialFilesBothWays, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

// The regular file found by the look-up is a pipe by the time it is opened.
// Opened as a file, a pipe without a writer would hold the caller for ever;
// the open is refused at once. Should it block, the guard opens the pipe's
// other end, so that the test fails instead of hanging.
TEST_P(SpecialFilesBothWays, APipeSwappedInAfterTheLookUpIsRefusedWithoutWaiting) {
    struct Case {
        std::uint16_t flags, mode;
    };
    const Case cases[] = {
        {open_flag::kOpenIfExists, kReadOnly | kDenyNone},
        {open_flag::kOpenIfExists, kWriteOnly | kDenyNone},
        {open_flag::kOpenIfExists, kReadWrite | kDenyNone},
        {open_flag::kReplaceIfExists, kReadOnly | kDenyNone},
        {open_flag::kOpenIfExists | open_flag::kCreateIfNew, kReadOnly | kDenyNone},
    };
    const fs::path file = dir.path() / "DATA.TXT";
    Process& p = process();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags << " mode 0x" << c.mode);
        fs::remove(file);
        dir.write("DATA.TXT", "data");
        bool swapped = false;
        kernel().files().setTestSeams({.afterResolve =
                                           [&](const ResolvedPath&) {
                                               if (swapped) return;
                                               swapped = true;
                                               fs::remove(file);
                                               ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
                                           },
                                       .walkOnly = GetParam()});
        auto opened = std::async(std::launch::async, [&] { return hostOpen(p, "DATA.TXT", c.flags, c.mode); });
        const bool answered = opened.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!answered) {
            const int other = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            opened.wait();
            if (other >= 0) ::close(other);
        }
        kernel().files().setTestSeams({});
        EXPECT_TRUE(answered) << "the open waited for the pipe";
        const OpenOutcome got = opened.get();
        EXPECT_EQ(got.rc, code::kAccessDenied);
        if (got.rc == code::kOk) p.mainThread().HostClose(got.handle);
        EXPECT_TRUE(fs::is_fifo(file));
    }
    EXPECT_EQ(p.files().openHandles(), 0u);
}

// The look-up and the open see different disks: the open goes by what is
// there when it is made, a second look-up deciding.
TEST_P(SpecialFilesBothWays, AFileThatAppearsOrGoesAfterTheLookUpIsTakenAsItIsNow) {
    constexpr std::uint16_t kOpenOrCreate = open_flag::kOpenIfExists | open_flag::kCreateIfNew;
    const fs::path file = dir.path() / "DATA.TXT";
    Process& p = process();
    struct Case {
        const char* what;
        bool existsAtLookUp;
        std::uint16_t action;
        std::string contents;  // read through the handle
    };
    const Case cases[] = {
        {"made by another after a look-up that missed it", false, open_action::kExisted, "theirs"},
        {"removed by another after a look-up that found it", true, open_action::kCreated, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (c.existsAtLookUp) dir.write("DATA.TXT", "ours");
        bool changed = false;
        kernel().files().setTestSeams({.afterResolve =
                                           [&](const ResolvedPath&) {
                                               if (changed) return;
                                               changed = true;
                                               if (c.existsAtLookUp) fs::remove(file);
                                               else dir.write("DATA.TXT", "theirs");
                                           },
                                       .walkOnly = GetParam()});
        const OpenOutcome got = hostOpen(p, "DATA.TXT", kOpenOrCreate, kReadWrite | kDenyNone);
        kernel().files().setTestSeams({});
        ASSERT_EQ(got.rc, code::kOk);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(hostRead(p, got.handle, 10).data, c.contents);
        p.mainThread().HostClose(got.handle);
    }
}

// A regular file's descriptor blocks as ever (the open without blocking is
// undone once the file is known to be one) and has the access asked, no
// more: a replace needs writing to set the size.
TEST_P(SpecialFilesBothWays, ARegularFilesDescriptorBlocksAndHasTheAccessAsked) {
    kernel().files().setTestSeams({.walkOnly = GetParam()});
    Process& p = process();
    struct Case {
        std::uint16_t flags, mode;
        int access;
    };
    const Case cases[] = {
        {open_flag::kOpenIfExists, kReadOnly | kDenyNone, O_RDONLY},
        {open_flag::kOpenIfExists, kWriteOnly | kDenyNone, O_WRONLY},
        {open_flag::kOpenIfExists, kReadWrite | kDenyNone, O_RDWR},
        {open_flag::kReplaceIfExists, kReadOnly | kDenyNone, O_RDWR},
        {open_flag::kReplaceIfExists, kWriteOnly | kDenyNone, O_WRONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags << " mode 0x" << c.mode);
        dir.write("DATA.TXT", "data");
        const OpenOutcome o = hostOpen(p, "DATA.TXT", c.flags, c.mode);
        ASSERT_EQ(o.rc, code::kOk);
        int flags = -1;
        ASSERT_EQ(p.files().withDescriptor(o.handle, false,
                                           [&](int fd) -> std::uint16_t {
                                               flags = ::fcntl(fd, F_GETFL);
                                               return code::kOk;
                                           }),
                  code::kOk);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        EXPECT_EQ(flags & O_ACCMODE, c.access);
        p.mainThread().HostClose(o.handle);
    }
}

// A pipe keeps no extended attributes: setting attributes on one keeps the
// read-only bit, as a file system without them does, and drops the others;
// the pipe is never opened for real, so nothing waits for a writer.
TEST_F(SpecialFiles, APipeGivenAttributesKeepsTheReadOnlyBitOnly) {
    const fs::path pipe = dir.path() / "PIPE";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    Process& p = process();
    Thread& t = p.mainThread();
    auto set = [&](std::uint16_t attribute) {
        auto done = std::async(std::launch::async, [&] { return t.HostSetAttributes(p.newString("pipe"), attribute, 0); });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            const int other = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            done.wait();
            if (other >= 0) ::close(other);
            ADD_FAILURE() << "setting attributes waited for the pipe";
        }
        return done.get();
    };
    EXPECT_EQ(set(0x03), code::kOk);  // read-only and hidden
    EXPECT_EQ(hostQueryAttributes(p, "PIPE").word, 0x01);
    EXPECT_EQ(fs::status(pipe).permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
              fs::perms::none);
    EXPECT_EQ(set(0x20), code::kOk);  // archive, writable again
    EXPECT_EQ(hostQueryAttributes(p, "PIPE").word, 0x00);
    EXPECT_NE(fs::status(pipe).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(fs::is_fifo(pipe));
}

// The root of a drive mapped to "/" is spelled "X:\" and is no name in a
// directory: it cannot be renamed, whatever the other name.
TEST_F(SpecialFiles, TheRootOfADriveMappedToTheLinuxRootIsNotRenamed) {
    kernel({{'R', "/"}});
    Process& p = process();
    Thread& t = p.mainThread();
    for (const char* from : {"R:\\", "R:", "R:\\.", "R:\\.."}) {
        SCOPED_TRACE(from);
        EXPECT_EQ(t.HostRename(p.newString(from), p.newString("R:\\QRX-RENAMED-ROOT"), 0), code::kAccessDenied);
    }
    EXPECT_FALSE(fs::exists("/QRX-RENAMED-ROOT"));
    EXPECT_TRUE(fs::is_directory("/tmp"));
}

}  // namespace
}  // namespace qrx::zephos::test
