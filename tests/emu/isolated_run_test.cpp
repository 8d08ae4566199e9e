#include "emu/isolated_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace qrx {
namespace {

using How = emu::IsolatedEnd::How;
using namespace std::chrono_literals;

// Whatever the body does, the caller gets a record of it back: the
// program's end as the body returned it, or how the child process ended.
TEST(IsolatedRunTest, EveryEndOfTheBodyComesBackAsARecord) {
    struct Case {
        const char* what;
        std::function<emu::ChildOutcome()> body;
        How how;
        int signal = 0;
    };
    const Case cases[] = {
        {"an exit", [] { return emu::ProgramEnd{0x1234, std::nullopt}; }, How::Ended},
        {"a trap", [] { return emu::ProgramEnd{0, emu::Trap{6, 0x47, 0x1F, "in X\nline two"}}; }, How::Ended},
        {"a refusal", [] { return emu::NotStarted{"not a program:\nno NE header", 66}; }, How::NotStarted},
        {"an exception", []() -> emu::ChildOutcome { throw std::runtime_error("boom"); }, How::NotStarted},
        {"an abort", []() -> emu::ChildOutcome { std::abort(); }, How::Signalled, SIGABRT},
        // A kill from outside (a sanitizer would catch a SIGSEGV itself).
        {"a kill", []() -> emu::ChildOutcome {
             ::kill(::getpid(), SIGUSR1);
             return emu::ProgramEnd{};
         }, How::Signalled, SIGUSR1},
        {"an exit of the whole child", []() -> emu::ChildOutcome { std::_Exit(4); }, How::Lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const emu::IsolatedEnd end = emu::runIsolated(c.body);
        ASSERT_EQ(end.how, c.how);
        EXPECT_EQ(end.signal, c.signal);
    }
    const auto exited = emu::runIsolated(cases[0].body);
    EXPECT_TRUE(exited.program.exited());
    EXPECT_EQ(exited.program.resultCode, 0x1234);
    const auto trapped = emu::runIsolated(cases[1].body);
    ASSERT_TRUE(trapped.program.trap);
    EXPECT_EQ(trapped.program.trap->number, 6);
    EXPECT_EQ(trapped.program.trap->cs, 0x47);
    EXPECT_EQ(trapped.program.trap->ip, 0x1F);
    EXPECT_EQ(trapped.program.trap->description, "in X\nline two");
    const auto refused = emu::runIsolated(cases[2].body);
    EXPECT_EQ(refused.notStarted.reason, "not a program:\nno NE header");
    EXPECT_EQ(refused.notStarted.status, 66);
    const auto threw = emu::runIsolated(cases[3].body);
    EXPECT_EQ(threw.notStarted.reason, "the machine failed: boom");
    EXPECT_EQ(threw.notStarted.status, 70);
    EXPECT_EQ(emu::runIsolated(cases[6].body).exitStatus, 4);
}

TEST(IsolatedRunTest, TheBodyRunsInAChildProcess) {
    const pid_t caller = ::getpid();
    int touched = 0;
    const auto end = emu::runIsolated([&] {
        touched = 1;
        return emu::ProgramEnd{static_cast<std::uint16_t>(::getpid() != caller && ::getppid() == caller), {}};
    });
    EXPECT_EQ(end.program.resultCode, 1);
    EXPECT_EQ(touched, 0);
}

TEST(IsolatedRunTest, ABodyPastItsTimeoutIsKilled) {
    const auto begin = std::chrono::steady_clock::now();
    const auto end = emu::runIsolated(
        []() -> emu::ChildOutcome {
            for (;;) std::this_thread::sleep_for(1s);
        },
        {.timeout = 200ms});
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(end.how, How::TimedOut);
    EXPECT_EQ(end.signal, SIGKILL);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 5s);
    // A body that ends in time is not cut short by one.
    EXPECT_EQ(emu::runIsolated([] { return emu::ProgramEnd{3, {}}; }, {.timeout = 10s}).how, How::Ended);
}

// SIGINT that reaches only the caller (a kill of the tool, not a
// terminal's Ctrl-C to the group) is passed on to the child; the caller
// lives on and gets its own handler back.
TEST(IsolatedRunTest, AnInterruptOfTheCallerEndsTheChildOnly) {
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const auto end = emu::runIsolated([sig]() -> emu::ChildOutcome {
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
    const auto end = emu::runIsolated([]() -> emu::ChildOutcome {
        ::signal(SIGINT, SIG_IGN);
        ::kill(::getppid(), SIGINT);
        std::this_thread::sleep_for(300ms);
        return emu::ProgramEnd{9, {}};
    }, {.timeout = 20s});
    EXPECT_EQ(end.how, How::Ended);
    EXPECT_EQ(end.program.resultCode, 9);
}

TEST(IsolatedRunTest, SignalsAreNamed) {
    EXPECT_EQ(emu::signalName(SIGSEGV), "SIGSEGV");
    EXPECT_EQ(emu::signalName(SIGABRT), "SIGABRT");
    EXPECT_EQ(emu::signalName(SIGKILL), "SIGKILL");
    EXPECT_EQ(emu::signalName(SIGINT), "SIGINT");
}

}  // namespace
}  // namespace qrx
