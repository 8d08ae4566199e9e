// The name services take a reserved 32-bit word that must be 0: any other
// value is refused with 87 before the name is acted on.
#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;

class ReservedWords : public DriveFixture {};

TEST_F(ReservedWords, AReservedWordOtherThanZeroIsRefusedAndNothingIsDone) {
    dir.write("file.txt", "f");
    // Left empty so that a removal wrongly let through would succeed and show in the checks below.
    fs::create_directory(dir.path() / "empty");
    Process& p = process();
    Thread& t = p.mainThread();
    auto s = [&](std::string_view text) { return p.newString(text); };
    const FarPtr out = p.newSegment(2);
    // The lowest and the highest bit: a test of just one 16-bit half of the word would let one of
    // them pass.
    for (std::uint32_t reserved : {1u, 0x80000000u}) {
        SCOPED_TRACE(reserved);
        // The calls run in the order written while the array is built, before any code is
        // compared, and all work on the same file and directory.
        const struct {
            const char* what;
            std::uint16_t got;
        } cases[] = {
            {"rename", t.HostRename(s("file.txt"), s("moved.txt"), reserved)},
            {"delete", t.HostDelete(s("file.txt"), reserved)},
            {"make a directory", t.HostMakeDir(s("made"), reserved)},
            {"remove a directory", t.HostRemoveDir(s("empty"), reserved)},
            {"change directory", t.HostChangeDir(s("empty"), reserved)},
            {"set attributes", t.HostSetAttributes(s("file.txt"), 0x01, reserved)},
            {"query attributes", t.HostQueryAttributes(s("file.txt"), out, reserved)},
        };
        for (const auto& c : cases) EXPECT_EQ(c.got, code::kInvalidParameter) << c.what;
    }
    // Codes alone don't prove that nothing happened, so the host directory and the process are
    // inspected after both rounds.
    EXPECT_EQ(contents("file.txt"), "f");
    EXPECT_FALSE(fs::exists(dir.path() / "moved.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "made"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "empty"));
    EXPECT_EQ(p.currentDirectory(), "C:\\");
    // The refused attribute call must not have cost the file its owner's write permission.
    EXPECT_NE(fs::status(dir.path() / "file.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

}  // namespace
}  // namespace qrx::zephos::test
