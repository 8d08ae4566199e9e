// What qrxnl says when it refuses: the status a script can act on and one
// line, in the tool's own style, that names what was wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

struct Refusal {
    const char* arguments;
    int status;
    const char* says;  // the whole of standard error, or a part of it
};

class QrxnlRefusalsTest : public ::testing::Test {
protected:
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }

    // Each case within a deadline of its own: a refusal that never comes
    // (problems --follow on what it does not refuse) fails as 124.
    void expectRefusals(const std::vector<Refusal>& cases) {
        for (const Refusal& c : cases) {
            test::ToolRun r = test::runShell(dir.path(), std::string("timeout 20 \"$QRXNL\" ") + c.arguments);
            EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
        }
    }

    test::TempDir dir;
};

TEST_F(QrxnlRefusalsTest, EveryCommandLineErrorIsOneLineInTheToolsStyle) {
    expectRefusals({
        {"po bogus", 64, "qrxnl po: unknown command \"bogus\"; qrxnl po's commands are messages, catalogue, check, update, pseudo, review\n"},
        {"po", 64, "qrxnl po: a command is needed; qrxnl po's commands are messages, catalogue, check, update, pseudo, review\n"},
        {"", 64, "qrxnl: a command is needed; qrxnl --help lists the commands\n"},
        {"frobnicate", 64, "qrxnl: unknown command \"frobnicate\"; qrxnl --help lists the commands\n"},
        {"message", 64, "qrxnl message: number is required; qrxnl message --help lists its options\n"},
        {"message -1", 64, "qrxnl message: number: \"-1\" is not a whole number of 0 or more; qrxnl message --help"},
        {"message 12 --buffer x", 64, "qrxnl message: --buffer: \"x\" is not a whole number of 0 or more;"},
        {"po check", 64, "qrxnl po check: translation is required; qrxnl po check --help lists its options\n"},
        {"po check --bogus x.po", 64, "qrxnl po check: unknown option \"--bogus\""},
        {"string 8206 extra", 64, "qrxnl string: the following argument was not expected: extra; qrxnl string --help"},
        {"translate --to-pc --to-ebcdic", 64, "qrxnl translate: --to-pc excludes --to-ebcdic;"},
    });
    // Whatever the parser refused, no line of its own style gets through.
    for (const char* arguments : {"po bogus", "message", "message -1", "string x", "po check"}) {
        const std::string err = run(arguments).err;
        EXPECT_EQ(err.rfind("qrxnl", 0), 0u) << arguments << ": " << err;
        EXPECT_EQ(err.find("Run with --help"), std::string::npos) << arguments << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << arguments << ": " << err;
    }
}

TEST_F(QrxnlRefusalsTest, AFileThatCannotServeIsNamedWithTheReason) {
    std::filesystem::create_directories(dir.path() / "logs");
    expectRefusals({
        {"translate --to-pc logs", 3, "qrxnl: cannot read logs: Is a directory\n"},
        {"problems --log logs", 3, "qrxnl: cannot read the problem log logs: Is a directory\n"},
        {"problems --log logs --follow", 3, "logs: Is a directory"},
        // A directory on the way that is not there is as absent as a file.
        {"message 12 --file \"C:\\nope\\x.msg\"", 1, "qrxnl: C:\\nope\\x.msg: its directory is not there (code 3)\n"},
        {"message 12 --file builtin:NOPE.MSG", 64, "builtin:QRX.MSG or builtin:HSM001.MSG"},
        {"message 12 --file builtin:QRX.MSG --no-builtin", 64, "--no-builtin leaves the built-in files out"},
        // A drive nobody mapped in a Zephos DPATH is a wrong command line.
        {"message 12 --dpath \"Q:\\X\"", 64, "the DPATH directory Q:\\X is on drive Q:, which is not mapped"},
        {"message 12 --dpath \"C:\\;Q:\\X\"", 64, "drive Q:, which is not mapped"},
    });
    EXPECT_EQ(run("problems --log logs").out, "");  // no table header for what is no log
    // builtin: names the very files dump and po messages take.
    test::ToolRun r = run("message 12 --file builtin:qrx.msg X");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "QRX0012E: The problem determination component X is not installed.\n");
    // A mapped drive in a Zephos DPATH is searched as before.
    std::filesystem::create_directories(dir.path() / "q");
    r = run("message 12 --drive Q=q --dpath \"Q:\\\\\" X");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(QrxnlRefusalsTest, AFailedWriteOfTheHelpFails) {
    for (const char* help : {"--help", "message --help", "po --help", "po check --help", "--version"}) {
        test::ToolRun r = run(std::string(help) + " >/dev/full");
        EXPECT_EQ(r.status, 3) << help;
        EXPECT_NE(r.err.find("qrxnl: cannot write standard output: "), std::string::npos) << help << ": " << r.err;
        EXPECT_EQ(run(help).status, 0) << help;
    }
}

#ifdef QRX_PROGRAM_DIR
TEST_F(QrxnlRefusalsTest, RunSaysWhatItsLimitsTakeAndWarnsOfArgumentsThatSplit) {
    const std::string program = std::string(QRX_PROGRAM_DIR) + "/EXIT_CODE.EXE";
    const char* seconds = "is not a number of seconds above 0, at most 31622400 (366 days); qrxnl run --help";
    const char* count = "is not a whole number of instructions from 1 to 18446744073709551615; qrxnl run --help";
    std::vector<std::string> lines;
    const char* timeouts[] = {"0", "-1", "abc", "1e400", "nan", "inf", "31622401", "''"};
    for (const char* bad : timeouts) lines.push_back(std::string("run --timeout ") + bad + " " + program);
    const char* budgets[] = {"0", "-1", "18446744073709551616", "99999999999999999999999", "1.5", "x"};
    for (const char* bad : budgets) lines.push_back(std::string("run --instructions ") + bad + " " + program);
    std::vector<Refusal> cases;
    for (std::size_t i = 0; i < lines.size(); ++i)
        cases.push_back({lines[i].c_str(), 64, i < std::size(timeouts) ? seconds : count});
    expectRefusals(cases);
    // The ends of the ranges are taken.
    for (const char* fine : {"--timeout 31622400", "--instructions 18446744073709551615"}) {
        test::ToolRun r = run(std::string("run ") + fine + " " + program);
        EXPECT_EQ(r.status, 7) << fine << ": " << r.err;
    }
    // The program splits its command line at blanks: an argument holding
    // one arrives as several words, an empty one not at all, and the tool
    // says so before it runs.
    test::ToolRun r = run("run " + std::string(QRX_PROGRAM_DIR) + "/ARGV.EXE one \"two three\" \"\" four");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("argc 5", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("qrxnl: argument 2 \"two three\" holds a blank; the program will see it as 2 word(s)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("qrxnl: argument 3 is empty; the program will not see it"), std::string::npos) << r.err;
    r = run("run " + std::string(QRX_PROGRAM_DIR) + "/ARGV.EXE one two");
    EXPECT_EQ(r.err, "");
    // The help's statuses are the README's table: every trap that can end a program.
    const std::string help = run("run --help").out;
    for (const char* trap : {"128 divide error", "134 invalid opcode", "138 invalid task segment",
                             "139 segment not present", "140 stack fault", "141 general protection"})
        EXPECT_NE(help.find(trap), std::string::npos) << trap;
}
#endif

}  // namespace
}  // namespace qrx
