// A segment freed by one thread while another still reads it: the reader
// either completes on the old bytes or faults, and the host's heap is never
// touched after it was given back (the sanitizer builds check that part).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "frame/far_access.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos::test {
namespace {

constexpr std::uint32_t kSize = 4096;
constexpr int kRounds = 300;

void waitFor(const std::atomic<int>& flag, int value) {
    while (flag.load(std::memory_order_acquire) < value) std::this_thread::yield();
}

TEST(SegmentFreeRaceTest, AReaderHoldingAViewAcrossAFreeKeepsTheOldBytes) {
    Kernel kernel;
    Process& p = kernel.createProcess();
    Thread& reader = p.createThread();
    std::atomic<std::uint16_t> published{0};
    std::atomic<int> viewTaken{0}, freed{0}, faultChecked{0}, reused{0}, done{0};
    std::atomic<int> wrongBytes{0}, faultsAfterFree{0};

    std::thread readerThread([&] {
        for (int round = 1; round <= kRounds; ++round) {
            auto fault = reader.run([&] {
                while (published.load(std::memory_order_acquire) == 0) std::this_thread::yield();
                const FarPtr at = FarPtr::make(published.load(std::memory_order_acquire), 0);
                auto view = readSpan(p.segments(), at, kSize);
                viewTaken.store(round, std::memory_order_release);
                waitFor(freed, round);
                // The freed selector faults...
                auto again = reader.run([&] { readByte(p.segments(), at); });
                if (again && again->protectionFault() && again->protectionFault()->kind() == ProtectionFault::Kind::NotPresent) faultsAfterFree.fetch_add(1);
                faultChecked.store(round, std::memory_order_release);
                // ...and the view taken before still reads the old bytes,
                // though new segments have been made and written meanwhile.
                waitFor(reused, round);
                std::vector<std::uint8_t> copy(view.begin(), view.end());
                for (std::uint8_t b : copy)
                    if (b != static_cast<std::uint8_t>(round)) {
                        wrongBytes.fetch_add(1);
                        break;
                    }
            });
            EXPECT_FALSE(fault);
            done.store(round, std::memory_order_release);
        }
    });

    Thread& freer = p.mainThread();
    for (int round = 1; round <= kRounds; ++round) {
        const FarPtr segment = p.newSegment(kSize);
        ASSERT_FALSE(segment.isNull());
        std::memset(writeSpan(p.segments(), segment, kSize).data(), round, kSize);
        published.store(segment.selector(), std::memory_order_release);
        waitFor(viewTaken, round);
        published.store(0, std::memory_order_release);
        ASSERT_EQ(freer.HostFreeSegment(segment.selector()), 0);
        freed.store(round, std::memory_order_release);
        waitFor(faultChecked, round);
        // New segments of the same size, likely given the freed memory were
        // it handed back at once, filled with other bytes.
        std::vector<FarPtr> others;
        for (int k = 0; k < 4; ++k) {
            others.push_back(p.newSegment(kSize));
            std::memset(writeSpan(p.segments(), others.back(), kSize).data(), 0xEE, kSize);
        }
        reused.store(round, std::memory_order_release);
        waitFor(done, round);
        for (FarPtr o : others) p.segments().free(o.selector());
    }
    readerThread.join();
    EXPECT_EQ(wrongBytes.load(), 0);
    EXPECT_EQ(faultsAfterFree.load(), kRounds);
}

// Without readers a release is reclaimed at once, and with one the storage
// waits only for it: frees under a long stream of calls do not pile up.
TEST(SegmentFreeRaceTest, ReleasedStorageIsReclaimedOnceItsReadersEnd) {
    Kernel kernel;
    Process& p = kernel.createProcess();
    const std::size_t baseline = p.segments().segmentsInUse();
    for (int i = 0; i < 20000; ++i) {
        auto fault = p.mainThread().run([&] {
            const FarPtr s = p.newSegment(kMaxSegmentSize);
            ASSERT_FALSE(s.isNull());
            writeByte(p.segments(), s, 1);
            p.segments().free(s.selector());
        });
        ASSERT_FALSE(fault);
    }
    EXPECT_EQ(p.segments().segmentsInUse(), baseline);
}

}  // namespace
}  // namespace qrx::zephos::test
