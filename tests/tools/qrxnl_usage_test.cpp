// qrxnl as a new user meets it: options that take one value, errors of the
// command line that say what is wrong, every command's statuses stated and
// agreeing, and the texts that say what the tool did.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

class QrxnlUsageTest : public ::testing::Test {
protected:
    void compile(const std::string& name, const std::string& source) {
        dir.write(name + ".txt", source);
        test::ToolRun r = test::runQrxnl(dir.path(), "compile " + name + ".txt -o " + name);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }
    // qrxnl probe with a problem log of the test's own.
    test::ToolRun probe(const std::string& arguments) {
        return test::runShell(dir.path(), "QRX_PROBLEM_LOG=$PWD/p.jsonl \"$QRXNL\" probe " + arguments);
    }
    bool logged() const { return std::filesystem::exists(dir.path() / "p.jsonl"); }

    test::TempDir dir;
};

TEST_F(QrxnlUsageTest, ADriveOrModulePathTakesOneValueAndMayBeRepeated) {
    std::filesystem::create_directories(dir.path() / "d");
    std::filesystem::create_directories(dir.path() / "e");
    compile("d/F.MSG", "component APP\nfirst 7\n0007 I seven %1\n");
    compile("e/G.MSG", "component APP\nfirst 7\n0007 I other %1\n");
    // The words after a mapping are the command's: the number, the file, an insertion.
    test::ToolRun r = run("message --drive D=d 7 --file \"D:\\F.MSG\" x");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "APP0007I: seven x\n");
    r = run("message -d D=d -d E=e 7 --file \"E:\\G.MSG\" y");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "APP0007I: other y\n");
    // call: the entry after --drive is the entry, and a bad mapping is usage, as for message.
    r = run("call --drive D=d 159");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("NlFailureReturn (ordinal 159"), std::string::npos) << r.out;
    for (const char* bad : {"call --drive d 159", "message --drive d 12", "call --drive D=nonexistent 159"}) {
        r = run(bad);
        EXPECT_EQ(r.status, 64) << bad;
        EXPECT_NE(r.err.find("drive"), std::string::npos) << bad << ": " << r.err;
    }
    // probe: the format after --module-path is the format, and the report is sent.
    r = probe("--module-path d sp s:x null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_TRUE(logged());
}

TEST_F(QrxnlUsageTest, ProbeChecksTheValuesAgainstTheFormatsLettersBeforeTheCall) {
    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case refused[] = {
        {"sxp s:hi w:2",
         "the format \"sxp\" takes 4 value(s); got 2: missing the data's address for \"x\" (letter 2), the probe "
         "data's address for \"p\" (letter 3)"},
        {"sxp s:hi b:41 null", "value 2 is the data's length for \"x\" (letter 2), a word; got b:41, an address"},
        {"sxp s:hi w:1 w:2 null", "value 3 is the data's address for \"x\" (letter 2), an address; got w:2, a word"},
        {"sp s:x null null", "the format \"sp\" takes 2 value(s); got 3: null and after it are left over"},
        {"m2p s:12 s:a", "missing insertion 2's address for \"m\" (letter 1), the probe data's address"},
        {"A+p null null", "missing the item's second address for \"A\" (letter 1), the probe data's address"},
        {"dp null", "missing the item's second address for \"d\" (letter 1)"},
        {"sp s:x w:zz", "got \"zz\""},  // a malformed value is malformed input too
    };
    for (const Case& c : refused) {
        test::ToolRun r = probe(c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.arguments;
    }
    // Letters that take nothing, "+" after A and a digit after m take no value of their own.
    const char* accepted[] = {"gp null", "A+p null null null null", "m0p s:12 null", "M1Eezop s:3 s:i null null s:z null null",
                              "xp w:2 b:4142 null", "s-p s:x null", "pm1 null s:12 s:X", "Om1sxp s:DUMPFMT s:12w s:X.LOG s:room w:2 b:4142 null"};
    for (const char* arguments : accepted) {
        test::ToolRun r = probe(arguments);
        EXPECT_EQ(r.status, 0) << arguments << ": " << r.err;
        EXPECT_TRUE(std::regex_match(r.out, std::regex("[1-9][0-9]*\n"))) << arguments << ": " << r.out;
    }
    // Nothing reached the log from a refused report: the numbers run on from 1.
    EXPECT_EQ(probe("sp s:last null").out, std::to_string(std::size(accepted) + 1) + "\n");
    // The letters, and the value each takes, are in the help.
    const std::string help = run("probe --help").out;
    for (const char* line : {"  x  a word (w:N), the data's length, then the data's address",
                             "  A  three addresses", "  m  the address of a message text", "  g  nothing"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
}

TEST_F(QrxnlUsageTest, CommandLineErrorsSayWhatIsWrongWithTheUsageStatus) {
    struct Case {
        const char* arguments;
        const char* says;
    };
    const Case cases[] = {
        {"--bogus", "qrxnl: unknown option \"--bogus\"; qrxnl --help lists the options and commands\n"},
        {"--bogus message 12", "unknown option \"--bogus\""},
        {"message 12 -z", "qrxnl message: unknown option \"-z\""},
        {"message 12 --bogus", "qrxnl message: unknown option \"--bogus\"; qrxnl message --help lists its options\n"},
        {"message 12 -C /nonexistent", "qrxnl: the current directory /nonexistent is not a directory\n"},
        {"message 12 -C /etc/passwd", "qrxnl: the current directory /etc/passwd is not a directory\n"},
        {"message 12 --drive C=/tmp -C /usr", "qrxnl: the current directory /usr lies on no drive; map one with --drive\n"},
        {"call --drive /tmp 159", "a drive mapping is LETTER=DIRECTORY"},
        {"call --batch - --drive /tmp </dev/null", "a drive mapping is LETTER=DIRECTORY"},
        {"call --codepage 999 159", "code page 999 is not one the kernel knows"},
        {"message twelve", "twelve"},  // the parser's own word on what it refused
    };
    for (const Case& c : cases) {
        test::ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, 64) << c.arguments;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
    }
    // A directory that is there is the process's current directory.
    std::filesystem::create_directories(dir.path() / "sub");
    compile("sub/QRX.MSG", "component SUB\nfirst 1\n0001 I in sub\n");
    EXPECT_EQ(run("message 1 -C sub").out, "SUB0001I: in sub\n");
    // The help shows a flag as a flag, with no default spelled after it.
    const std::string help = run("message --help").out;
    EXPECT_EQ(help.find('{'), std::string::npos) << help;
    EXPECT_NE(help.find("  --no-builtin "), std::string::npos) << help;
}

TEST_F(QrxnlUsageTest, HexNamesAreCaseInsensitiveAsRoutineNamesAre) {
    const std::string upper = run("call B0 w:7 z:4 w:2 w:3").out;
    EXPECT_NE(upper.find("\"111\""), std::string::npos) << upper;
    for (const char* spelling : {"b0", "nlformatfixed", "176"}) {
        test::ToolRun r = run(std::string("call ") + spelling + " w:7 z:4 w:2 w:3");
        EXPECT_EQ(r.status, 0) << spelling << ": " << r.err;
        EXPECT_EQ(r.out, upper) << spelling;
    }
    EXPECT_EQ(run("call b7 w:1").status, 1);  // no ordinal 0xB7
    EXPECT_EQ(run("call g0").status, 1);
}

TEST_F(QrxnlUsageTest, AMalformedCallArgumentIsNamedAndNothingIsCalled) {
    test::ToolRun r = run("call 176 w:zz z:4 w:10 w:3");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("qrxnl: argument 1: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("got \"zz\""), std::string::npos) << r.err;
    r = run("call --json 176 w:7 z:4 w:10 b:0G");
    EXPECT_EQ(r.status, 2);
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc.value("error", "").rfind("argument 4: ", 0), 0u) << r.out;
    EXPECT_FALSE(doc.contains("status")) << r.out;  // never called
}

TEST_F(QrxnlUsageTest, EveryCommandStatesItsStatusesAndTheSharedOnesAgree) {
    // Each command the tool lists has its own statuses at the foot of its
    // help (run's are its program's, and its help states them itself).
    const std::string top = run("--help").out;
    const auto listing = top.substr(top.find("\nSubcommands:\n"));
    std::istringstream lines(listing);
    std::string line;
    int commands = 0;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex("  ([a-z]+) .*")) || m[1] == "run") continue;
        ++commands;
        const std::string help = run(m[1].str() + " --help").out;
        const auto at = help.find("\nExit status: 0 ");
        EXPECT_NE(at, std::string::npos) << m[1] << ":\n" << help;
        EXPECT_NE(help.find("64 usage", at), std::string::npos) << m[1] << ":\n" << help;
        // Its own, not the tool's summary, which a command without a footer inherits.
        EXPECT_EQ(help.find("Each command's --help lists"), std::string::npos) << m[1] << ":\n" << help;
    }
    EXPECT_GE(commands, 15);
    // The po group's commands come from two registrations, each set up
    // when the first word is "po".
    for (const char* po : {"po messages --help", "po catalogue --help", "po check --help", "po pseudo --help"}) {
        test::ToolRun r = run(po);
        EXPECT_EQ(r.status, 0) << po << ": " << r.err;
        EXPECT_NE(r.out.find("\nExit status: 0 "), std::string::npos) << po << ":\n" << r.out;
    }
    // A file that is not there is status 1, whichever command reads it; so
    // is a path through a file ("nope" is one).
    dir.write("nope", "a file");
    for (const char* missing : {"message 1 --file nope.msg", "compile nope.txt -o out.msg", "dump nope.msg",
                                "translate --to-pc nope.bin", "translate --to-pc nope/x", "call --batch nope.txt", "problems --log nope.jsonl"}) {
        test::ToolRun r = run(missing);
        EXPECT_EQ(r.status, 1) << missing << ": " << r.err;
        EXPECT_NE(r.err.find("nope"), std::string::npos) << missing << ": " << r.err;
    }
    // A failed write to standard output is status 3, whichever command made it.
    probe("sp s:x null >/dev/null");
    for (const char* full : {"translate --to-pc /etc/hostname", "problems --log p.jsonl", "exports", "menu",
                             "call 159", "string 8206"}) {
        test::ToolRun r = run(std::string(full) + " >/dev/full");
        EXPECT_EQ(r.status, 3) << full << ": " << r.err;
        EXPECT_NE(r.err.find("qrxnl: cannot write standard output: "), std::string::npos) << full << ": " << r.err;
    }
    EXPECT_EQ(probe("sp s:x null >/dev/full").status, 3);
    // No place for a problem log at all is a failure, not an absence.
    test::ToolRun none = test::runShell(dir.path(), "env -u QRX_PROBLEM_LOG -u XDG_STATE_HOME -u HOME \"$QRXNL\" problems");
    EXPECT_EQ(none.status, 3) << none.err;
    EXPECT_NE(none.err.find("set QRX_PROBLEM_LOG, XDG_STATE_HOME or HOME"), std::string::npos) << none.err;
    // A file that cannot be read for another reason is status 3.
    std::filesystem::create_symlink("loop", dir.path() / "loop");
    for (const char* unreadable : {"translate --to-pc /proc/self/mem", "translate --to-pc .", "translate --to-pc loop",
                                   "call --batch .", "call --batch loop", "compile loop -o out.msg"}) {
        test::ToolRun r = run(unreadable);
        EXPECT_EQ(r.status, 3) << unreadable << ": " << r.err;
    }
}

TEST_F(QrxnlUsageTest, ProbeWithoutItsModuleIsStatus1AndACopyOfTheToolNeverReachesIntoTheBuild) {
    // A copy of the tool outside the build tree looks for QRXPSI16.so where
    // an installed tool does, in ../lib/qrxnl001; there is none here.
    std::filesystem::create_directories(dir.path() / "bin");
    std::filesystem::copy_file(test::qrxnlBinary(), dir.path() / "bin" / "qrxnl");
    std::filesystem::permissions(dir.path() / "bin" / "qrxnl", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    test::ToolRun r = test::runShell(dir.path(), "QRX_MODULE_PATH= QRX_PROBLEM_LOG=$PWD/p.jsonl bin/qrxnl probe sp s:x null");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "-1\n");
    EXPECT_NE(r.err.find("QRXPSI16 could not be bound"), std::string::npos) << r.err;
    // ... and says where it looked: the tool's own directory and the installed layout's.
    const std::string here = dir.path().string();
    EXPECT_NE(r.err.find("no loadable QRXPSI16.so in " + here + "/bin, " + here + "/lib/qrxnl001 ("), std::string::npos)
        << r.err;
    EXPECT_FALSE(logged());
    // Given the module's directory, the copy sends the report.
    r = test::runShell(dir.path(), "QRX_MODULE_PATH= QRX_PROBLEM_LOG=$PWD/p.jsonl bin/qrxnl probe --module-path " +
                                       std::string(QRX_MODULE_DIR) + " sp s:x null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    // Laid out as installed, the copy finds the module beside it.
    std::filesystem::create_directories(dir.path() / "lib" / "qrxnl001");
    std::filesystem::copy_file(std::filesystem::path(QRX_MODULE_DIR) / "QRXPSI16.so",
                               dir.path() / "lib" / "qrxnl001" / "QRXPSI16.so");
    r = test::runShell(dir.path(), "QRX_MODULE_PATH= QRX_PROBLEM_LOG=$PWD/p.jsonl bin/qrxnl probe sp s:x null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
}

TEST_F(QrxnlUsageTest, ATextCutToFitTheBufferIsSaidSoOnStandardError) {
    // Message 12 with insertion X is 67 bytes delivered; the library cuts it
    // to a smaller buffer, with code 0, and the tool keeps that status.
    test::ToolRun r = run("message 12 X --buffer 20");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QRX0012E: The pro\n");
    EXPECT_EQ(r.err,
              "qrxnl: the text was cut to fit the 20-byte buffer: 18 of its 67 bytes delivered; a larger --buffer "
              "holds it whole\n");
    EXPECT_NE(run("message 12 X --buffer 69 --json").err.find("66 of its 67 bytes"), std::string::npos);
    for (const char* whole : {"message 12 X --buffer 70", "message 12 X", "message 12 X --raw"}) {
        r = run(whole);
        EXPECT_EQ(r.status, 0) << whole;
        EXPECT_EQ(r.err, "") << whole;
    }
    // --trace shows the command's own call only, not the check behind it.
    r = run("message 12 X --buffer 20 --trace");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

TEST_F(QrxnlUsageTest, VerboseNamesEachPlaceTriedInTheLibrarysOrder) {
    std::filesystem::create_directories(dir.path() / "along");
    compile("along/QRX.MSG", "component ALG\nfirst 1\n0001 I along DPATH\n");
    test::ToolRun r = run("message 1 --dpath along --verbose");
    EXPECT_EQ(r.out, "ALG0001I: along DPATH\n");
    const std::string here = std::filesystem::canonical(dir.path()).string();
    EXPECT_NE(r.err.find("qrxnl: looked in the current directory for "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\\QRX.MSG (" + here + "/QRX.MSG): not there\nqrxnl: looked along DPATH for "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\\along\\QRX.MSG (" + here + "/along/QRX.MSG): found\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("looked along DPATH for Z:"), std::string::npos) << r.err;

    // A name with a directory is opened as given, and only there.
    r = run("message 1 --file \"along\\QRX.MSG\" --dpath along --verbose");
    EXPECT_EQ(r.out, "ALG0001I: along DPATH\n");
    EXPECT_NE(r.err.find("qrxnl: looked at the path given for "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\\along\\QRX.MSG (" + here + "/along/QRX.MSG): found\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("looked along DPATH"), std::string::npos) << r.err;

    // A QRX.MSG in the current directory wins over DPATH, and the search stops there.
    compile("QRX.MSG", "component CWD\nfirst 1\n0001 I here\n");
    r = run("message 1 --dpath along --verbose");
    EXPECT_EQ(r.out, "CWD0001I: here\n");
    EXPECT_NE(r.err.find("(" + here + "/QRX.MSG): found\nqrxnl: served by"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("looked along DPATH"), std::string::npos) << r.err;

    // Found nowhere: every place, the built-in drive and the boot drive's root last.
    r = run("message 1 --file NONE.MSG --dpath along --verbose");
    EXPECT_EQ(r.status, 1);
    const auto builtIn = r.err.find("looked along DPATH for Z:\\NONE.MSG (built in, from memory): not there\n");
    const auto root = r.err.find("looked in the boot drive's root for C:\\NONE.MSG (/NONE.MSG): not there\n");
    EXPECT_NE(builtIn, std::string::npos) << r.err;
    EXPECT_NE(root, std::string::npos) << r.err;
    EXPECT_LT(builtIn, root) << r.err;

    // A name the kernel refuses before it tries any place: none is claimed.
    r = run("message 1 --file \"bad*.msg\" --dpath along --verbose");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("HSM0123E:"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("looked"), std::string::npos) << r.err;
}

TEST_F(QrxnlUsageTest, CallJsonCarriesRealCharactersAndAWordAsANumber) {
    // The same message through call and through message: the text with its
    // CR as a character, and the outLength word as the number message gives.
    const auto message = nlohmann::json::parse(run("message 12 --json").out);
    test::ToolRun r = run("call B6 null w:0 z:200 w:200 w:12 s:QRX.MSG z:2 --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto call = nlohmann::json::parse(r.out);
    ASSERT_EQ(call["arguments"].size(), 3u) << r.out;
    EXPECT_EQ(call["arguments"][0]["text"], message["text"]);
    EXPECT_EQ(call["arguments"][0]["text"].get<std::string>().back(), '\r');
    EXPECT_EQ(call["arguments"][2]["word"], message["outLength"]);
    EXPECT_FALSE(call["arguments"][2].contains("text"));
    // The line for a person shows the word too.
    EXPECT_TRUE(std::regex_search(run("call B6 null w:0 z:200 w:200 w:12 s:QRX.MSG z:2").out,
                                  std::regex("argument 7 at [0-9A-F:]+: word " + message["outLength"].dump() +
                                             " \\(0x00[0-9A-F]{2}\\)\n")));
    // Code page 437 bytes become their UTF-8 characters (u-umlaut, Theta, a
    // box corner); a CP932 lead byte without its trail is a replacement.
    r = run("call NlCopyString z:8 \"s:\\x81\\xe9\\xc9\" --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["arguments"][0]["text"], "\xC3\xBC\xCE\x98\xE2\x95\x94");
    r = run("call --codepage 932 NlCopyString z:8 \"s:A\\x82\\xa0\\x81\" --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["arguments"][0]["text"], "A\xE3\x81\x82\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qrx
