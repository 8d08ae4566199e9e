/*
 * Tests how BindProblemSupport finds its problem module: it loads the module, resolves an entry in
 * it and keeps both results in the instance's probe state. A host placed between the binding and
 * the kernel counts these two steps and can make either fail. The tests show that a retry resumes
 * at the step that failed, that a finished binding is reused, and that threads racing to bind load
 * the module once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame/host_codes.h"
#include "probe/binding.h"
#include "tests/support/capturing_problem_module.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"
#include "zephos/module_registry.h"

namespace qrx {
namespace {

// Counts the binding's kernel calls and fails the next ones on request.
class BindingHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    int failLoads = 0, failResolves = 0;
    std::atomic<int> loadCalls{0}, resolveCalls{0};
    std::uint16_t HostLoadLibrary(FarPtr f, std::uint16_t fl, FarPtr n, FarPtr o) override {
        ++loadCalls;
        // A forced failure returns before the call is passed on, so it raises loadCalls but not
        // the module's own count of loads.
        if (failLoads > 0) {
            --failLoads;
            return code::kFileNotFound;
        }
        return HostDecorator::HostLoadLibrary(f, fl, n, o);
    }
    std::uint16_t HostResolveEntry(std::uint16_t m, FarPtr e, FarPtr o) override {
        ++resolveCalls;
        if (failResolves > 0) {
            --failResolves;
            return code::kInvalidOrdinal;
        }
        return HostDecorator::HostResolveEntry(m, e, o);
    }
};

class BindingTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        boot();
        kernel->modules().add(module);
    }
    FarPtr bind(Host& host) {
        // The context is new for each attempt, so what one attempt leaves for the next is held in
        // the instance and not here.
        CallContext call(host, *main.instance, main.thread->stackPointer());
        return BindProblemSupport(call);
    }
    ProbeState& state() { return main.instance->probe; }

    test::CapturingProblemModule module;
};

TEST_F(BindingTest, AFailedLoadStaysUnboundAndTheNextAttemptLoadsAgain) {
    BindingHost host(*main.thread);
    host.failLoads = 1;
    main.instance->lastHostError = 55;
    EXPECT_TRUE(bind(host).isNull());
    EXPECT_EQ(state().module, 0);
    EXPECT_EQ(state().entry.load(), 0u);
    EXPECT_EQ(host.resolveCalls, 0);

    FarPtr entry = bind(host);
    EXPECT_FALSE(entry.isNull());
    EXPECT_EQ(host.loadCalls, 2);
    EXPECT_EQ(host.resolveCalls, 1);
    EXPECT_EQ(module.loads, 1);
    EXPECT_EQ(state().entry.load(), entry.raw());
    EXPECT_EQ(entry.offset(), 1);  // ordinal 1 of the module's code
    EXPECT_EQ(main.instance->lastHostError, 55) << "the binding records no host error";
}

TEST_F(BindingTest, AFailedResolveStaysLoadedAndTheNextAttemptOnlyResolves) {
    BindingHost host(*main.thread);
    host.failResolves = 1;
    EXPECT_TRUE(bind(host).isNull());
    // The module handle outlives the failed resolve, which is what lets the next attempt skip
    // loading; the entry stays 0, so the binding does not yet count as done.
    EXPECT_NE(state().module, 0);
    EXPECT_EQ(state().entry.load(), 0u);

    EXPECT_FALSE(bind(host).isNull());
    EXPECT_EQ(host.loadCalls, 1);
    EXPECT_EQ(host.resolveCalls, 2);
    EXPECT_EQ(module.loads, 1);
}

TEST_F(BindingTest, OnceBoundItAsksTheKernelNothingMore) {
    BindingHost host(*main.thread);
    FarPtr first = bind(host);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(bind(host), first);
    EXPECT_EQ(host.loadCalls, 1);
    EXPECT_EQ(host.resolveCalls, 1);
}

TEST_F(BindingTest, AModuleThatIsNowhereGivesNullEveryTime) {
    boot();  // a kernel without the module
    BindingHost host(*main.thread);
    EXPECT_TRUE(bind(host).isNull());
    EXPECT_TRUE(bind(host).isNull());
    // A failure is not remembered: both attempts ask the kernel.
    EXPECT_EQ(host.loadCalls, 2);
}

TEST_F(BindingTest, ConcurrentFirstBindingsOfOneProcessLoadTheModuleOnce) {
    constexpr int kThreads = 8;
    std::vector<zephos::Thread*> threads;
    for (int i = 0; i < kThreads; ++i) threads.push_back(&main.process->createThread());
    std::atomic<int> loadCalls{0};
    std::vector<FarPtr> got(kThreads);
    std::vector<std::thread> runners;
    for (int i = 0; i < kThreads; ++i)
        runners.emplace_back([&, i] {
            // Each thread has its own host and its own slot in got, and only the total is shared,
            // which is atomic. The results are read after all the threads have been joined.
            BindingHost host(*threads[i]);
            CallContext call(host, *main.instance, threads[i]->stackPointer());
            got[i] = BindProblemSupport(call);
            loadCalls += host.loadCalls;
        });
    for (auto& r : runners) r.join();
    EXPECT_EQ(loadCalls, 1);
    EXPECT_EQ(module.loads, 1);
    for (FarPtr entry : got) EXPECT_EQ(entry, got[0]);
}

}  // namespace
}  // namespace qrx
