/*
 * Checks that SmallLock admits one holder at a time under contention and keeps a second thread
 * waiting until it is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/small_lock.h"

namespace qrx {
namespace {

TEST(SmallLockTest, ExcludesEveryOtherHolder) {
    SmallLock lock;
    long counter = 0;  // unsynchronised but for the lock
    int inside = 0, mostInside = 0;
    constexpr int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                std::lock_guard guard(lock);
                // The plain ints are sound only while the lock excludes others; a second holder
                // would raise the peak to 2.
                mostInside = std::max(mostInside, ++inside);
                ++counter;
                --inside;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds);
    EXPECT_EQ(mostInside, 1);
}

TEST(SmallLockTest, AWaiterSleepsUntilTheHolderLetsGo) {
    SmallLock lock;
    lock.lock();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        std::lock_guard guard(lock);
        acquired = true;
    });
    // Gives the waiter time to try the lock. A late start cannot fail the check, only weaken it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(acquired.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

}  // namespace
}  // namespace qrx
