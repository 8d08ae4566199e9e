// Zephos path resolution over the drive map, the Linux-to-Zephos path
// mapping, and the search along a directory list.
#include <cstring>

#include "frame/host_codes.h"
#include "tests/zephos/file_fixture.h"

namespace qrx::zephos::test {
namespace {

namespace fs = std::filesystem;

// Fields other than drives keep their KernelConfig defaults.
KernelConfig withDrives(std::vector<std::pair<char, fs::path>> drives) {
    KernelConfig config;
    config.drives = std::move(drives);
    return config;
}

// These tests call FileSystem directly, without a process, so the current directory is passed to
// resolve as an argument.
class PathResolution : public DriveFixture {
protected:
    void SetUp() override {
        dir.write("Work/Sub/Data.TXT", "x");
        // This name and the next differ only in case. The host file system must keep them as two
        // files, or the second write would replace the first and the exact-spelling case could not
        // be told from the fallback.
        dir.write("Work/Sub/pair.txt", "lower");
        dir.write("Work/Sub/PAIR.TXT", "upper");
        dir.write("other/only.txt", "d");
        // D lies inside C's tree, so the directory "other" is reachable through both drives. Its
        // letter is given in lower case, yet the expected paths below begin with "D:".
        files = std::make_unique<FileSystem>(withDrives({{'C', dir.path()}, {'d', dir.path() / "other"}}));
    }
    std::unique_ptr<FileSystem> files;
};

// The zephos result keeps the caller's spelling of each name, while the drive letter is raised,
// slashes become backslashes and "." and ".." are folded away. The host result takes its spelling
// from the disk.
TEST_F(PathResolution, FindsNamesWhateverTheirCaseAndSeparators) {
    struct Case {
        const char* path;
        const char* current;
        const char* zephos;  // as the caller spelled it
        const char* host;    // below the test directory, as on disk
    };
    const Case cases[] = {
        {"C:\\WORK\\SUB\\DATA.TXT", "C:\\", "C:\\WORK\\SUB\\DATA.TXT", "Work/Sub/Data.TXT"},
        {"c:/work/sub/data.txt", "C:\\", "C:\\work\\sub\\data.txt", "Work/Sub/Data.TXT"},
        {"\\Work/SUB\\data.txt", "C:\\ELSEWHERE", "C:\\Work\\SUB\\data.txt", "Work/Sub/Data.TXT"},
        {"C:\\WORK\\.\\SUB\\..\\SUB\\\\DATA.TXT", "C:\\", "C:\\WORK\\SUB\\DATA.TXT", "Work/Sub/Data.TXT"},
        {"C:\\..\\..\\WORK\\SUB\\DATA.TXT", "C:\\", "C:\\WORK\\SUB\\DATA.TXT", "Work/Sub/Data.TXT"},
        {"SUB\\DATA.TXT", "C:\\WORK", "C:\\WORK\\SUB\\DATA.TXT", "Work/Sub/Data.TXT"},
        {"C:data.txt", "C:\\work\\sub", "C:\\work\\sub\\data.txt", "Work/Sub/Data.TXT"},
        {"..\\..\\..\\WORK\\SUB\\DATA.TXT", "C:\\WORK\\SUB", "C:\\WORK\\SUB\\DATA.TXT", "Work/Sub/Data.TXT"},
        // Another drive's relative path starts at its root, not at the
        // current directory's names.
        {"D:ONLY.TXT", "C:\\WORK", "D:\\ONLY.TXT", "other/only.txt"},
        // An exact spelling wins; else the least of the case variants.
        {"C:\\work\\sub\\pair.txt", "C:\\", "C:\\work\\sub\\pair.txt", "Work/Sub/pair.txt"},
        {"C:\\work\\sub\\Pair.Txt", "C:\\", "C:\\work\\sub\\Pair.Txt", "Work/Sub/PAIR.TXT"},
        {"C:\\", "C:\\WORK", "C:\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " from " << c.current);
        ResolvedPath out;
        ASSERT_EQ(files->resolve(c.path, c.current, out), code::kOk);
        EXPECT_EQ(out.zephos, c.zephos);
        // An empty host means the drive's root. Joining "" would add a trailing separator, and
        // fs::path compares that as unequal to the same path without one.
        EXPECT_EQ(fs::path(out.host), *c.host ? dir.path() / c.host : dir.path());
    }
}

TEST_F(PathResolution, ReportsWhichPartIsWrong) {
    // "C:\NOPE\" is 8 characters, so the whole path is exactly kMaxPathLength long. It passes the
    // length check and fails on the missing directory; one more "a" turns the result into
    // kFilenameTooLong.
    const std::string longest = "C:\\NOPE\\" + std::string(kMaxPathLength - 8, 'a');
    struct Case {
        std::string path;
        std::uint16_t code;
    };
    // A missing or non-directory part before the last name gives kPathNotFound, and a missing last
    // name gives kFileNotFound. A colon is accepted after the drive letter but not inside a name.
    const Case cases[] = {
        {"C:\\WORK\\NOPE\\DATA.TXT", code::kPathNotFound},
        {"C:\\WORK\\SUB\\DATA.TXT\\X", code::kPathNotFound},  // a file is no directory
        {"C:\\WORK\\SUB\\NOPE.TXT", code::kFileNotFound},
        {"Q:\\WORK", code::kInvalidDrive},
        {"C:\\WORK\\*.TXT", code::kInvalidName},
        {"C:\\WORK\\DATA?", code::kInvalidName},
        {"C:\\WORK\\A|B", code::kInvalidName},
        {"C:\\WORK\\A<B", code::kInvalidName},
        {"C:\\WORK\\\"A\"", code::kInvalidName},
        {"C:\\WORK\\A\x01", code::kInvalidName},
        {"C:\\WORK\\A:B", code::kInvalidName},
        {longest, code::kPathNotFound},
        {longest + "a", code::kFilenameTooLong},
        {"C:\\" + std::string(kMaxNameLength + 1, 'n'), code::kFilenameTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ResolvedPath out;
        EXPECT_EQ(files->resolve(c.path, "C:\\", out), c.code);
    }
}

TEST_F(PathResolution, MissingFinalNameStillNamesItsPlace) {
    // A create needs the Linux path of the new file, in the directory as found.
    ResolvedPath out;
    // Both fields are filled in although the call reports an error. The host path takes "Work/Sub"
    // from the disk and "New.Txt" from the caller, whereas the zephos path keeps the caller's
    // "WORK\SUB".
    ASSERT_EQ(files->resolve("C:\\WORK\\SUB\\New.Txt", "C:\\", out), code::kFileNotFound);
    EXPECT_EQ(fs::path(out.host), dir.path() / "Work/Sub/New.Txt");
    EXPECT_EQ(out.zephos, "C:\\WORK\\SUB\\New.Txt");
}

TEST_F(PathResolution, MapsLinuxDirectoriesToTheDeepestDrive) {
    struct Case {
        fs::path linux;
        std::optional<std::string> zephos;
    };
    const Case cases[] = {
        {dir.path(), "C:\\"},
        {dir.path() / "Work" / "Sub", "C:\\Work\\Sub"},
        {dir.path() / "Work" / "Sub" / "", "C:\\Work\\Sub"},
        {dir.path() / "Work" / ".." / "other", "D:\\"},
        {dir.path() / "other" / "deeper", "D:\\deeper"},
        {dir.path().parent_path(), std::nullopt},
        {"relative/dir", std::nullopt},
        {dir.path() / "bad*name", std::nullopt},
        {dir.path() / "back\\slash", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linux.string());
        EXPECT_EQ(files->zephosPathFor(c.linux), c.zephos);
    }
}

// The directory "/" already ends in a separator, unlike other drive directories, and must still
// give one backslash after "C:". E also lies under C here and wins as the deeper match.
TEST_F(PathResolution, MapsThroughARootDrive) {
    FileSystem whole(withDrives({{'C', "/"}, {'E', dir.path()}}));
    EXPECT_EQ(whole.zephosPathFor("/usr/lib"), "C:\\usr\\lib");
    EXPECT_EQ(whole.zephosPathFor(dir.path() / "Work"), "E:\\Work");
}

class PathSearch : public DriveFixture {
protected:
    // The searches are judged by the path they return, not by file contents. Writing "inner" is
    // what makes alt/x.msg a directory.
    void SetUp() override {
        dir.write("work/x.msg", "cwd");
        dir.write("lib/X.MSG", "lib");
        dir.write("alt/x.msg/inner", "a directory named like the file");
        dir.write("alt/sub/y.msg", "nested");
    }
};

TEST_F(PathSearch, ListsAndCurrentDirectoryInOrder) {
    // Two strings only a look-up of a name that is empty or holds "=" would
    // take for variables.
    Process& p = process("C:\\WORK", {"DPATH=C:\\NONE;;c:\\lib", "EMPTY=", "=C:\\LIB", "A=B=C:\\LIB"});
    struct Case {
        // As the cases show, 1 searches the current directory before the list, 2 takes the list
        // argument as the name of an environment variable, and 3 does both. The value 4 is
        // refused.
        std::uint16_t control;
        const char* list;
        const char* name;
        std::uint16_t code;
        const char* found;
    };
    // An empty entry in a list does not stand for the current directory: with control 2, DPATH
    // passes C:\NONE and the empty entry and finds C:\lib\x.msg, although C:\WORK holds an x.msg
    // too. An unset variable acts as an empty list, so control 3 can still find the file in the
    // current directory.
    const Case cases[] = {
        {1, "C:\\LIB", "x.msg", code::kOk, "C:\\WORK\\x.msg"},
        {0, "C:\\LIB", "x.msg", code::kOk, "C:\\LIB\\x.msg"},
        {0, "C:\\ALT;C:\\LIB", "x.msg", code::kOk, "C:\\LIB\\x.msg"},  // a directory is no match
        {0, "\\ALT/;C:\\LIB", "SUB\\Y.MSG", code::kOk, "C:\\ALT\\SUB\\Y.MSG"},
        {0, "..\\lib", "x.msg", code::kOk, "C:\\lib\\x.msg"},
        {0, "C:\\", "WORK\\X.MSG", code::kOk, "C:\\WORK\\X.MSG"},
        {0, "C:", "x.msg", code::kOk, "C:\\WORK\\x.msg"},  // a drive alone is its current directory
        {0, "Q:\\;C:\\LIB", "x.msg", code::kOk, "C:\\LIB\\x.msg"},  // a bad entry is skipped
        {2, "DPATH", "x.msg", code::kOk, "C:\\lib\\x.msg"},
        {3, "DPATH", "x.msg", code::kOk, "C:\\WORK\\x.msg"},
        {2, "UNSET", "x.msg", code::kFileNotFound, ""},
        {3, "UNSET", "x.msg", code::kOk, "C:\\WORK\\x.msg"},
        {2, "EMPTY", "x.msg", code::kFileNotFound, ""},
        {2, "", "x.msg", code::kFileNotFound, ""},
        {2, "A=B", "x.msg", code::kFileNotFound, ""},
        {2, "A", "x.msg", code::kFileNotFound, ""},  // its value "B=C:\LIB" names no directory
        {0, "DPATH", "x.msg", code::kFileNotFound, ""},  // a literal list, not a variable
        {0, "C:\\LIB;C:\\ALT", "none.msg", code::kFileNotFound, ""},
        {0, "", "x.msg", code::kFileNotFound, ""},
        {0, "C:\\LIB", "x*.msg", code::kInvalidName, ""},
        {4, "C:\\LIB", "x.msg", code::kInvalidParameter, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.control << " list \"" << c.list
                                        << "\" name " << c.name);
        FindOutcome got = hostFind(p, c.control, c.list, c.name);
        EXPECT_EQ(got.rc, c.code);
        EXPECT_EQ(got.path, c.found);
    }
}

TEST_F(PathSearch, AWatcherSeesEverySearchsPlacesNumberedWhoeverSearches) {
    Process& p = process("C:\\WORK");
    std::vector<std::string> seen;
    // Place numbers start again at 0 for each search. With control 1, place 0 is the current
    // directory and its candidate is the bare name; with control 0, place 0 is the first list
    // entry.
    kernel().files().watchSearches(
        [&](std::size_t place, std::string_view candidate, const ResolvedPath&, bool found) {
            seen.push_back(std::to_string(place) + " " + std::string(candidate) + (found ? " found" : ""));
        });
    EXPECT_EQ(hostFind(p, 1, "C:\\NONE;C:\\LIB", "none.msg").rc, code::kFileNotFound);
    EXPECT_EQ(hostFind(p, 0, "C:\\NONE;C:\\LIB", "x.msg").path, "C:\\LIB\\x.msg");
    EXPECT_EQ(hostFind(p, 0, "C:\\LIB", "x*.msg").rc, code::kInvalidName);  // refused before any place
    const std::vector<std::string> expected = {
        "0 none.msg", "1 C:\\NONE\\none.msg", "2 C:\\LIB\\none.msg",
        "0 C:\\NONE\\x.msg", "1 C:\\LIB\\x.msg found",
    };
    EXPECT_EQ(seen, expected);
    // The watcher holds a reference to seen, so it must be removed before this function returns.
    // The search that follows succeeds without adding to seen, which shows that the removal took
    // effect.
    kernel().files().watchSearches(nullptr);
    EXPECT_EQ(hostFind(p, 0, "C:\\LIB", "x.msg").rc, code::kOk);
    EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(PathSearch, ResultMustFitWithItsTerminator) {
    Process& p = process();
    const std::string expected = "C:\\LIB\\x.msg";
    // The path has 12 characters, so 13 bytes hold it with its terminator and the 12 passed
    // further down are one too few.
    const auto fits = static_cast<std::uint16_t>(expected.size() + 1);

    EXPECT_EQ(hostFind(p, 0, "C:\\LIB", "x.msg", fits).path, expected);

    FarPtr buffer = p.newSegment(fits);
    // The span is a view of the segment itself, not a copy, so reading it after the call shows
    // what the call wrote there.
    auto before = writeSpan(p.segments(), buffer, fits);
    std::memset(before.data(), '#', fits);
    EXPECT_EQ(p.mainThread().HostFindFileOnPath(0, p.newString("C:\\LIB"), p.newString("x.msg"), buffer,
                                                static_cast<std::uint16_t>(fits - 1)),
              code::kBufferOverflow);
    // A result that does not fit leaves the buffer untouched, without even a shortened path.
    EXPECT_EQ(std::string(before.begin(), before.end()), std::string(fits, '#'));
}

// Bad pointers surface as a thrown ProtectionFault, not as a return code.
TEST_F(PathSearch, BadPointersFault) {
    Process& p = process();
    Thread& t = p.mainThread();
    FarPtr list = p.newString("C:\\LIB");
    FarPtr name = p.newString("x.msg");
    // The caller claims more room than its segment has.
    EXPECT_THROW(t.HostFindFileOnPath(0, list, name, p.newSegment(4), 260), ProtectionFault);
    EXPECT_THROW(t.HostFindFileOnPath(0, list, FarPtr{}, p.newSegment(260), 260), ProtectionFault);
    // With control 2 the list pointer supplies the variable's name, and a null one faults instead
    // of counting as an unset variable.
    EXPECT_THROW(t.HostFindFileOnPath(2, FarPtr{}, name, p.newSegment(260), 260), ProtectionFault);
}

}  // namespace
}  // namespace qrx::zephos::test
