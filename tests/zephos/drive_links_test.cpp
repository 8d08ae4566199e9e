// Symbolic links and a drive's root: a link is followed only while its
// target stays beneath the root of the drive it is met on, unless the kernel
// is told to follow links anywhere. The host is asked beneath the root in
// one of two ways, openat2 or a walk name by name where openat2 is missing;
// every case runs both ways.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/openat2.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kReadOnlyShared = open_mode::kReadOnly | open_mode::kDenyNone;
constexpr const char* kStoredName = "user.zephos.attributes";

enum class Way { Openat2, Walk };

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ownerWrites(const fs::path& file) {
    return (fs::symlink_status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
}

class DriveLinks : public ::testing::Test {
protected:
    // D: is dir/drive; dir/outside lies beside it, off every drive but C:.
    DriveLinks() {
        outside.write("SECRET.TXT", "outside");
        outside.write("SUB/DEEP.TXT", "deep outside");
        inside.write("REAL/FILE.TXT", "inside");
        inside.write("REAL/OTHER.TXT", "other");
        link(outside.path() / "SECRET.TXT", "LEAK.TXT");
        link(outside.path() / "SUB", "LEAKDIR");
        link("../", "UP");  // relative, to the parent of the root
        link("REAL/FILE.TXT", "NEAR.TXT");
        link(inside.path() / "REAL", "NEARDIR");
        link("NOWHERE", "DANGLING.TXT");
    }
    void link(const fs::path& target, const char* name) { fs::create_symlink(target, inside.path() / name); }
    Process& boot(bool followLinks, Way way = Way::Openat2) {
        KernelConfig config;
        config.drives = {{'D', inside.path()}};
        config.bootDrive = 'D';
        config.followLinks = followLinks;
        kernel = std::make_unique<Kernel>(std::move(config));
        walk = way == Way::Walk;
        if (walk) kernel->files().setTestSeams({.walkOnly = true});  // openat2 is the kernel's own choice
        return kernel->createProcess(ProcessSpec{.currentDirectory = "D:\\"});
    }
    std::string readAll(Process& p, const char* path, std::uint16_t* rc) {
        OpenOutcome o = hostOpen(p, path, open_flag::kOpenIfExists, kReadOnlyShared);
        *rc = o.rc;
        return o.rc == code::kOk ? hostRead(p, o.handle, 100).data : std::string();
    }

    qrx::test::TempDir outside, inside;
    std::unique_ptr<Kernel> kernel;
    bool walk = false;
};

class DriveLinksBothWays : public DriveLinks, public ::testing::WithParamInterface<Way> {
protected:
    Process& boot(bool followLinks) { return DriveLinks::boot(followLinks, GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Ways, DriveLinksBothWays, ::testing::Values(Way::Openat2, Way::Walk),
                         [](const auto& info) { return info.param == Way::Walk ? "Walk" : "Openat2"; });

// The walk is a seam only tests set: it must really replace openat2, or
// the cases below would run one way twice.
TEST_F(DriveLinks, TheWalkIsTakenOnlyWhenAsked) {
    const int root = ::open(inside.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    open_how how{.flags = O_PATH | O_CLOEXEC, .mode = 0, .resolve = RESOLVE_BENEATH};
    const long probe = ::syscall(SYS_openat2, root, "REAL", &how, sizeof how);
    const bool missing = probe < 0 && (errno == ENOSYS || errno == EPERM);
    if (probe >= 0) ::close(static_cast<int>(probe));
    ::close(root);
    if (missing) GTEST_SKIP() << "this host has no openat2: every open walks";

    std::uint64_t calls[2] = {};
    for (Way way : {Way::Openat2, Way::Walk}) {
        boot(false, way);
        ResolvedPath resolved;
        ASSERT_EQ(kernel->files().resolve("D:\\REAL\\FILE.TXT", "D:\\", resolved), code::kOk);
        const std::uint64_t before = kernel->files().posixCalls();
        const int fd = kernel->files().openHost('D', resolved.host, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::close(fd);
        calls[way == Way::Walk] = kernel->files().posixCalls() - before;
    }
    EXPECT_GT(calls[1], calls[0]);  // a call a name and a close a directory, against one
}

TEST_P(DriveLinksBothWays, LinksLeadOnlyBeneathTheRootUnlessFollowingIsAsked) {
    struct Case {
        const char* path;
        std::uint16_t rc;           // links kept beneath the root
        const char* text;
        std::uint16_t followedRc;   // links followed anywhere
        const char* followedText;
    } cases[] = {
        {"D:\\LEAK.TXT", code::kAccessDenied, "", code::kOk, "outside"},
        {"D:\\leakdir\\DEEP.TXT", code::kAccessDenied, "", code::kOk, "deep outside"},
        {"D:\\UP\\SECRET.TXT", code::kAccessDenied, "", code::kFileNotFound, ""},
        {"D:\\NEAR.TXT", code::kOk, "inside", code::kOk, "inside"},
        {"D:\\NEARDIR\\FILE.TXT", code::kOk, "inside", code::kOk, "inside"},
        {"D:\\DANGLING.TXT", code::kFileNotFound, "", code::kFileNotFound, ""},
    };
    for (bool follow : {false, true}) {
        Process& p = boot(follow);
        for (const Case& c : cases) {
            std::uint16_t rc = 0;
            const std::string text = readAll(p, c.path, &rc);
            EXPECT_EQ(rc, follow ? c.followedRc : c.rc) << c.path << (follow ? " following links" : "");
            EXPECT_EQ(text, follow ? c.followedText : c.text) << c.path << (follow ? " following links" : "");
        }
    }
}

TEST_P(DriveLinksBothWays, AnEscapingLinkIsNeverCreatedThroughNorFoundOnAPath) {
    Process& p = boot(false);
    EXPECT_EQ(hostOpen(p, "D:\\LEAKDIR\\NEW.TXT", open_flag::kCreateIfNew, open_mode::kReadWrite | open_mode::kDenyNone).rc,
              code::kAccessDenied);
    EXPECT_FALSE(fs::exists(outside.path() / "SUB" / "NEW.TXT"));
    EXPECT_EQ(hostFind(p, 0, "D:\\LEAKDIR", "DEEP.TXT").rc, code::kFileNotFound);
}

// A directory swapped for an escaping link after the look-up: the open
// itself refuses to leave the root.
TEST_P(DriveLinksBothWays, TheOpenRefusesALinkSwappedInAfterTheLookUp) {
    boot(false);
    ResolvedPath resolved;
    ASSERT_EQ(kernel->files().resolve("D:\\REAL\\FILE.TXT", "D:\\", resolved), code::kOk);
    fs::rename(inside.path() / "REAL", inside.path() / "MOVED");
    fs::create_symlink(outside.path() / "SUB", inside.path() / "REAL");
    outside.write("SUB/FILE.TXT", "swapped");
    errno = 0;
    EXPECT_LT(kernel->files().openHost('D', resolved.host, O_RDONLY | O_CLOEXEC), 0);
    EXPECT_EQ(errno, EXDEV) << std::strerror(errno);
    // A file in place of the directory is no link: it is not a directory.
    fs::remove(inside.path() / "REAL");
    inside.write("REAL", "a file");
    errno = 0;
    EXPECT_LT(kernel->files().openHost('D', resolved.host, O_RDONLY | O_CLOEXEC), 0);
    EXPECT_EQ(errno, ENOTDIR) << std::strerror(errno);
    // Nor does a climb in the path given leave the root.
    const std::string climb = inside.path().string() + "/../" + outside.path().filename().string() + "/SECRET.TXT";
    errno = 0;
    EXPECT_LT(kernel->files().openHost('D', climb, O_RDONLY | O_CLOEXEC), 0);
    EXPECT_EQ(errno, walk ? EACCES : EXDEV) << std::strerror(errno);
}

// A create whose file cannot then be given its size takes the file back,
// from its own directory beneath the root.
TEST_P(DriveLinksBothWays, ACreateThatFailsLaterIsTakenBack) {
    Process& p = boot(false);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    struct Restore {
        rlimit limit;
        void (*handler)(int);
        ~Restore() {
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, handler);
        }
    } restore{saved, ::signal(SIGXFSZ, SIG_IGN)};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(hostOpen(p, "D:\\NEARDIR\\BIG.TXT", open_flag::kCreateIfNew, open_mode::kReadWrite | open_mode::kDenyNone,
                       1 << 20)
                  .rc,
              code::kOpenFailed);
    EXPECT_FALSE(fs::exists(inside.path() / "REAL" / "BIG.TXT"));
    EXPECT_TRUE(fs::exists(inside.path() / "REAL" / "FILE.TXT"));
}

// The services that act on a name reach it through the links that stay
// beneath the root, nested or not, and through no other.
TEST_P(DriveLinksBothWays, NameServicesFollowOnlyLinksThatStayBeneath) {
    Process& p = boot(false);
    Thread& t = p.mainThread();
    auto s = [&](std::string_view text) { return p.newString(text); };
    const fs::path real = inside.path() / "REAL";
    FarPtr word = p.newSegment(2);
    struct Case {
        const char* what;
        std::function<std::uint16_t()> call;
        std::uint16_t rc;
        std::function<bool()> onDisk;
    } cases[] = {
        {"make a directory through a near link", [&] { return t.HostMakeDir(s("D:\\NEARDIR\\MADE"), 0); },
         code::kOk, [&] { return fs::is_directory(real / "MADE"); }},
        {"make one deeper", [&] { return t.HostMakeDir(s("D:\\neardir\\made\\DEEP"), 0); },
         code::kOk, [&] { return fs::is_directory(real / "MADE" / "DEEP"); }},
        {"make one through an escaping link", [&] { return t.HostMakeDir(s("D:\\LEAKDIR\\MADE"), 0); },
         code::kAccessDenied, [&] { return !fs::exists(outside.path() / "SUB" / "MADE"); }},
        {"rename deep", [&] { return t.HostRename(s("D:\\NEARDIR\\MADE\\DEEP"), s("D:\\REAL\\MADE\\Moved"), 0); },
         code::kOk, [&] { return fs::is_directory(real / "MADE" / "Moved") && !fs::exists(real / "MADE" / "DEEP"); }},
        {"rename out of a directory", [&] { return t.HostRename(s("D:\\REAL\\OTHER.TXT"), s("D:\\OTHER.TXT"), 0); },
         code::kOk, [&] { return fs::is_regular_file(inside.path() / "OTHER.TXT"); }},
        {"remove a directory deep", [&] { return t.HostRemoveDir(s("D:\\REAL\\MADE\\MOVED"), 0); },
         code::kOk, [&] { return !fs::exists(real / "MADE" / "Moved"); }},
        {"set read-only through a near link", [&] { return t.HostSetAttributes(s("D:\\NEAR.TXT"), 0x01, 0); },
         code::kOk, [&] {  // and no stored bits where none are set
             return !ownerWrites(real / "FILE.TXT") &&
                    ::getxattr((real / "FILE.TXT").c_str(), kStoredName, nullptr, 0) < 0;
         }},
        {"query it", [&] { return t.HostQueryAttributes(s("D:\\NEARDIR\\FILE.TXT"), word, 0); },
         code::kOk, [&] { return readWord(p.segments(), word) == 0x01; }},
        {"set read-only through an escaping link", [&] { return t.HostSetAttributes(s("D:\\LEAK.TXT"), 0x01, 0); },
         code::kAccessDenied, [&] { return ownerWrites(outside.path() / "SECRET.TXT"); }},
        {"delete through an escaping link", [&] { return t.HostDelete(s("D:\\LEAKDIR\\DEEP.TXT"), 0); },
         code::kAccessDenied, [&] { return fs::exists(outside.path() / "SUB" / "DEEP.TXT"); }},
        {"delete at the root", [&] { return t.HostDelete(s("D:\\OTHER.TXT"), 0); },
         code::kOk, [&] { return !fs::exists(inside.path() / "OTHER.TXT"); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.rc) << c.what;
        EXPECT_TRUE(c.onDisk()) << c.what;
    }
}

TEST_F(DriveLinks, FollowingLinksAnywhereReachesOutsideInTheNameServicesToo) {
    Process& p = boot(true);
    Thread& t = p.mainThread();
    EXPECT_EQ(t.HostMakeDir(p.newString("D:\\LEAKDIR\\MADE"), 0), code::kOk);
    EXPECT_TRUE(fs::is_directory(outside.path() / "SUB" / "MADE"));
    EXPECT_EQ(t.HostSetAttributes(p.newString("D:\\LEAK.TXT"), 0x01, 0), code::kOk);
    EXPECT_FALSE(ownerWrites(outside.path() / "SECRET.TXT"));
    EXPECT_EQ(t.HostDelete(p.newString("D:\\LEAKDIR\\DEEP.TXT"), 0), code::kOk);
    EXPECT_FALSE(fs::exists(outside.path() / "SUB" / "DEEP.TXT"));
}

// What a racing process could change outside the drive: the names in the
// directory, the file's bytes, mode and stored attribute bits.
struct OutsideState {
    std::vector<std::string> names;
    std::string text;
    fs::perms perms{};
    std::string stored;
    bool operator==(const OutsideState&) const = default;
};

// Every service is called on a name whose directory (or the file itself)
// is swapped for a link leading out of the drive as soon as the name is
// resolved, before the service's host calls: none follows it.
TEST_P(DriveLinksBothWays, NameServicesRefuseALinkSwappedInAfterTheLookUp) {
    Process& p = boot(false);
    Thread& t = p.mainThread();
    auto s = [&](std::string_view text) { return p.newString(text); };
    const bool stores = outside.keepsUserAttributes();
    inside.write("KEEP.TXT", "keep");
    FarPtr word = p.newSegment(2);
    struct Case {
        const char* what;
        const char* swapped;  // beneath the root; a link to the same name outside takes its place
        std::function<std::uint16_t()> call;
        std::uint16_t rc;
    } cases[] = {
        {"rename from", "RF", [&] { return t.HostRename(s("D:\\RF\\FILE.TXT"), s("D:\\PULLED.TXT"), 0); },
         code::kAccessDenied},
        {"rename into", "RI", [&] { return t.HostRename(s("D:\\KEEP.TXT"), s("D:\\RI\\NEW.TXT"), 0); },
         code::kAccessDenied},
        {"delete", "DE", [&] { return t.HostDelete(s("D:\\DE\\FILE.TXT"), 0); }, code::kAccessDenied},
        {"make a directory", "MD", [&] { return t.HostMakeDir(s("D:\\MD\\NEW"), 0); }, code::kAccessDenied},
        {"remove a directory", "RD", [&] { return t.HostRemoveDir(s("D:\\RD\\EMPTY"), 0); }, code::kAccessDenied},
        {"set read-only", "RO", [&] { return t.HostSetAttributes(s("D:\\RO\\FILE.TXT"), 0x01, 0); },
         code::kAccessDenied},
        {"set hidden, an extended attribute", "HI", [&] { return t.HostSetAttributes(s("D:\\HI\\FILE.TXT"), 0x02, 0); },
         code::kAccessDenied},
        {"query the stored bits", "QA", [&] { return t.HostQueryAttributes(s("D:\\QA\\FILE.TXT"), word, 0); },
         code::kAccessDenied},
        {"open", "OP", [&] { return hostOpen(p, "D:\\OP\\FILE.TXT", open_flag::kOpenIfExists, kReadOnlyShared).rc; },
         code::kAccessDenied},
        {"create", "CR",
         [&] { return hostOpen(p, "D:\\CR\\NEW.TXT", open_flag::kCreateIfNew, open_mode::kReadWrite | open_mode::kDenyNone).rc; },
         code::kAccessDenied},
        // The file itself swapped: a final link is never followed.
        {"set read-only on the file", "RL/FILE.TXT",
         [&] { return t.HostSetAttributes(s("D:\\RL\\FILE.TXT"), 0x01, 0); }, code::kAccessDenied},
        {"set hidden on the file", "HL/FILE.TXT",
         [&] { return t.HostSetAttributes(s("D:\\HL\\FILE.TXT"), 0x02, 0); }, code::kAccessDenied},
        {"query the file", "QL/FILE.TXT", [&] { return t.HostQueryAttributes(s("D:\\QL\\FILE.TXT"), word, 0); },
         code::kAccessDenied},
        {"open the file", "OL/FILE.TXT",
         [&] { return hostOpen(p, "D:\\OL\\FILE.TXT", open_flag::kOpenIfExists, kReadOnlyShared).rc; },
         code::kAccessDenied},
        {"delete the file: the link goes", "DL/FILE.TXT", [&] { return t.HostDelete(s("D:\\DL\\FILE.TXT"), 0); },
         code::kOk},
        {"remove a directory swapped itself", "RL2/EMPTY", [&] { return t.HostRemoveDir(s("D:\\RL2\\EMPTY"), 0); },
         code::kPathNotFound},
    };
    auto state = [&](const fs::path& dir) {
        OutsideState out;
        for (const auto& e : fs::directory_iterator(dir)) out.names.push_back(e.path().filename().string());
        std::sort(out.names.begin(), out.names.end());
        out.text = readFile(dir / "FILE.TXT");
        out.perms = fs::status(dir / "FILE.TXT").permissions();
        char value[8] = {};
        const ssize_t n = ::getxattr((dir / "FILE.TXT").c_str(), kStoredName, value, sizeof value);
        if (n > 0) out.stored.assign(value, static_cast<std::size_t>(n));
        return out;
    };
    for (const Case& c : cases) {
        const std::string top = fs::path(c.swapped).begin()->string();
        for (auto* side : {&inside, &outside}) {
            side->write(top + "/FILE.TXT", side == &inside ? "inside" : "outside");
            fs::create_directory(side->path() / top / "EMPTY");
        }
        if (stores) {
            const char system[2] = {0x04, 0};  // a stored bit a query must not reveal
            ASSERT_EQ(::setxattr((outside.path() / top / "FILE.TXT").c_str(), kStoredName, system, 2, 0), 0);
        }
        const OutsideState before = state(outside.path() / top);
        bool raced = false;
        const std::string resolvedName = "D:\\" + top + "\\";
        auto swap = [&](const ResolvedPath& resolved) {
            if (!resolved.zephos.starts_with(resolvedName) || std::exchange(raced, true)) return;
            fs::rename(inside.path() / c.swapped, inside.path() / (std::string(c.swapped) + ".MOVED"));
            fs::create_symlink(outside.path() / c.swapped, inside.path() / c.swapped);
        };
        kernel->files().setTestSeams({.afterResolve = swap, .walkOnly = walk});
        writeWord(p.segments(), word, 0xFFFF);
        EXPECT_EQ(c.call(), c.rc) << c.what;
        ASSERT_TRUE(raced) << c.what;
        EXPECT_EQ(readWord(p.segments(), word), 0xFFFF) << c.what << ": attributes reported";
        EXPECT_TRUE(state(outside.path() / top) == before) << c.what << ": the outside changed";
        kernel->files().setTestSeams({.walkOnly = walk});
    }
    EXPECT_EQ(readFile(inside.path() / "KEEP.TXT"), "keep");
    EXPECT_FALSE(fs::exists(inside.path() / "PULLED.TXT"));
}

// A Linux program is started, and given its current directory, through
// descriptors opened beneath the root: the program, a directory on its way
// or the current directory swapped for a link leading out as soon as it is
// resolved is not followed, and nothing runs outside. Following links
// anywhere, the same swaps lead out, which shows that each swap was real.
TEST_P(DriveLinksBothWays, AProgramStartsOnlyBeneathTheRoot) {
    struct Case {
        const char* what;
        const char* top;        // the directory beneath the root the row works in
        const char* swapped;    // below top: what a link to the same name outside replaces
        bool programInTop;      // else the program is the root's
        bool currentIsTop;      // else the current directory is the root
    } cases[] = {
        {"the program", "PF", "/RUN.SH", true, false},
        {"a directory on the program's way", "PD", "", true, false},
        {"the current directory", "CD", "", false, true},
    };
    auto script = [](const fs::path& file, const std::string& body) {
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all);
    };
    // Inside, a program leaves RAN in its current directory; outside, it
    // leaves MARKER beside itself.
    script(inside.path() / "RUN.SH", "echo inside > RAN");
    for (bool follow : {false, true}) {
        boot(follow);
        for (const Case& c : cases) {
            const std::string top = std::string(c.top) + (follow ? "2" : "1");
            const std::string what = std::string(c.what) + (follow ? " following links" : "");
            for (auto* side : {&inside, &outside}) fs::create_directories(side->path() / top);
            script(inside.path() / top / "RUN.SH", "echo inside > RAN");
            script(outside.path() / top / "RUN.SH", "echo outside > '" + (outside.path() / top / "MARKER").string() + "'");
            const std::string name = "D:\\" + top;
            bool raced = false;
            auto swap = [&](const ResolvedPath& resolved) {
                if ((resolved.zephos != name && !resolved.zephos.starts_with(name + "\\")) ||
                    std::exchange(raced, true))
                    return;
                const std::string swapped = top + c.swapped;
                fs::rename(inside.path() / swapped, inside.path() / (swapped + ".MOVED"));
                fs::create_symlink(outside.path() / swapped, inside.path() / swapped);
            };
            Process& p = kernel->createProcess(ProcessSpec{.currentDirectory = c.currentIsTop ? name : "D:\\"});
            kernel->files().setTestSeams({.afterResolve = swap, .walkOnly = walk});
            std::uint16_t id = 0;
            const std::uint16_t rc = p.startChild({c.programInTop ? name + "\\RUN.SH" : "D:\\RUN.SH", ""}, id);
            kernel->files().setTestSeams({.walkOnly = walk});
            EXPECT_TRUE(raced) << what;
            // A child that was started is waited for before the outside is looked at.
            std::uint16_t waited = code::kNoChildren, status = 0xFFFF;
            if (rc == code::kOk) {
                FarPtr out = p.newSegment(6);
                waited = p.mainThread().HostWaitChild(0, 0, out, out + 4, id);
                status = readWord(p.segments(), out + 2);
            }
            if (!follow) {
                EXPECT_EQ(rc, code::kAccessDenied) << what;
                EXPECT_FALSE(fs::exists(outside.path() / top / "MARKER")) << what << ": the outside program ran";
                EXPECT_FALSE(fs::exists(outside.path() / top / "RAN")) << what << ": a program ran outside";
                continue;
            }
            EXPECT_EQ(rc, code::kOk) << what;
            EXPECT_EQ(waited, code::kOk) << what;
            EXPECT_EQ(status, 0) << what << ": the program's exit status";
            EXPECT_TRUE(fs::exists(outside.path() / top / (c.currentIsTop ? "RAN" : "MARKER"))) << what;
        }
    }
}

}  // namespace
}  // namespace qrx::zephos::test
