// A lock for the short critical sections that every call on the message
// path passes: taken and given back inline with one atomic operation each
// while nobody waits; a thread that finds it taken sleeps on the word (a
// futex) until the holder wakes it. BasicLockable, so std::lock_guard
// takes it.
#pragma once

#include <atomic>

namespace qrx {

class SmallLock {
public:
    SmallLock() = default;
    SmallLock(const SmallLock&) = delete;
    SmallLock& operator=(const SmallLock&) = delete;

    void lock() noexcept {
        int free = kFree;
        if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            lockContended();
    }
    void unlock() noexcept {
        if (state_.exchange(kFree, std::memory_order_release) == kContended) wakeOne();
    }

private:
    static constexpr int kFree = 0, kTaken = 1, kContended = 2;

    // Out of line and cold, so that the uncontended paths stay short.
    [[gnu::noinline, gnu::cold]] void wakeOne() noexcept { state_.notify_one(); }
    [[gnu::noinline, gnu::cold]] void lockContended() noexcept {
        // Whoever takes the lock from here on marks it contended, so that
        // its unlock wakes the next sleeper.
        while (state_.exchange(kContended, std::memory_order_acquire) != kFree)
            state_.wait(kContended, std::memory_order_relaxed);
    }

    std::atomic<int> state_{kFree};
};

}  // namespace qrx
