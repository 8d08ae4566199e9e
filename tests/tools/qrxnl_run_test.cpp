// qrxnl run as a script and a person at a terminal meet it: what it
// refuses, how it says a program ended (status, line, --json record), and
// that a timeout, Ctrl-C, an engine abort or a kill of the machine ends
// the program while the tool still reports.
#ifdef QRX_PROGRAM_DIR

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string program(const std::string& name) { return std::string(QRX_PROGRAM_DIR) + "/" + name; }

// The last line of standard error, as the record --json ends with.
json lastRecord(const std::string& err) {
    std::string text = err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t from = text.rfind('\n');
    const std::string line = from == std::string::npos ? text : text.substr(from + 1);
    return json::parse(line, nullptr, false);
}

class QrxnlRunTest : public ::testing::Test {
protected:
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }
    test::TempDir dir;
};

TEST_F(QrxnlRunTest, WhatIsNotARegularFileIsRefusedWith66) {
    std::filesystem::create_directory(dir.path() / "D.EXE");
    ASSERT_EQ(::mkfifo((dir.path() / "F.EXE").c_str(), 0600), 0);
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"D.EXE", "qrxnl: D.EXE is not a regular file\n"},
        {"F.EXE", "qrxnl: F.EXE is not a regular file\n"},  // read, it would wait for a writer
        {"/dev/null", "qrxnl: /dev/null is not a regular file\n"},
        {"NONE.EXE", "qrxnl: cannot read NONE.EXE: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const test::ToolRun r = run(std::string("run --json ") + c.path);
        EXPECT_EQ(r.status, 66) << c.path;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.message);
        const json record = lastRecord(r.err);
        EXPECT_EQ(record.value("ended", ""), "not-started") << r.err;
        EXPECT_EQ(record.value("status", 0), 66) << r.err;
    }
    // Bytes that are no program: 66 too, with the loader's reason.
    dir.write("JUNK.EXE", "MZ not a program");
    const test::ToolRun r = run("run JUNK.EXE");
    EXPECT_EQ(r.status, 66);
    EXPECT_NE(r.err.find("JUNK.EXE: not a program: no NE header"), std::string::npos) << r.err;
}

// The status stays the program's own code; the record tells an exit from
// a trap with the same status.
TEST_F(QrxnlRunTest, TheRecordTellsAnExitFromATrap) {
    const struct {
        const char* arguments;
        int status;
        const char* ended;
        int code;  // the result code of an exit, the trap number of a trap
    } cases[] = {
        {"EXIT_CODE.EXE", 7, "exit", 7},   {"FAULTS.EXE x", 99, "exit", 99}, {"FAULTS.EXE e", 5, "exit", 5},
        {"FAULTS.EXE d", 128, "trap", 0},  {"FAULTS.EXE p", 141, "trap", 13}, {"FAULTS.EXE z", 141, "trap", 13},
        {"FAULTS.EXE", 0, "exit", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const test::ToolRun r = run("run --json " + program(c.arguments));
        EXPECT_EQ(r.status, c.status) << r.err;
        const json record = lastRecord(r.err);
        ASSERT_TRUE(record.is_object()) << r.err;
        EXPECT_EQ(record.value("ended", ""), c.ended);
        EXPECT_EQ(record.value("status", -1), c.status);
        if (std::string(c.ended) == "exit") {
            EXPECT_EQ(record.value("code", -1), c.code);
            EXPECT_FALSE(record.contains("trap"));
            // An exit says nothing but the record.
            EXPECT_EQ(r.err.find("qrxnl:"), std::string::npos) << r.err;
        } else {
            ASSERT_TRUE(record.contains("trap")) << r.err;
            EXPECT_EQ(record["trap"].value("number", -1), c.code);
            EXPECT_FALSE(record.contains("code"));
            EXPECT_TRUE(std::regex_search(record["trap"].value("address", ""), std::regex("^[0-9A-F]{4}:[0-9A-F]{4}$")));
            // The line a person reads names the same trap at the same address.
            EXPECT_NE(r.err.find("ended by trap " + std::string(c.code == 0 ? "0000" : "000D") + " (" +
                                 record["trap"].value("name", "?") + ") at " + record["trap"].value("address", "?")),
                      std::string::npos)
                << r.err;
        }
    }
    // The library's trap is described where it happened.
    const test::ToolRun r = run("run --json " + program("FAULTS.EXE p"));
    EXPECT_NE(lastRecord(r.err)["trap"].value("description", "").find("in QRXNL001.182 NlGetMessage"),
              std::string::npos);
}

// The program finds itself under its own name: its Zephos path, through
// the drive that holds it (C: stands for /), as the first word of its
// command line.
TEST_F(QrxnlRunTest, TheProgramSeesItsOwnPathAsItsFirstArgument) {
    const test::ToolRun r = run("run " + program("ARGV.EXE") + " x");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string zephos = "C:" + std::filesystem::weakly_canonical(program("ARGV.EXE")).string();
    for (char& c : zephos)
        if (c == '/') c = '\\';
    EXPECT_EQ(r.out, "argc 2\n" + zephos + "\nx\n") << r.out;
}

TEST_F(QrxnlRunTest, TheRecordCanGoToAFile) {
    const test::ToolRun r = run("run --json-file end.json " + program("FAULTS.EXE d"));
    EXPECT_EQ(r.status, 128);
    EXPECT_EQ(r.err.find('{'), std::string::npos) << r.err;
    const json record = json::parse(test::slurp(dir.path() / "end.json"), nullptr, false);
    EXPECT_EQ(record.value("ended", ""), "trap");
    EXPECT_EQ(record["trap"].value("number", -1), 0);
    // A file that cannot be written is refused before anything runs.
    const test::ToolRun bad = run("run --json-file no/such/dir/end.json " + program("EXIT_CODE.EXE"));
    EXPECT_EQ(bad.status, 64);
    EXPECT_EQ(bad.out, "");
}

TEST_F(QrxnlRunTest, HelpShowsRunsOwnStatuses) {
    const test::ToolRun r = run("run --help");
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"the program's own result code", "128 + the trap number", "134 invalid opcode",
                             "66 not a regular file", "124 it ran past --timeout", "130 interrupted"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_EQ(r.out.find("1 not found or absent"), std::string::npos) << r.out;
}

TEST_F(QrxnlRunTest, ARunawayProgramIsStoppedAtItsTimeout) {
    const auto begin = std::chrono::steady_clock::now();
    const test::ToolRun r = run("run --timeout 0.3 --json " + program("SPIN.EXE"));
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(r.err.find("qrxnl: SPIN.EXE ran past --timeout 0.3 s and was stopped\n"), std::string::npos) << r.err;
    EXPECT_EQ(lastRecord(r.err).value("ended", ""), "timeout");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 10s);
    EXPECT_EQ(run("run --timeout 0 " + program("SPIN.EXE")).status, 64);
    // A program that ends in time keeps its own status.
    EXPECT_EQ(run("run --timeout 30 " + program("EXIT_CODE.EXE")).status, 7);
}

TEST_F(QrxnlRunTest, ARunawayProgramIsStoppedWhenItsInstructionBudgetIsSpent) {
    const test::ToolRun r = run("run --instructions 5000 --json " + program("SPIN.EXE"));
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(r.err.find("qrxnl: SPIN.EXE stopped: the budget of 5000 instructions is spent\n"), std::string::npos)
        << r.err;
    const json record = lastRecord(r.err);
    EXPECT_EQ(record.value("ended", ""), "budget");
    EXPECT_EQ(record.value("instructions", 0), 5000);
    // A program that ends within its budget keeps its own status.
    EXPECT_EQ(run("run --instructions 100000 " + program("EXIT_CODE.EXE")).status, 7);
}

// An instruction some engines abort on (a far jump through a register)
// ends the program with the invalid-opcode trap; the tool itself always
// exits and says how the program ended.
TEST_F(QrxnlRunTest, AFarJumpThroughARegisterEndsTheProgramWithTrap6) {
    const test::ToolRun r = run("run --json " + program("FAR_REGISTER.EXE"));
    const json record = lastRecord(r.err);
    ASSERT_TRUE(record.is_object()) << "status " << r.status << "\n" << r.err;
    // The machine refuses it as the processor does; an engine that aborted
    // instead would end only the machine's process (a record of a signal).
    EXPECT_EQ(record.value("ended", ""), "trap") << r.err;
    EXPECT_EQ(record["trap"].value("number", -1), 6);
    EXPECT_EQ(r.status, 134);
}

// The tool started as a terminal starts it, in a process group of its own
// with the default signal handling, so that a test can send what a
// terminal sends.
class Started {
public:
    // `closedPipe`: standard output is a pipe whose reader is gone.
    Started(const std::filesystem::path& dir, const std::vector<std::string>& arguments, bool closedPipe = false)
        : dir_(dir) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGPIPE, SIG_DFL);
            int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (closedPipe) {
                int ends[2];
                if (::pipe(ends) != 0) ::_exit(126);
                ::close(ends[0]);
                out = ends[1];
            }
            const int err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            std::vector<std::string> words{test::qrxnlBinary().string()};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
    }
    ~Started() {
        if (pid_ > 0 && !waited_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The machine's process: the tool's child, once it is there.
    pid_t child() const {
        for (int tries = 0; tries < 500; ++tries) {
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                std::ifstream stat(entry.path() / "stat");
                std::string line;
                if (!std::getline(stat, line)) continue;
                const std::size_t close = line.rfind(')');
                if (close == std::string::npos) continue;
                std::istringstream rest(line.substr(close + 2));
                char state = 0;
                pid_t parent = 0;
                rest >> state >> parent;
                if (parent == pid_) return static_cast<pid_t>(std::stoi(entry.path().filename().string()));
            }
            std::this_thread::sleep_for(10ms);
        }
        return 0;
    }
    // The tool's exit status (-1 when a signal ended it) and its standard error.
    int wait(std::string& err) {
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
        waited_ = true;
        err = test::slurp(dir_ / "err");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool waited_ = false;
};

TEST_F(QrxnlRunTest, CtrlCEndsTheProgramAndTheToolReports) {
    // Sent to the group as a terminal sends it, and to the tool alone.
    for (const bool group : {true, false}) {
        SCOPED_TRACE(group ? "to the group" : "to the tool");
        Started tool(dir.path(), {"run", "--timeout", "30", "--json", program("SPIN.EXE")});
        ASSERT_NE(tool.child(), 0);
        std::this_thread::sleep_for(100ms);  // into the program's loop
        ::kill(group ? -tool.pid() : tool.pid(), SIGINT);
        std::string err;
        EXPECT_EQ(tool.wait(err), 130) << err;
        EXPECT_NE(err.find("qrxnl: SPIN.EXE interrupted by SIGINT\n"), std::string::npos) << err;
        const json record = lastRecord(err);
        EXPECT_EQ(record.value("ended", ""), "signal");
        EXPECT_EQ(record.value("signal", ""), "SIGINT");
    }
}

// The machine lives in the tool's child: killing it ends the program, and
// the tool says which signal did.
TEST_F(QrxnlRunTest, AKilledMachineIsReportedWithItsSignal) {
    Started tool(dir.path(), {"run", "--timeout", "30", "--json", program("SPIN.EXE")});
    const pid_t machine = tool.child();
    ASSERT_NE(machine, 0);
    ::kill(machine, SIGKILL);
    std::string err;
    EXPECT_EQ(tool.wait(err), 70) << err;
    EXPECT_NE(err.find("qrxnl: SPIN.EXE ended by signal SIGKILL: the machine was killed"), std::string::npos) << err;
    const json record = lastRecord(err);
    EXPECT_EQ(record.value("ended", ""), "signal");
    EXPECT_EQ(record.value("signal", ""), "SIGKILL");
    EXPECT_EQ(record.value("signalNumber", 0), SIGKILL);
}

// Output into a pipe that nobody reads any more ends the machine by
// SIGPIPE, and the tool says so.
TEST_F(QrxnlRunTest, AClosedOutputPipeIsNamedAsTheCause) {
    Started tool(dir.path(), {"run", "--timeout", "30", "--json", program("MESSAGE.EXE")}, true);
    std::string err;
    EXPECT_EQ(tool.wait(err), 70) << err;
    EXPECT_NE(err.find("qrxnl: MESSAGE.EXE ended by signal SIGPIPE: its standard output or error was closed"),
              std::string::npos)
        << err;
    EXPECT_EQ(lastRecord(err).value("signal", ""), "SIGPIPE");
}

}  // namespace
}  // namespace qrx

#endif
