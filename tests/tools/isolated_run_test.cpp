// qrxnl run's process per run: whatever the body does, the caller gets a
// record back, and the child never outlives its limits or its caller.
#ifdef QRX_PROGRAM_DIR

#include "tools/qrxnl/isolated_run.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qrx {
namespace {

using How = tool::IsolatedEnd::How;
using namespace std::chrono_literals;

// Whatever the body does, the caller gets a record of it back: the
// program's end as the body returned it, or how the child process ended.
TEST(IsolatedRunTest, EveryEndOfTheBodyComesBackAsARecord) {
    struct Case {
        const char* what;
        std::function<tool::ChildOutcome()> body;
        How how;
        int signal = 0;
    };
    const Case cases[] = {
        {"an exit", [] { return emu::ProgramEnd{0x1234, std::nullopt}; }, How::Ended},
        {"a trap", [] { return emu::ProgramEnd{0, emu::Trap{6, 0x47, 0x1F, "in X\nline two"}}; }, How::Ended},
        {"a refusal", [] { return tool::NotStarted{"not a program:\nno NE header", 66}; }, How::NotStarted},
        {"an exception", []() -> tool::ChildOutcome { throw std::runtime_error("boom"); }, How::NotStarted},
        {"an abort", []() -> tool::ChildOutcome { std::abort(); }, How::Signalled, SIGABRT},
        // A kill from outside (a sanitizer would catch a SIGSEGV itself).
        {"a kill", []() -> tool::ChildOutcome {
             ::kill(::getpid(), SIGUSR1);
             return emu::ProgramEnd{};
         }, How::Signalled, SIGUSR1},
        {"an exit of the whole child", []() -> tool::ChildOutcome { std::_Exit(4); }, How::Lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tool::IsolatedEnd end = tool::runIsolated(c.body);
        ASSERT_EQ(end.how, c.how);
        EXPECT_EQ(end.signal, c.signal);
    }
    const auto exited = tool::runIsolated(cases[0].body);
    EXPECT_TRUE(exited.program.exited());
    EXPECT_EQ(exited.program.resultCode, 0x1234);
    const auto trapped = tool::runIsolated(cases[1].body);
    ASSERT_TRUE(trapped.program.trap);
    EXPECT_EQ(trapped.program.trap->number, 6);
    EXPECT_EQ(trapped.program.trap->cs, 0x47);
    EXPECT_EQ(trapped.program.trap->ip, 0x1F);
    EXPECT_EQ(trapped.program.trap->description, "in X\nline two");
    const auto refused = tool::runIsolated(cases[2].body);
    EXPECT_EQ(refused.notStarted.reason, "not a program:\nno NE header");
    EXPECT_EQ(refused.notStarted.status, 66);
    const auto threw = tool::runIsolated(cases[3].body);
    EXPECT_EQ(threw.notStarted.reason, "the machine failed: boom");
    EXPECT_EQ(threw.notStarted.status, 70);
    EXPECT_EQ(tool::runIsolated(cases[6].body).exitStatus, 4);
}

TEST(IsolatedRunTest, TheBodyRunsInAChildProcess) {
    const pid_t caller = ::getpid();
    int touched = 0;
    const auto end = tool::runIsolated([&] {
        touched = 1;
        return emu::ProgramEnd{static_cast<std::uint16_t>(::getpid() != caller && ::getppid() == caller), {}};
    });
    EXPECT_EQ(end.program.resultCode, 1);
    EXPECT_EQ(touched, 0);
}

TEST(IsolatedRunTest, ABodyPastItsTimeoutIsKilled) {
    const auto begin = std::chrono::steady_clock::now();
    const auto end = tool::runIsolated(
        []() -> tool::ChildOutcome {
            for (;;) std::this_thread::sleep_for(1s);
        },
        {.timeout = 200ms});
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(end.how, How::TimedOut);
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    // A body that ends in time is not cut short by one.
    EXPECT_EQ(tool::runIsolated([] { return emu::ProgramEnd{3, {}}; }, {.timeout = 10s}).how, How::Ended);
}

// SIGINT that reaches only the caller (a kill of the tool, not a
// terminal's Ctrl-C to the group) is passed on to the child; the caller
// lives on and gets its own handler back.
TEST(IsolatedRunTest, AnInterruptOfTheCallerEndsTheChildOnly) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const auto end = tool::runIsolated([sig]() -> tool::ChildOutcome {
            ::kill(::getppid(), sig);
            for (;;) std::this_thread::sleep_for(1s);
        }, {.timeout = 20s});
        EXPECT_EQ(end.how, How::Interrupted);
        EXPECT_EQ(end.signal, sig);
    }
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A child that handles the interrupt itself and ends within the grace it
// is given keeps its own end.
TEST(IsolatedRunTest, AChildThatEndsSoonAfterAnInterruptKeepsItsEnd) {
    const auto end = tool::runIsolated([]() -> tool::ChildOutcome {
        ::signal(SIGINT, SIG_IGN);
        ::kill(::getppid(), SIGINT);
        std::this_thread::sleep_for(300ms);
        return emu::ProgramEnd{9, {}};
    }, {.timeout = 20s});
    EXPECT_EQ(end.how, How::Ended);
    EXPECT_EQ(end.program.resultCode, 9);
}

// A caller of runIsolated in a process of its own: it writes the child's
// pid to `report` and waits for the child's end.
pid_t startCaller(int report, const tool::IsolatedRunOptions& options) {
    const pid_t caller = ::fork();
    if (caller == 0) {
        tool::runIsolated([report]() -> tool::ChildOutcome {
            const pid_t self = ::getpid();
            if (::write(report, &self, sizeof self) != sizeof self) std::_Exit(1);
            for (;;) std::this_thread::sleep_for(1s);
        }, options);
        ::_exit(0);
    }
    return caller;
}

// The child's pid as the caller's child reported it; 0 if none came in 5 s.
pid_t readChild(int report) {
    pollfd p{report, POLLIN, 0};
    pid_t child = 0;
    if (::poll(&p, 1, 5000) != 1 || ::read(report, &child, sizeof child) != sizeof child) return 0;
    return child;
}

// Gone, or a zombie that its new parent has yet to reap.
bool goneWithin(pid_t pid, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The child never outlives its caller: a caller killed outright takes the
// child with it, and a caller that cannot act (stopped) leaves a child that
// ends itself a grace past its timeout.
TEST(IsolatedRunTest, TheChildEndsWithItsCallerOrByItsOwnDeadline) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        const pid_t caller = startCaller(fds[1], {});
        const pid_t child = readChild(fds[0]);
        ASSERT_NE(child, 0);
        ::kill(caller, SIGKILL);
        ::waitpid(caller, nullptr, 0);
        EXPECT_TRUE(goneWithin(child, 3s));
    }
    {
        const pid_t caller = startCaller(fds[1], {.timeout = 100ms});
        const pid_t child = readChild(fds[0]);
        ASSERT_NE(child, 0);
        ::kill(caller, SIGSTOP);
        const auto begin = std::chrono::steady_clock::now();
        const bool gone = goneWithin(child, tool::kOwnDeadlineGrace + 3s);
        const auto took = std::chrono::steady_clock::now() - begin;
        ::kill(caller, SIGKILL);
        ::waitpid(caller, nullptr, 0);
        EXPECT_TRUE(gone);
        EXPECT_GE(took, tool::kOwnDeadlineGrace - 200ms);
        if (!gone) ::kill(child, SIGKILL);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// The child's own deadline is its timer's SIGALRM: a child ended by it
// timed out; without a timeout it is a signal like any other.
TEST(IsolatedRunTest, AChildEndedByItsOwnTimerTimedOut) {
    const auto body = []() -> tool::ChildOutcome {
        ::kill(::getpid(), SIGALRM);
        for (;;) std::this_thread::sleep_for(1s);
    };
    EXPECT_EQ(tool::runIsolated(body, {.timeout = 20s}).how, How::TimedOut);
    const auto untimed = tool::runIsolated(body);
    EXPECT_EQ(untimed.how, How::Signalled);
    EXPECT_EQ(untimed.signal, SIGALRM);
}

// With an address-space limit, a body that asks for more fails in the
// child and reports that the machine failed; without one the same body
// would have its memory.
TEST(IsolatedRunTest, AnAddressSpaceLimitBoundsTheChild) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory counts against the limit";
#endif
    const auto body = []() -> tool::ChildOutcome {
        // Address space, and one page of it touched (so that the
        // allocation is made, not optimised away).
        std::unique_ptr<char[]> big(new char[std::size_t{1} << 30]);
        volatile char* first = big.get();
        first[0] = 1;
        return emu::ProgramEnd{static_cast<std::uint16_t>(first[0]), {}};
    };
    const auto limited = tool::runIsolated(body, {.addressSpaceBytes = std::uint64_t{512} << 20});
    ASSERT_EQ(limited.how, How::NotStarted);
    EXPECT_EQ(limited.notStarted.status, 70);
    EXPECT_EQ(limited.notStarted.reason, "the machine failed: its process ran out of the memory it may take");
    EXPECT_EQ(tool::runIsolated(body).how, How::Ended);
}

TEST(IsolatedRunTest, SignalsAreNamed) {
    EXPECT_EQ(tool::signalName(SIGSEGV), "SIGSEGV");
    EXPECT_EQ(tool::signalName(SIGABRT), "SIGABRT");
    EXPECT_EQ(tool::signalName(SIGKILL), "SIGKILL");
    EXPECT_EQ(tool::signalName(SIGINT), "SIGINT");
}

}  // namespace
}  // namespace qrx

#endif  // QRX_PROGRAM_DIR
