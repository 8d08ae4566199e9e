// An ending process frees its segments only once its last thread has left
// its code: the descriptor table runs a step when no Reading is held, and
// every thread in code holds one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "frame/far_access.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/segment_space.h"
#include "zephos/segment_table.h"
#include "zephos/thread.h"

namespace qrx::zephos::test {
namespace {

TEST(LastThreadOutTest, TheStepRunsOnceWhenTheLastReadingEnds) {
    {
        // Nobody reads: at once.
        SegmentTable table;
        int runs = 0;
        table.whenNoReading([&] { ++runs; });
        EXPECT_EQ(runs, 1);
        table.leaveReading(table.enterReading());
        EXPECT_EQ(runs, 1);  // once
    }
    // Two Readings (as two threads, or a nested boundary): only when both
    // have ended, in either order.
    for (const bool innerFirst : {true, false}) {
        SegmentTable table;
        int runs = 0;
        const unsigned outer = table.enterReading();
        const unsigned inner = table.enterReading();
        table.whenNoReading([&] { ++runs; });
        table.leaveReading(innerFirst ? inner : outer);
        EXPECT_EQ(runs, 0) << innerFirst;
        table.leaveReading(innerFirst ? outer : inner);
        EXPECT_EQ(runs, 1) << innerFirst;
        // Asked again, the first step stands and the second never runs.
        table.whenNoReading([&] { runs += 10; });
        EXPECT_EQ(runs, 1);
    }
}

// A space that counts no Readings, as an emulator's: the threads count
// themselves in the process's code instead.
class UncountedSegments final : private detail::OwnSegmentTable, public SegmentSpace {
public:
    UncountedSegments() : SegmentSpace(&table_.records()) {}
    Selector allocateRun(std::span<const std::uint32_t> sizes, SegmentKind kind) override {
        return table_.allocateRun(sizes, kind);
    }
    Selector map(std::shared_ptr<std::uint8_t[]> storage, std::uint32_t size, SegmentKind kind) override {
        return table_.map(std::move(storage), size, kind);
    }
    bool free(Selector selector) override { return table_.free(selector); }
    std::size_t segmentsInUse() const override { return table_.segmentsInUse(); }
    SegmentTable::Resize resize(Selector selector, std::uint32_t size) override {
        return table_.resize(selector, size);
    }
};

TEST(LastThreadOutTest, AThreadStillInCodeKeepsItsSegmentsUntilItLeaves) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round % 2 == 0 ? "the stand-in's space" : "a space that counts no Readings");
        Kernel kernel;
        ProcessSpec spec;
        if (round % 2 == 1) spec.segments = std::make_shared<UncountedSegments>();
        Process& p = kernel.createProcess(std::move(spec));
        Thread& other = p.createThread();
        const FarPtr own = p.newSegment(16);
        writeWord(p.segments(), own, 0x5A5A);
        std::atomic<bool> inCode{false}, ended{false};
        std::atomic<int> wordAfterEnd{-1};
        std::atomic<std::size_t> segmentsAfterEnd{0};
        // The other thread reads its segment, without a kernel call, while
        // the main thread ends the process; it ends at its next kernel call.
        auto otherRun = std::async(std::launch::async, [&] {
            return other.run([&] {
                // A nested boundary on the way counts the thread once.
                EXPECT_FALSE(other.run([] {}).has_value());
                inCode = true;
                while (!ended) readWord(p.segments(), own);
                wordAfterEnd = readWord(p.segments(), own);
                segmentsAfterEnd = p.segments().segmentsInUse();
                other.HostSleep(1);
                ADD_FAILURE() << "the kernel call after the end returned";
            });
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!inCode && otherRun.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            if (std::chrono::steady_clock::now() > deadline) {
                ended = true;
                FAIL() << "the other thread never entered its code";
            }
        ASSERT_TRUE(inCode) << "the other thread ended before the process did";
        Thread& main = p.mainThread();
        EXPECT_FALSE(main.run([&] { main.HostTerminate(1, 7); }).has_value());
        EXPECT_EQ(p.exitCode(), 7);
        EXPECT_GT(p.segments().segmentsInUse(), 0u) << "freed with a thread still in code";
        ended = true;
        const auto trap = otherRun.get();
        EXPECT_FALSE(trap.has_value()) << trap->describe();
        EXPECT_EQ(wordAfterEnd.load(), 0x5A5A);
        EXPECT_GT(segmentsAfterEnd.load(), 0u);
        EXPECT_EQ(p.segments().segmentsInUse(), 0u) << "the last thread out frees them";
    }
}

}  // namespace
}  // namespace qrx::zephos::test
