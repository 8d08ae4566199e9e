// Paths of a process under code page 932, whose double-byte characters may
// end in the byte 0x5C ("\") or in a letter: each is one character of a
// name, never a separator and never folded in case. The same bytes under
// 437 are single characters, and 0x5C splits.
#include <filesystem>
#include <string>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kCreate = open_flag::kCreateIfNew;
constexpr std::uint16_t kOpen = open_flag::kOpenIfExists;
constexpr std::uint16_t kMode = open_mode::kReadWrite | open_mode::kDenyNone;

// A character of 932 whose trail byte is 0x5C, and one whose trail byte is
// the letter "a".
const std::string kTrail5C = "\x95\x5C";
const std::string kTrailA = "\x83\x61";

class DoubleBytePaths : public DriveFixture {
protected:
    Process& processWith(std::uint16_t codePage) {
        ProcessSpec spec;
        spec.currentDirectory = "C:\\";
        spec.country = {codePage == 932 ? std::uint16_t{81} : std::uint16_t{1}, codePage};
        spec.standardHandles.fill(StandardHandle::closed());
        return kernel().createProcess(std::move(spec));
    }
    void created(Process& p, const std::string& path) {
        const OpenOutcome o = hostOpen(p, path, kCreate, kMode);
        ASSERT_EQ(o.rc, code::kOk) << path;
        p.mainThread().HostClose(o.handle);
    }
};

TEST_F(DoubleBytePaths, ATrailByte5CIsPartOfTheName) {
    fs::create_directory(dir.path() / "sub");
    Process& p = processWith(932);
    created(p, "C:\\sub\\" + kTrail5C);
    created(p, "C:\\" + kTrail5C + ".txt");
    created(p, kTrail5C + "x");  // relative to C:\ .
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "sub" / kTrail5C));
    EXPECT_FALSE(fs::exists(dir.path() / "sub" / "\x95"));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / (kTrail5C + ".txt")));
    EXPECT_TRUE(fs::is_regular_file(dir.path() / (kTrail5C + "x")));

    // A directory whose name ends in the trail byte.
    ASSERT_EQ(p.mainThread().HostMakeDir(p.newString("C:\\" + kTrail5C), 0), code::kOk);
    ASSERT_TRUE(fs::is_directory(dir.path() / kTrail5C));
    created(p, "C:\\" + kTrail5C + "\\in.txt");
    EXPECT_TRUE(fs::is_regular_file(dir.path() / kTrail5C / "in.txt"));
    // The search joins a listed directory that ends in it with a separator.
    const FindOutcome found = hostFind(p, 0, "C:\\" + kTrail5C, "in.txt");
    EXPECT_EQ(found.rc, code::kOk);
    EXPECT_EQ(found.path, "C:\\" + kTrail5C + "\\in.txt");
    // A rename keeps the whole name.
    ASSERT_EQ(p.mainThread().HostRename(p.newString("C:\\sub\\" + kTrail5C), p.newString("C:\\sub\\x" + kTrail5C), 0),
              code::kOk);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "sub" / ("x" + kTrail5C)));
}

TEST_F(DoubleBytePaths, UnderASingleBytePage5CStillSplits) {
    fs::create_directory(dir.path() / "sub");
    Process& p = processWith(437);
    EXPECT_EQ(hostOpen(p, "C:\\" + kTrail5C + ".txt", kCreate, kMode).rc, code::kPathNotFound);
    created(p, "C:\\sub\\" + kTrail5C);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "sub" / "\x95"));
}

// Case is folded for single-byte letters only: a trail byte that is a
// letter belongs to its character.
TEST_F(DoubleBytePaths, ATrailLetterIsNotFoldedInCase) {
    {
        std::ofstream(dir.path() / ("n" + kTrailA));
    }
    struct Case {
        std::uint16_t codePage;
        std::string name;
        std::uint16_t rc;
    };
    const Case cases[] = {
        {932, "N" + kTrailA, code::kOk},
        {932, "N\x83\x41", code::kFileNotFound},
        {437, "N\x83\x41", code::kOk},
    };
    for (const Case& c : cases) {
        Process& p = processWith(c.codePage);
        const OpenOutcome o = hostOpen(p, "C:\\" + c.name, kOpen, kMode);
        EXPECT_EQ(o.rc, c.rc) << c.codePage;
        if (o.rc == code::kOk) p.mainThread().HostClose(o.handle);
    }
}

// A trail byte that is a forbidden byte of its own ("|" is 0x7C) names a
// file under 932.
TEST_F(DoubleBytePaths, ATrailByteIsNoForbiddenByte) {
    Process& dbcs = processWith(932);
    created(dbcs, "C:\\\x81\x7C.txt");
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "\x81\x7C.txt"));
    Process& sbcs = processWith(437);
    EXPECT_EQ(hostOpen(sbcs, "C:\\\x81\x7C.txt", kCreate, kMode).rc, code::kInvalidName);
}

}  // namespace
}  // namespace qrx::zephos::test
