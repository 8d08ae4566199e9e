// The tool's hold on its standard streams, in a child of the test: a
// stream closed when the tool starts keeps its number, refuses its own
// transfers as a closed descriptor does, and is a closed handle for the
// tool's processes; an open one is passed on as it is.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/qrxnl/standard_streams.h"

namespace qrx::tool {
namespace {

// Runs in the child, after fork: only plain system calls. Each failed
// check exits with its own status.
int checkClosedError() {
    ::close(2);
    holdStandardStreams();
    if (::fcntl(2, F_GETFD) < 0) return 10;  // the number is held
    const int later = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (later == 2) return 11;  // no later open takes it
    errno = 0;
    if (::write(2, "x", 1) >= 0 || errno != EBADF) return 12;  // writes fail as on a closed stream
    const auto handles = standardHandles();
    if (handles[2].hostFd != -1) return 13;
    if (handles[0].hostFd != 0 || handles[1].hostFd != 1) return 14;
    return 0;
}

TEST(StandardStreams, AStreamClosedAtStartStaysAClosedHandleAndKeepsItsNumber) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(checkClosedError());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed check's number";
}

}  // namespace
}  // namespace qrx::tool
