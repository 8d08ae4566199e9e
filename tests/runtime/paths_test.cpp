// NlSplitPath (167) and NlComposePath (163) by ordinal, in a single-byte
// process (code page 437) and a double-byte one (932, lead bytes 0x81-0x9F
// and 0xE0-0xFC), with canaries after every output.
#include <gtest/gtest.h>

#include <random>

#include "tests/runtime/ordinal_fixture.h"

namespace qrx {
namespace {

constexpr std::uint16_t kSlack = 8;

struct Parts {
    std::string drive, directory, name, extension;
    friend bool operator==(const Parts&, const Parts&) = default;
};
std::ostream& operator<<(std::ostream& os, const Parts& p) {
    return os << '[' << p.drive << "][" << p.directory << "][" << p.name << "][" << p.extension << ']';
}

class PathsTest : public test::OrdinalFixture {
protected:
    void SetUp() override {
        OrdinalFixture::SetUp();
        dbcs = spawn();
        ASSERT_TRUE(dbcs.process->setCountry({81, 932}));
        dbcsScratch = dbcs.bytes(0x10000);
    }

    // Splits `path` in the process and reads back each output, checking
    // that nothing past an output's buffer changed.
    Parts split(std::string_view path, bool doubleByte = false) {
        test::LoadedProcess& p = doubleByte ? dbcs : main;
        const FarPtr base = doubleByte ? dbcsScratch : put("");
        const Memory& m = p.process->segments();
        const std::uint16_t sizes[] = {3, 130, 9, 5};
        FarPtr outs[4];
        std::uint16_t at = 0x1000;
        for (int i = 0; i < 4; ++i) {
            outs[i] = base + at;
            writeText(m, outs[i], std::string(sizes[i] + kSlack, '#'));
            at = static_cast<std::uint16_t>(at + sizes[i] + kSlack);
        }
        writeText(m, base, path);
        writeByte(m, base + static_cast<std::uint16_t>(path.size()), 0);
        CallOutcome r = p.thread->call(p.library, 167, {base, outs[0], outs[1], outs[2], outs[3]});
        EXPECT_TRUE(r.returned()) << r.faultText();
        std::string got[4];
        for (int i = 0; i < 4; ++i) {
            const std::string bytes = p.read(outs[i], sizes[i] + kSlack);
            const std::size_t end = bytes.find('\0');
            EXPECT_LT(end, sizes[i]) << "output " << i << " of " << path;
            EXPECT_EQ(bytes.substr(end + 1), std::string(sizes[i] + kSlack - end - 1, '#'))
                << "output " << i << " of " << path;
            got[i] = bytes.substr(0, end);
        }
        return {got[0], got[1], got[2], got[3]};
    }

    // Composes from the parts given (nullptr: a null pointer) and returns
    // the path, checking nothing after its terminator changed.
    std::string compose(const char* drive, const char* directory, const char* name, const char* extension,
                        bool doubleByte = false) {
        test::LoadedProcess& p = doubleByte ? dbcs : main;
        const FarPtr base = doubleByte ? dbcsScratch : put("");
        const Memory& m = p.process->segments();
        auto place = [&](const char* text, std::uint16_t at) {
            if (text == nullptr) return FarPtr{};
            const std::string_view s(text);
            writeText(m, base + at, s);
            writeByte(m, base + static_cast<std::uint16_t>(at + s.size()), 0);
            return base + at;
        };
        const FarPtr out = base + 0x4000;
        writeText(m, out, std::string(600, '#'));
        CallOutcome r = p.thread->call(p.library, 163, {out, place(drive, 0x100), place(directory, 0x200),
                                                       place(name, 0x800), place(extension, 0x900)});
        EXPECT_TRUE(r.returned()) << r.faultText();
        const std::string bytes = p.read(out, 600);
        const std::size_t end = bytes.find('\0');
        EXPECT_EQ(bytes.substr(end + 1), std::string(600 - end - 1, '#'));
        return bytes.substr(0, end);
    }

    test::LoadedProcess dbcs;
    FarPtr dbcsScratch;
};

TEST_F(PathsTest, SplitFindsTheFourPartsAndCutsEachToItsCap) {
    const std::string longDirectory = "\\" + std::string(140, 'd') + "\\";
    struct Case {
        std::string path;
        Parts parts;
    };
    const Case cases[] = {
        {"C:\\DIR\\FILE.TXT", {"C:", "\\DIR\\", "FILE", ".TXT"}},
        {"FILE", {"", "", "FILE", ""}},
        {"a.b.c", {"", "", "a.b", ".c"}},
        {"\\dir.x\\file", {"", "\\dir.x\\", "file", ""}},
        {".profile", {"", "", "", ".pro"}},
        {"verylongname.extension", {"", "", "verylong", ".ext"}},
        {longDirectory + "f.c", {"", longDirectory.substr(0, 129), "f", ".c"}},
        {"", {"", "", "", ""}},
        {"C:", {"C:", "", "", ""}},
        {"C:FILE.TXT", {"C:", "", "FILE", ".TXT"}},
        {"/a/b/", {"", "/a/b/", "", ""}},
        {"a/b\\c.d/e", {"", "a/b\\c.d/", "e", ""}},
        {"..\\x", {"", "..\\", "x", ""}},
        {"x.", {"", "", "x", "."}},
        {"12345678.123", {"", "", "12345678", ".123"}},
        {"::x", {"::", "", "x", ""}},
        {"\x83\\NAME", {"", "\x83\\", "NAME", ""}},  // in 437 every byte is a character of its own
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.path), c.parts) << c.path;
}

TEST_F(PathsTest, SplitKeepsDoubleByteCharactersWholeAndNeverSeesSeparatorsInThem) {
    std::string pairs;
    for (int i = 0; i < 129; ++i) pairs += "\x83\x41";  // 129 characters, 258 bytes
    struct Case {
        std::string path;
        Parts parts;
    };
    const Case cases[] = {
        {"\\DIR\\\x83\\.TXT", {"", "\\DIR\\", "\x83\\", ".TXT"}},  // 0x5C as a second byte
        {"\\DIR\x83\\NAME", {"", "\\", "DIR\x83\\NAM", ""}},
        {"A\x81.B", {"", "", "A\x81.B", ""}},                       // 0x2E as a second byte
        {"\x83:X", {"", "", "\x83:X", ""}},                         // ':' as a second byte: no drive
        // The directory's cap of 129 bytes falls inside the 65th pair: 64 pairs.
        {pairs + "\\F", {"", pairs.substr(0, 128), "F", ""}},
        // With a '\' first, 64 pairs fill the 129 bytes exactly.
        {"\\" + pairs + "\\F", {"", "\\" + pairs.substr(0, 128), "F", ""}},
        {"\x83\x41\x83\x42\x83\x43\x83\x44\x83\x45", {"", "", "\x83\x41\x83\x42\x83\x43\x83\x44", ""}},
        {"A\x83\x41\x83\x42\x83\x43\x83\x44", {"", "", "A\x83\x41\x83\x42\x83\x43", ""}},
        {"N.\x83\x41\x83\x42", {"", "", "N", ".\x83\x41"}},
        {"AB\x83", {"", "", "AB", ""}},                               // a lead byte before the end
        {"C:\\D\\\xE0", {"C:", "\\D\\", "", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.path, true), c.parts) << c.path;
}

TEST_F(PathsTest, SplitGivesOnlyTheWantedPartsAndStopsAtTheTerminator) {
    // Only the name wanted: the other outputs are null.
    FarPtr name = area(0x200, 12);
    ASSERT_TRUE(call(167, {put("C:\\D\\N.E"), FarPtr{}, FarPtr{}, name, FarPtr{}}).returned());
    EXPECT_EQ(read(name, 12), std::string("N\0##########", 12));
    // An empty path in the last byte of its segment, and "C" in the last two:
    // the drive test must not look past the terminator.
    for (std::string_view text : {std::string_view("", 1), std::string_view("C", 2)}) {
        FarPtr tight = main.bytes(static_cast<std::uint32_t>(text.size()));
        writeText(memory(), tight, text);
        CallOutcome r = call(167, {tight, area(0x300, 4), area(0x310, 4), area(0x320, 4), area(0x330, 4)});
        EXPECT_TRUE(r.returned()) << r.faultText();
    }
    // A path that runs off its segment faults.
    FarPtr open = main.bytes(4);
    writeText(memory(), open, "ABCD");
    EXPECT_EQ(call(167, {open, FarPtr{}, FarPtr{}, FarPtr{}, FarPtr{}}).status, CallOutcome::Status::Faulted);
}

TEST_F(PathsTest, ComposeJoinsThePartsWithTheSeparatorsTheyLack) {
    struct Case {
        const char *drive, *directory, *name, *extension;
        const char* path;
    };
    const Case cases[] = {
        {"D", "\\DIR", "FILE", "TXT", "D:\\DIR\\FILE.TXT"},
        {"D", "\\DIR\\", "FILE", "TXT", "D:\\DIR\\FILE.TXT"},
        {"D", "\\DIR", "FILE", ".TXT", "D:\\DIR\\FILE.TXT"},
        {"D", "\\DIR", "FILE", nullptr, "D:\\DIR\\FILE"},
        {"DRIVE", "A/", "F", "", "D:A/F"},
        {nullptr, nullptr, "F", "C", "F.C"},
        {"", "", "", "", ""},
        {nullptr, nullptr, nullptr, nullptr, ""},
        {"C", nullptr, nullptr, "X", "C:.X"},
        {nullptr, "\x83\\", "N", nullptr, "\x83\\N"},  // in 437 the '\' ends the directory
    };
    for (const auto& c : cases)
        EXPECT_EQ(compose(c.drive, c.directory, c.name, c.extension), c.path)
            << (c.directory ? c.directory : "(null)") << " " << (c.name ? c.name : "(null)");
    // In 932 the directory ends in a double-byte character whose second
    // byte is 0x5C: it gets a separator of its own.
    EXPECT_EQ(compose(nullptr, "\\D\x83\\", "N", nullptr, true), "\\D\x83\\\\N");
    // A lead byte before the directory's terminator is left out.
    EXPECT_EQ(compose(nullptr, "\\D\\\x83", "N", nullptr, true), "\\D\\N");
}

TEST_F(PathsTest, ComposeFaultsCleanlyWhenTheOutputIsTooSmall) {
    FarPtr small = main.bytes(8);
    const FarPtr drive = put("C");
    const FarPtr name = scratchText(0x100, "NAME");
    writeText(memory(), small, "########");
    ASSERT_TRUE(call(163, {small, drive, FarPtr{}, name, FarPtr{}}).returned());  // "C:NAME" fits
    EXPECT_EQ(read(small, 8), std::string("C:NAME\0#", 8));
    const FarPtr longName = scratchText(0x100, "LONGNAME");
    writeText(memory(), small, "########");
    CallOutcome r = call(163, {small, drive, FarPtr{}, longName, FarPtr{}});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(read(small, 8), "########");
}

TEST_F(PathsTest, ComposingTheSplitPartsOfAShortPathGivesItBack) {
    static constexpr std::string_view kPieces[] = {"\\", "/", ".", "A", "b", "C:", "\x83\x5C", "\x81.", "~", "D"};
    std::mt19937 rng(167);
    for (bool doubleByte : {false, true}) {
        for (int n = 0; n < 2000; ++n) {
            std::string path;
            for (int k = std::uniform_int_distribution<int>(0, 10)(rng); k > 0; --k)
                path += kPieces[rng() % std::size(kPieces)];
            const Parts parts = split(path, doubleByte);
            // Only parts within their caps come back whole.
            const bool cut = parts.name.size() == 8 || parts.extension.size() == 4 ||
                             parts.drive.size() + parts.directory.size() + parts.name.size() + parts.extension.size() !=
                                 path.size();
            if (cut) continue;
            EXPECT_EQ(compose(parts.drive.c_str(), parts.directory.c_str(), parts.name.c_str(),
                              parts.extension.c_str(), doubleByte),
                      path)
                << parts;
        }
    }
}

}  // namespace
}  // namespace qrx
