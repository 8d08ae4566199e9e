// qrxnl call --batch under a Linux file-size limit: the write that crosses
// the limit is short, the ones after it fail with 112, and the batch goes
// on to its last line. The tool is started here with SIGXFSZ at its
// default, as a shell would start it, whatever this test process does with
// the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "frame/host_codes.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"

namespace qrx {
namespace {

struct Finished {
    int status = -1;  // the exit status; 128 + the signal when killed by one
    std::string out;
};

// Runs qrxnl with `arguments` in `dir`, its files limited to `limit` bytes;
// its standard output comes back through a pipe, which the limit does not
// touch.
Finished runLimited(const std::filesystem::path& dir, const std::vector<std::string>& arguments, rlim_t limit) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    // Everything the child needs is made before the fork: it only calls
    // the C library's system calls until the exec.
    const std::string binary = test::qrxnlBinary().string();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::signal(SIGXFSZ, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    Finished f;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) f.out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    f.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return f;
}

TEST(QrxnlFileSizeLimit, TheBatchGoesOnPastTheWriteThatFails) {
    test::TempDir dir;
    // NlCreate gives handle 3; six writes of 400 bytes; NlTell; a last call.
    std::string batch = "13 s:C:\\\\OUT.BIN w:0x80\n";
    for (int i = 0; i < 6; ++i) batch += "92 w:3 z:400 w:400\n";
    batch += "86 w:3\n159\n";
    dir.write("batch.txt", batch);
    const Finished f = runLimited(dir.path(), {"call", "--drive", "C=.", "--batch", "batch.txt"}, 1000);
    EXPECT_EQ(f.status, 0) << "153 is the end by SIGXFSZ\n" << f.out;

    std::vector<nlohmann::json> lines;
    std::istringstream in(f.out);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), 9u) << f.out;
    EXPECT_EQ(lines[0]["ax"], 3) << "the created file's handle";
    const std::vector<int> counts{400, 400, 200, 0xFFFF, 0xFFFF, 0xFFFF};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "write " << i + 1);
        EXPECT_EQ(lines[1 + i]["ax"], counts[i]);
        if (counts[i] == 0xFFFF) {
            EXPECT_EQ(lines[1 + i]["last_host_error"], code::kDiskFull);
        }
    }
    EXPECT_EQ(lines[7]["unsigned"], 1000) << "the tell: the short count stays";
    EXPECT_EQ(lines[8]["status"], "returned") << "the last line ran";
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "OUT.BIN"), 1000u);
}

}  // namespace
}  // namespace qrx
