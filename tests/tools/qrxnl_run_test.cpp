// qrxnl run as a script and a person at a terminal meet it: what it
// refuses, how it says a program ended (status, line, --json record), and
// that a timeout, Ctrl-C, an engine abort or a kill of the machine ends
// the program while the tool still reports.
#ifdef QRX_PROGRAM_DIR

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/emu/ne_image_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/qrxnl/run_report.h"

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
// Drive C: is the current directory unless the user maps it: a program
// outside it lies on no drive and is named by its file name alone; with
// the whole tree as C: it sees its full path.
TEST_F(QrxnlRunTest, TheProgramSeesItsOwnPathAsItsFirstArgument) {
    std::string zephos = "C:" + std::filesystem::weakly_canonical(program("ARGV.EXE")).string();
    for (char& c : zephos)
        if (c == '/') c = '\\';
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::copy_file(program("ARGV.EXE"), dir.path() / "sub" / "ARGV.EXE");
    const struct {
        std::string arguments, first;
    } cases[] = {
        {"run " + program("ARGV.EXE") + " x", "C:\\ARGV.EXE"},
        {"run --drive C=/ " + program("ARGV.EXE") + " x", zephos},
        {"run sub/ARGV.EXE x", "C:\\sub\\ARGV.EXE"},
    };
    for (const auto& c : cases) {
        const test::ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "argc 2\n" + c.first + "\nx\n") << c.arguments;
    }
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

// The record never replaces the program, and a record that cannot be
// written is a failure of the run, not a silent loss.
TEST_F(QrxnlRunTest, TheRecordFileIsNeverTheProgramAndItsFailureIsStatus3) {
    std::filesystem::copy_file(program("EXIT_CODE.EXE"), dir.path() / "P.EXE");
    const std::string before = test::slurp(dir.path() / "P.EXE");
    for (const char* arguments : {"run --json-file P.EXE P.EXE", "run --json-file ./P.EXE P.EXE"}) {
        const test::ToolRun r = run(arguments);
        EXPECT_EQ(r.status, 64) << arguments;
        EXPECT_NE(r.err.find("is the program itself"), std::string::npos) << r.err;
    }
    std::filesystem::create_symlink("P.EXE", dir.path() / "L.EXE");
    EXPECT_EQ(run("run --json-file L.EXE P.EXE").status, 64);
    EXPECT_EQ(test::slurp(dir.path() / "P.EXE"), before);
    const test::ToolRun full = run("run --json-file /dev/full P.EXE");
    EXPECT_EQ(full.status, 3) << full.err;
    EXPECT_NE(full.err.find("qrxnl: cannot write the record: /dev/full: No space left on device"), std::string::npos)
        << full.err;
}

// A name that is not UTF-8 (the file's own, here) is escaped in the record,
// which stays one line of valid JSON; UTF-8 names pass unchanged.
TEST_F(QrxnlRunTest, ANameThatIsNotUtf8IsEscapedInTheRecord) {
    dir.write("\xFF\xC3(.EXE", "MZ no program");
    dir.write("\xC3\xA9.EXE", "MZ no program");
    const test::ToolRun r = run("run --json \"\xFF\xC3(.EXE\"");
    EXPECT_EQ(r.status, 66) << r.err;
    const json record = lastRecord(r.err);
    ASSERT_FALSE(record.is_discarded()) << r.err;
    EXPECT_EQ(record.value("reason", ""), "\\xFF\\xC3(.EXE: not a program: no NE header");
    const json utf8 = lastRecord(run("run --json \xC3\xA9.EXE").err);
    EXPECT_EQ(utf8.value("reason", ""), "\xC3\xA9.EXE: not a program: no NE header");
}

TEST(RunReportTest, OnlyMalformedBytesAreEscaped) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain A.EXE", "plain A.EXE"},
        {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"\xFF", "\\xFF"},
        {"\xC0\xAF", "\\xC0\\xAF"},           // an overlong slash
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},   // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},   // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},  // overlong four-byte form
        {"a\xC3", "a\\xC3"},                  // cut short at the end
        {"\xE2\x82x", "\\xE2\\x82x"},          // cut short by an ASCII byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool::utf8OrEscaped(c.in), c.out) << c.in;
        std::string dumped;
        EXPECT_NO_THROW(dumped = json(tool::utf8OrEscaped(c.in)).dump()) << c.in;
        EXPECT_FALSE(json::parse(dumped, nullptr, false).is_discarded()) << c.in;
    }
}

// The header is read before the file: what cannot be an NE file, or is
// bigger than the machine's whole memory, is refused at once, however big.
TEST_F(QrxnlRunTest, AHugeFileIsRefusedFromItsHeader) {
    const auto sparse = [&](const char* name, std::string_view head) {
        dir.write(name, head);
        std::filesystem::resize_file(dir.path() / name, 3ull << 30);
    };
    std::string ne(0x48, '\0');
    ne[0] = 'M', ne[1] = 'Z', ne[0x3C] = 0x40, ne[0x40] = 'N', ne[0x41] = 'E';
    sparse("NONE.EXE", "not a program");
    sparse("BIG.EXE", ne);
    const auto begin = std::chrono::steady_clock::now();
    const test::ToolRun none = run("run NONE.EXE");
    const test::ToolRun big = run("run BIG.EXE");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(none.status, 66);
    EXPECT_EQ(none.err, "qrxnl: NONE.EXE: not a program: no NE header\n");
    EXPECT_EQ(big.status, 66);
    EXPECT_EQ(big.err, "qrxnl: BIG.EXE: not a program: 3221225472 bytes, more than the machine's whole memory\n");
}

// 252 code segments of 64 KB of IN AL,imm8 that share one 64 KB sector of
// a 69 KB file, each byte one the machine must refuse: the host keeps a
// run per segment, not a record per byte, so the program loads and meets
// its first instruction's trap quickly, with the host's memory a small
// multiple of the 16 MB of segments the file asks for. (The shell's limit
// keeps a broken record from taking the host's memory.)
TEST_F(QrxnlRunTest, AProgramCannotMakeTheHostTakeMemoryWithoutBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the limit is not set under a sanitizer";
#endif
    test::NeImageSpec spec;
    spec.segments.push_back({.minAlloc = 0, .bytes = std::vector<std::uint8_t>(0x10000, 0xE4)});
    for (int i = 1; i < 252; ++i) spec.segments.push_back({.minAlloc = 0});
    spec.segments[1].flags = 1;  // the automatic data segment
    auto image = spec.build();
    // Every row's bytes are the first row's sector.
    auto word = [&](std::size_t at) { return static_cast<std::size_t>(image[at] | image[at + 1] << 8); };
    const std::size_t ne = word(0x3C), rows = ne + word(ne + 0x22);
    for (std::size_t i = 1; i < 252; ++i)
        std::memcpy(&image[rows + 8 * i], &image[rows], 4);
    ASSERT_LT(image.size(), 80u * 1024);
    dir.write("E4.EXE", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    const auto begin = std::chrono::steady_clock::now();
    const test::ToolRun r = test::runShell(dir.path(), "ulimit -v 5242880; \"$QRXNL\" run --json E4.EXE");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_EQ(r.status, 128 + 13) << r.err;
    EXPECT_NE(r.err.find("at 0047:0000: port access at privilege 3\n"), std::string::npos) << r.err;
    // Some 45 MB measured; a record of even four bytes per refused byte
    // would pass the bound.
    EXPECT_LT(usage.ru_maxrss, 100L * 1024) << "KB at the peak";
}

// A program that allocates segments in a loop gets every window of the
// table its own segments leave free, is refused then, and runs on: it
// frees one, gets one again and exits 0. An allocation costs the engine
// nothing, so the whole loop is quick.
TEST_F(QrxnlRunTest, AnAllocationLoopIsRefusedAndTheMachineRunsOn) {
    const auto begin = std::chrono::steady_clock::now();
    const test::ToolRun r = run("run --json " + program("ALLOC_LOOP.EXE"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(r.status, 0) << r.err;
    const int count = std::atoi(r.out.c_str());
    EXPECT_GT(count, 8100) << r.out;
    EXPECT_LT(count, 8191) << r.out;
    EXPECT_EQ(lastRecord(r.err).value("ended", ""), "exit");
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
    EXPECT_EQ(run("run --timeout nan " + program("SPIN.EXE")).status, 64);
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

bool goneWithin(pid_t pid, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        // Gone, or a zombie its new parent has yet to reap.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A tool killed by a signal it cannot report (SIGKILL), or by one it does
// not catch (SIGHUP), takes the machine with it, well before its timeout.
TEST_F(QrxnlRunTest, TheMachineEndsWithTheTool) {
    for (const int sig : {SIGKILL, SIGHUP}) {
        SCOPED_TRACE(sig);
        Started tool(dir.path(), {"run", "--timeout", "60", program("SPIN.EXE")});
        const pid_t machine = tool.child();
        ASSERT_NE(machine, 0);
        ::kill(tool.pid(), sig);
        std::string err;
        EXPECT_EQ(tool.wait(err), -1);
        EXPECT_TRUE(goneWithin(machine, 5s));
    }
}

// The record is made only after the machine's process has ended: during
// the run the file the user named is untouched and no descriptor of the
// machine's process reaches it.
TEST_F(QrxnlRunTest, TheRecordFileIsWrittenOnlyAfterTheRun) {
    dir.write("end.json", "before");
    Started tool(dir.path(), {"run", "--timeout", "1", "--json-file", (dir.path() / "end.json").string(),
                              program("SPIN.EXE")});
    const pid_t machine = tool.child();
    ASSERT_NE(machine, 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(test::slurp(dir.path() / "end.json"), "before");
    const auto fds = "/proc/" + std::to_string(machine) + "/fd";
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
        EXPECT_EQ(target.find("end.json"), std::string::npos) << target;
    }
    // What a program could do to the file meanwhile: put a link there to
    // a file of the user's. The record replaces the link, not that file.
    dir.write("victim", "mine");
    std::filesystem::remove(dir.path() / "end.json");
    std::filesystem::create_symlink(dir.path() / "victim", dir.path() / "end.json");
    std::string err;
    EXPECT_EQ(tool.wait(err), 124) << err;
    EXPECT_EQ(test::slurp(dir.path() / "victim"), "mine");
    EXPECT_FALSE(std::filesystem::is_symlink(dir.path() / "end.json"));
    EXPECT_EQ(json::parse(test::slurp(dir.path() / "end.json"), nullptr, false).value("ended", ""), "timeout");
    // Nothing is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.path().filename().string().find("end.json") != std::string::npos;
    EXPECT_EQ(files, 1);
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
