// qrxnl compile and qrxnl dump run as a script runs them: what they write,
// where, what they refuse, and their exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "msgfile/msgfile.h"

namespace qrx {
namespace {

// Numbers 1 and 3 hold text, 3 with a tab after its number instead of a blank; 2 is skipped and 4
// has a type letter but no text. The statistics test counts on exactly this mix, so a change here
// changes its figures.
constexpr const char* kSource =
    "component QRX\nfirst 1\n0001 E one\n0003\tW three\n0004 H\n";

// Each test has its own temporary directory and the tool runs in it, so a plain name means the
// same file in the arguments, in dir.write() and in file(). The exit statuses follow one scheme: 1
// for an input that is not there, 2 for one whose content or kind is refused, 3 for an output that
// cannot be written.
class QrxnlMsgfileTest : public ::testing::Test {
protected:
    // The arguments pass through a shell, so a test can put redirections in the same string.
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }
    std::string file(const std::string& name) { return test::slurp(dir.path() / name); }
    // The file the message file code builds from the same source.
    std::string built(const std::string& source) {
        // Neither result is checked before it is dereferenced, so the source given must parse and
        // build.
        msgfile::Error error;
        auto bytes = msgfile::build(*msgfile::parseSource(source, error), error);
        return {bytes->begin(), bytes->end()};
    }

    // The files in the directory, a temporary one left behind included.
    std::size_t entries() {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            n += e.path().filename() != ".tool-out" && e.path().filename() != ".tool-err";
        return n;
    }

    test::TempDir dir;
};

TEST_F(QrxnlMsgfileTest, CompileIsSilentAndReadsStandardInputAndWritesStandardOutput) {
    dir.write("src.txt", kSource);
    test::ToolRun r = run("compile src.txt -o out.msg");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(file("out.msg"), built(kSource));
    // The first - is standard input, the second standard output. The redirection puts the binary
    // result in a file, to be compared byte for byte.
    r = run("compile - -o - <src.txt >piped.msg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("piped.msg"), built(kSource));
}

TEST_F(QrxnlMsgfileTest, StatisticsCountRealMessagesApartFromAbsentNumbers) {
    dir.write("src.txt", kSource);
    test::ToolRun r = run("compile src.txt -o out.msg --statistics");
    EXPECT_EQ(r.status, 0);
    // 1 and 3 are messages; 2 (a gap) and 4 (H CR LF) are absent.
    EXPECT_EQ(r.out, "out.msg: 2 messages (2 numbers absent) from 1 to 4, 16-bit index, 59 bytes\n");
    // The message file itself takes standard output here, so the figures have to go to stderr or
    // they would be mixed into it.
    r = run("compile src.txt -o - --statistics >/dev/null");
    EXPECT_EQ(r.err, "standard output: 2 messages (2 numbers absent) from 1 to 4, 16-bit index, 59 bytes\n");
}

TEST_F(QrxnlMsgfileTest, SourceErrorsGiveStatus2WithALineOnlyWhenThereIsOne) {
    dir.write("bad.txt", "component QRX\nfirst 1\n0001 E \\q\n");
    test::ToolRun r = run("compile bad.txt -o out.msg");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "bad.txt:3: unknown escape \\q\n");
    std::string big = "component QRX\nfirst 1\n";
    for (int i = 1; i <= 700; ++i) big += std::to_string(i) + " E " + std::string(99, 'x') + "\n";
    dir.write("big.txt", big);
    r = run("compile big.txt -o out.msg");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("big.txt: message ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(":0:"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.msg"));
    r = run("compile none.txt -o out.msg");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qrxnl: cannot read none.txt: No such file or directory\n");
}

TEST_F(QrxnlMsgfileTest, AFailedWriteIsReportedAndLeavesTheOldFileWhole) {
    dir.write("src.txt", kSource);
    test::ToolRun r = run("compile src.txt -o /dev/full");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "qrxnl: cannot write /dev/full: No space left on device\n");

    ASSERT_EQ(run("compile src.txt -o out.msg").status, 0);
    const std::string old = file("out.msg");
    std::string big = "component QRX\nfirst 1\nindex 32\n";
    for (int i = 1; i <= 200; ++i) big += std::to_string(i) + " E " + std::string(99, 'x') + "\n";
    dir.write("big.txt", big);
    // A file size limit of 8 KiB makes the write fail half way.
    r = test::runShell(dir.path(), "trap \"\" XFSZ; ulimit -f 8; \"$QRXNL\" compile big.txt -o out.msg");
    // The tool inherits the ignored XFSZ, so crossing the limit gives it a write error to report;
    // by default the signal would kill it. The 200 texts of 99 bytes come to 19800 bytes, well
    // past the limit.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "qrxnl: cannot write out.msg: File too large\n");
    EXPECT_EQ(file("out.msg"), old);
    // No temporary file is left behind.
    EXPECT_EQ(entries(), 3u);  // src.txt, big.txt, out.msg
}

TEST_F(QrxnlMsgfileTest, DumpThenCompileRoundTripsWhateverTheComponent) {
    // Awkward on purpose: the component is a blank, an A and a backslash, number 301 is missing,
    // and 302 has the byte 1 where a type letter stands.
    const std::string source = "component \\x20A\\\\\nfirst 300\nindex 32\n0300 E one\n0302 \\x01 odd\\c\n";
    dir.write("src.txt", source);
    ASSERT_EQ(run("compile src.txt -o a.msg").status, 0);
    test::ToolRun r = run("dump a.msg -o a.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(run("compile a.txt -o b.msg").status, 0);
    // The compiled files are compared, not the sources: the dump may spell a message otherwise
    // than src.txt if it compiles to the same bytes.
    EXPECT_EQ(file("b.msg"), file("a.msg"));
    EXPECT_EQ(run("dump a.msg").out, file("a.txt"));
    EXPECT_EQ(run("dump a.msg -o -").out, file("a.txt"));
    // A device is written in place and succeeds as a file does.
    r = run("dump a.msg -o /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(QrxnlMsgfileTest, DumpRefusesWhatIsNoRegularMessageFile) {
    // /dev/zero never ends, so the kind of file must be settled without reading it to its end.
    struct { const char* arguments; int status; const char* says; } cases[] = {
        {"dump /dev/zero", 2, "qrxnl: /dev/zero is not a regular file\n"},
        {"dump .", 2, "qrxnl: . is not a regular file\n"},
        {"dump none.msg", 1, "qrxnl: cannot read none.msg: No such file or directory\n"},
        {"dump short.msg", 2, "qrxnl: short.msg is not a message file: the file ends inside its 31-byte header\n"},
    };
    // Seven bytes, as the hex escape stops at Q; far short of the 31-byte header.
    dir.write("short.msg", "\xFFQMSGF1");
    for (const auto& c : cases) {
        test::ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_EQ(r.err, c.says) << c.arguments;
        EXPECT_EQ(r.out, "") << c.arguments;
    }
    test::ToolRun r = run("dump builtin:QRX.MSG >/dev/full");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    r = run("dump builtin:QRX.MSG -o /dev/full");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "qrxnl: cannot write /dev/full: No space left on device\n");
    // A refused input leaves the output file as it was, and no temporary file.
    dir.write("kept.txt", "old");
    EXPECT_EQ(run("dump short.msg -o kept.txt").status, 2);
    EXPECT_EQ(file("kept.txt"), "old");
    EXPECT_EQ(entries(), 2u);  // short.msg, kept.txt
}

}  // namespace
}  // namespace qrx
