// The problem log at a Linux path as other processes and the system leave
// it: a size limit that stops a write half way, a foreign unterminated line,
// a FIFO in the log's place, a second process holding the log's lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modules/qrxpsi16/problem_log.h"

namespace qrx {
namespace {

namespace fs = std::filesystem;

class ProblemLogAppendTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/qrx-plog-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir = templ;
        log = dir / "problems.jsonl";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string contents() const {
        std::ifstream in(log, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& text) const {
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // The numbers of the lines that parse as reports, in order.
    std::vector<std::int32_t> numbers() const {
        std::vector<std::int32_t> out;
        std::istringstream in(contents());
        for (std::string line; std::getline(in, line);)
            if (auto n = psi::reportNumber(line)) out.push_back(*n);
        return out;
    }
    static psi::Json report(std::size_t textSize = 10) { return psi::Json{{"text", std::string(textSize, 'r')}}; }

    fs::path dir, log;
};

// A child under a file-size limit just above the log's size: the write of a
// long report fails half way, the child's report is refused, and the log is
// cut back, so the parent's next report is whole and takes the next number.
TEST_F(ProblemLogAppendTest, AWriteStoppedBySizeLimitLeavesTheLogAsItWas) {
    ASSERT_EQ(psi::appendReport(log, report()), 1);
    const std::string before = contents();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {static_cast<rlim_t>(before.size() + 100), static_cast<rlim_t>(before.size() + 100)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::alarm(10);
        ::_exit(psi::appendReport(log, report(1000)).has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a report cut short counted as written";
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(psi::appendReport(log, report()), 2);
    EXPECT_EQ(numbers(), (std::vector<std::int32_t>{1, 2}));
}

// Whatever the log ends in, the next report is on a line of its own and
// parses; the number follows the last report line, not anything after it.
TEST_F(ProblemLogAppendTest, ALogWithAnIncompleteLastLineGetsTheReportOnItsOwnLine) {
    struct Case {
        const char* name;
        std::string log;
        std::int32_t next;
    };
    const std::string three = R"({"number":3,"text":"x"})";
    const Case cases[] = {
        {"empty", "", 1},
        {"a fragment only", R"({"number":7,"te)", 1},
        {"a report then a fragment", three + "\n" + R"({"number":4,"text":"cut)", 4},
        {"a report without its line end", three, 4},
        {"a report, then lines that are none", three + "\nnoise\n\n{}\n", 4},
        {"a long foreign line after the report", three + "\n" + std::string(300000, 'z'), 4},
    };
    for (const Case& c : cases) {
        write(c.log);
        EXPECT_EQ(psi::appendReport(log, report()), c.next) << c.name;
        const std::string after = contents();
        ASSERT_GT(after.size(), c.log.size()) << c.name;
        EXPECT_EQ(after.substr(0, c.log.size()), c.log) << c.name;
        EXPECT_EQ(after.back(), '\n') << c.name;
        const std::size_t lineStart = after.rfind('\n', after.size() - 2);
        const std::string last = after.substr(lineStart == std::string::npos ? 0 : lineStart + 1);
        EXPECT_EQ(psi::reportNumber(last.substr(0, last.size() - 1)), c.next) << c.name;
    }
}

TEST_F(ProblemLogAppendTest, AFifoOrADirectoryIsNoLog) {
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    EXPECT_EQ(psi::appendReport(log, report()), std::nullopt);
    fs::remove(log);
    fs::create_directory(log);
    EXPECT_EQ(psi::appendReport(log, report()), std::nullopt);
}

// A second process holds a lock on one byte of the log, as a 16-bit program
// may for as long as it likes: the report gives up after a bounded wait.
TEST_F(ProblemLogAppendTest, AWriterGivesUpOnALockHeldByAnotherProcess) {
    ASSERT_EQ(psi::appendReport(log, report()), 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(log.c_str(), O_RDWR);
        struct flock one {};
        one.l_type = F_WRLCK;
        one.l_whence = SEEK_SET;
        one.l_start = 0;
        one.l_len = 1;
        const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &one) == 0;
        char c = locked ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        ::alarm(20);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    const auto start = std::chrono::steady_clock::now();
    const auto number = psi::appendReport(log, report());
    const auto waited = std::chrono::steady_clock::now() - start;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(number, std::nullopt);
    EXPECT_GE(waited, std::chrono::milliseconds(500));
    EXPECT_LT(waited, std::chrono::seconds(8));
    // The holder gone, the log takes reports again.
    EXPECT_EQ(psi::appendReport(log, report()), 2);
}

// The search for the last number reads back only as far as the last
// report, and a log that ends in a long unterminated line costs one pass.
class CountingLog final : public psi::LogFile {
public:
    explicit CountingLog(std::string text) : text_(std::move(text)) {}
    std::optional<std::uint64_t> size() override { return text_.size(); }
    bool readAt(std::uint64_t offset, std::span<char> into) override {
        if (offset + into.size() > text_.size()) return false;
        std::copy_n(text_.data() + offset, into.size(), into.data());
        bytesRead += into.size();
        return true;
    }
    bool append(std::string_view text) override {
        text_ += text;
        return true;
    }
    bool truncate(std::uint64_t size) override {
        text_.resize(size);
        return true;
    }
    std::size_t bytesRead = 0;

private:
    std::string text_;
};

TEST(ProblemLogSearchTest, ReadsBackOnlyToTheLastReport) {
    std::string text;
    for (int i = 1; i <= 20000; ++i) text += R"({"number":)" + std::to_string(i) + R"(,"text":"some words"})" + "\n";
    CountingLog log(text);
    EXPECT_EQ(psi::appendReport(log, psi::Json::object()), 20001);
    EXPECT_LT(log.bytesRead, 70u * 1024) << "of " << text.size();
}

TEST(ProblemLogSearchTest, ALongUnterminatedTailIsReadOnce) {
    const std::string head = R"({"number":41})" "\n";
    CountingLog log(head + std::string(32u << 20, 'q'));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(psi::appendReport(log, psi::Json::object()), 42);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_LE(log.bytesRead, (32u << 20) + head.size() + 1);
}

// A line longer than any report could be is no report, even one that
// parses: the number comes from the report before it.
TEST(ProblemLogSearchTest, ALineLongerThanAnyReportIsNotTaken) {
    const std::string huge = R"({"number":9,"text":")" + std::string(17u << 20, 'h') + "\"}\n";
    CountingLog log(std::string(R"({"number":5})") + "\n" + huge);
    EXPECT_EQ(psi::appendReport(log, psi::Json::object()), 6);
}

// A failed append through any log is cut back to where it began.
class FailingLog final : public psi::LogFile {
public:
    std::optional<std::uint64_t> size() override { return text.size(); }
    bool readAt(std::uint64_t offset, std::span<char> into) override {
        std::copy_n(text.data() + offset, into.size(), into.data());
        return true;
    }
    bool append(std::string_view t) override {
        text += t.substr(0, t.size() / 2);
        return false;
    }
    bool truncate(std::uint64_t size) override {
        text.resize(size);
        return true;
    }
    std::string text = "{\"number\":5}\n";
};

TEST(ProblemLogSearchTest, AFailedAppendIsCutBack) {
    FailingLog log;
    EXPECT_EQ(psi::appendReport(log, psi::Json{{"text", "abc"}}), std::nullopt);
    EXPECT_EQ(log.text, "{\"number\":5}\n");
}

}  // namespace
}  // namespace qrx
