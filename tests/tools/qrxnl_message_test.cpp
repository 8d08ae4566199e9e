// qrxnl as a whole and qrxnl message, run as a person or a script runs them:
// the version, the help, the exit statuses and every way to show a message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

// Runs the qrxnl program as a separate process and judges it by exit status, standard output and
// standard error. Tests that need a message file of their own first build one with compile(),
// which goes through the tool's own compile command, and then ask for a message with run(). Where
// the environment or a terminal matters, they call runShell with a whole command line in which
// $QRXNL stands for the program. Files are named relative to the test's directory, so --dpath .
// finds what compile() left there.
class QrxnlMessageTest : public ::testing::Test {
protected:
    // A message file compiled from source into the test's directory.
    void compile(const std::string& name, const std::string& source) {
        // The source takes the message file's name plus .txt, so own.msg comes from own.msg.txt.
        // The ASSERT below leaves only this helper: the calling test runs on after a failed
        // compile.
        dir.write(name + ".txt", source);
        test::ToolRun r = test::runQrxnl(dir.path(), "compile " + name + ".txt -o " + name);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The arguments are read by a shell, so a test may add a redirection, and a backslash meant
    // for the tool must be doubled once for the shell and again for C++.
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }

    // GoogleTest makes a new fixture object for each test, so no test sees message files compiled
    // by another.
    test::TempDir dir;
};

TEST_F(QrxnlMessageTest, TheToolNamesItsVersionItsStatusesAndAnUnknownCommand) {
    test::ToolRun r = run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "qrxnl 1.0 (library QRXNL001)\n");
    r = run("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Exit status: 0 success, 1 not found or absent, 2 malformed input, 3 other failure, 64 usage."),
              std::string::npos)
        << r.out;
    r = run("frobnicate 12");
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err, "qrxnl: unknown command \"frobnicate\"; qrxnl --help lists the commands\n");
    // Errors of the command line, from the parsing library too, give 64.
    for (const char* usage : {"", "message", "message twelve", "message 12 --buffer 5", "message 70000",
                              "message 1 --no-such-option", "dump"})
        EXPECT_EQ(run(usage).status, 64) << usage;
}

TEST_F(QrxnlMessageTest, RawWritesTheDeliveredBytesExactly) {
    test::ToolRun r = run("message 12 X --raw");
    EXPECT_EQ(r.status, 0);
    // The length is given because a string built from the bare literal would stop at the zero
    // byte. The 67 bytes are 65 characters of text, the carriage return and the zero byte.
    EXPECT_EQ(r.out, std::string("QRX0012E: The problem determination component X is not installed.\r\0", 67));
    r = run("message 12 X");
    EXPECT_EQ(r.out, "QRX0012E: The problem determination component X is not installed.\n");
}

TEST_F(QrxnlMessageTest, JsonGivesTheCodeTheLengthTheServingFileAndTheText) {
    test::ToolRun r = run("message 12 X --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["code"], 0);
    // outLength counts the closing zero byte, as --raw does; the text checked below has 66
    // characters and ends with the carriage return.
    EXPECT_EQ(doc["outLength"], 67);
    EXPECT_EQ(doc["file"]["zephos"], "Z:\\QRX.MSG");
    EXPECT_TRUE(doc["file"]["linux"].is_null());  // built in, served from memory
    EXPECT_EQ(doc["text"], "QRX0012E: The problem determination component X is not installed.\r");

    compile("own.msg", "component OWN\nfirst 1\n0001 E own\n");
    r = run("message 2 --file own.msg --dpath . --json");
    EXPECT_EQ(r.status, 1);
    const auto absent = nlohmann::json::parse(r.out);
    EXPECT_EQ(absent["code"], 317);
    // The file was found and only message 2 is missing from it, so it is still named. canonical
    // resolves links in the path of the temporary directory, as the tool's answer does.
    EXPECT_EQ(absent["file"]["linux"], (std::filesystem::canonical(dir.path()) / "own.msg").string());
    EXPECT_EQ(absent["text"].get<std::string>().substr(0, 9), "HSM0317E:");
    r = run("message 1 --file NONE.MSG --json");
    EXPECT_EQ(r.status, 1);
    // Here no file was found at all, so there is none to name.
    EXPECT_TRUE(nlohmann::json::parse(r.out)["file"].is_null());
}

TEST_F(QrxnlMessageTest, VerboseNamesTheServingFile) {
    EXPECT_NE(run("message 12 X --verbose").err.find("served by Z:\\QRX.MSG (built in, from memory)"), std::string::npos);
    compile("own.msg", "component OWN\nfirst 1\n0001 E own\n");
    test::ToolRun r = run("message 1 --file own.msg --dpath . --verbose");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("served by "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\\own.msg (" + (std::filesystem::canonical(dir.path()) / "own.msg").string() + ")"),
              std::string::npos)
        << r.err;
}

TEST_F(QrxnlMessageTest, ABareNameIsSearchedAlongDpathFromTheEnvironmentAndInTheDirectoryGiven) {
    // Both source and message file go into lib, so the current directory holds no own.msg and the
    // first run below must fail. That run also removes DPATH, since a value inherited from whoever
    // started the tests could change the outcome.
    compile("lib/own.msg", "component OWN\nfirst 1\n0001 E own\n");
    const std::string lib = (dir.path() / "lib").string();
    test::ToolRun r = test::runShell(dir.path(), "env -u DPATH \"$QRXNL\" message 1 --file own.msg");
    EXPECT_EQ(r.status, 1) << "neither on DPATH nor in the current directory";
    r = test::runShell(dir.path(), "DPATH=" + lib + " \"$QRXNL\" message 1 --file own.msg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OWN0001E: own"), std::string::npos) << r.out;
    r = test::runShell(dir.path(), "env -u DPATH \"$QRXNL\" message 1 --file own.msg --directory lib");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OWN0001E: own"), std::string::npos) << r.out;
}

TEST_F(QrxnlMessageTest, ALinkOutOfAMappedDriveIsFollowedOnlyWhenAsked) {
    compile("outside/out.msg", "component OUT\nfirst 1\n0001 E outside\n");
    std::filesystem::create_directories(dir.path() / "drive");
    // A relative target counts from the link's own directory, so this leads from drive up to
    // outside, beyond what D: is mapped to.
    std::filesystem::create_symlink("../outside/out.msg", dir.path() / "drive" / "link.msg");
    // The shell turns the two backslashes left by C++ into one. The file is link.msg in small
    // letters, so the successful run below also shows that case does not matter on a mapped drive.
    const std::string ask = "message 1 --drive D=drive --file D:\\\\LINK.MSG";
    test::ToolRun r = run(ask);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("HSM0005E:"), std::string::npos) << r.err;
    r = run(ask + " --follow-links");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OUT0001E: outside"), std::string::npos) << r.out;
}

TEST_F(QrxnlMessageTest, MissingAbsentAndTooLongSayWhatHappened) {
    test::ToolRun r = run("message 1 --file NONE.MSG");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("HSM0318E:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("searched the current directory"), std::string::npos) << r.err;
    // A path is opened as given: no search is claimed.
    r = run("message 1 --file C:\\\\tmp\\\\NONE.MSG");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("HSM0318E:"), std::string::npos) << r.err;
    // The wording "without a search" does not contain "searched", so this check and the next can
    // both hold.
    EXPECT_EQ(r.err.find("searched"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("without a search"), std::string::npos) << r.err;
    r = run("message 999");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("HSM0317E:"), std::string::npos) << r.err;
    // The inserted text alone is 50 bytes, more than the buffer of 40, so the message cannot fit
    // whatever surrounds it.
    r = run("message 6 " + std::string(50, 'x') + " --buffer 40");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("--buffer"), std::string::npos) << r.err;
}

TEST_F(QrxnlMessageTest, Utf8ConvertsCodePage437) {
    // 0x82 is e acute, 0xE1 sharp s, 0xB0 a light shade block.
    compile("cp.msg", "component QRX\nfirst 1\n0001 I caf\\x82 Stra\\xE1e \\xB0\n");
    test::ToolRun r = run("message 1 --file cp.msg --dpath . --utf8");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QRX0001I: caf\u00e9 Stra\u00dfe \u2591\n");
    r = run("message 1 --file cp.msg --dpath .");
    // The literal is split after \xE1 because a hex escape takes every hex digit that follows, and
    // the e would become part of it.
    EXPECT_EQ(r.out, "QRX0001I: caf\x82 Stra\xE1" "e \xB0\n");
}

TEST_F(QrxnlMessageTest, ATerminalSeesControlBytesEscapedAndRawGivesThemAsTheyAre) {
    compile("esc.msg", "component QRX\nfirst 1\n0001 E \\x1B[2J\\tcleared\\x07\n");
    // script gives the tool a terminal; its output is what reached it.
    test::ToolRun r = test::runShell(dir.path(), "script -qec \"$QRXNL message 1 --file esc.msg --dpath .\" /dev/null");
    // The -e option makes script return the tool's exit status instead of its own.
    ASSERT_EQ(r.status, 0) << r.err;
    // The tab passes as it is while ESC and BEL are spelled out. Only a piece is compared, since a
    // terminal may also change the line end.
    EXPECT_NE(r.out.find("QRX0001E: \\x1B[2J\tcleared\\x07"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
    r = test::runShell(dir.path(), "script -qec \"$QRXNL message 1 --file esc.msg --dpath . --raw\" /dev/null");
    EXPECT_NE(r.out.find("\x1B[2J\tcleared\a"), std::string::npos) << r.out;
    // Into a pipe the text goes unchanged.
    EXPECT_EQ(run("message 1 --file esc.msg --dpath .").out, "QRX0001E: \x1B[2J\tcleared\a\n");
}

TEST_F(QrxnlMessageTest, AFailedWriteToStandardOutputFails) {
    // /dev/full opens normally and fails every write for lack of space, so the tool can notice
    // only by checking its writes.
    test::ToolRun r = run("message 12 X >/dev/full");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot write standard output: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(run("message 12 X --json >/dev/full").status, 3);
}

}  // namespace
}  // namespace qrx
