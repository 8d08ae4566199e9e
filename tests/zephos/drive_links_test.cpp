// Symbolic links and a drive's root: a link is followed only while its
// target stays beneath the root of the drive it is met on, unless the kernel
// is told to follow links anywhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"

namespace qrx::zephos::test {
namespace {

constexpr std::uint16_t kReadOnlyShared = open_mode::kReadOnly | open_mode::kDenyNone;

class DriveLinksTest : public ::testing::Test {
protected:
    // D: is dir/drive; dir/outside lies beside it, off every drive but C:.
    DriveLinksTest() {
        outside.write("SECRET.TXT", "outside");
        outside.write("SUB/DEEP.TXT", "deep outside");
        inside.write("REAL/FILE.TXT", "inside");
        link(outside.path() / "SECRET.TXT", "LEAK.TXT");
        link(outside.path() / "SUB", "LEAKDIR");
        link("../", "UP");  // relative, to the parent of the root
        link("REAL/FILE.TXT", "NEAR.TXT");
        link(inside.path() / "REAL", "NEARDIR");
        link("NOWHERE", "DANGLING.TXT");
    }
    void link(const std::filesystem::path& target, const char* name) {
        std::filesystem::create_symlink(target, inside.path() / name);
    }
    Process& boot(bool followLinks) {
        KernelConfig config;
        config.drives = {{'D', inside.path()}};
        config.bootDrive = 'D';
        config.followLinks = followLinks;
        kernel = std::make_unique<Kernel>(std::move(config));
        return kernel->createProcess(ProcessSpec{.currentDirectory = "D:\\"});
    }
    std::string readAll(Process& p, const char* path, std::uint16_t* rc) {
        OpenOutcome o = hostOpen(p, path, open_flag::kOpenIfExists, kReadOnlyShared);
        *rc = o.rc;
        return o.rc == code::kOk ? hostRead(p, o.handle, 100).data : std::string();
    }

    qrx::test::TempDir outside, inside;
    std::unique_ptr<Kernel> kernel;
};

TEST_F(DriveLinksTest, LinksLeadOnlyBeneathTheRootUnlessFollowingIsAsked) {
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

TEST_F(DriveLinksTest, AnEscapingLinkIsNeverCreatedThroughNorFoundOnAPath) {
    Process& p = boot(false);
    EXPECT_EQ(hostOpen(p, "D:\\LEAKDIR\\NEW.TXT", open_flag::kCreateIfNew, open_mode::kReadWrite | open_mode::kDenyNone).rc,
              code::kAccessDenied);
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "SUB" / "NEW.TXT"));
    EXPECT_EQ(hostFind(p, 0, "D:\\LEAKDIR", "DEEP.TXT").rc, code::kFileNotFound);
}

// A directory swapped for an escaping link after the look-up: the open
// itself refuses to leave the root.
TEST_F(DriveLinksTest, TheOpenRefusesALinkSwappedInAfterTheLookUp) {
    boot(false);
    ResolvedPath resolved;
    ASSERT_EQ(kernel->files().resolve("D:\\REAL\\FILE.TXT", "D:\\", resolved), code::kOk);
    std::filesystem::rename(inside.path() / "REAL", inside.path() / "MOVED");
    std::filesystem::create_symlink(outside.path() / "SUB", inside.path() / "REAL");
    outside.write("SUB/FILE.TXT", "swapped");
    errno = 0;
    EXPECT_LT(kernel->files().openHost('D', resolved.host, O_RDONLY | O_CLOEXEC), 0);
    EXPECT_TRUE(errno == EXDEV || errno == ELOOP) << std::strerror(errno);
}

}  // namespace
}  // namespace qrx::zephos::test
