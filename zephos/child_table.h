// A process's children as its wait service sees them: each started child,
// running or ended, until a wait collects it. A child is either a native
// program registered with the kernel, run on a thread of its own as a
// simulated process, or a Linux executable, waited for by a reaper thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qrx::zephos {

// How a child ended: the termination code (0 normal, 1 hard error, 2 trap,
// 3 killed) and the child's own result code.
struct ChildEnd {
    std::uint16_t termination = 0;
    std::uint16_t result = 0;
};

inline constexpr std::uint16_t kEndedNormally = 0;
inline constexpr std::uint16_t kEndedByTrap = 2;
inline constexpr std::uint16_t kEndedKilled = 3;

class Children {
public:
    Children() = default;
    ~Children();  // waits for the threads that run or reap children
    Children(const Children&) = delete;
    Children& operator=(const Children&) = delete;

    // A child is started: its id, and the thread that runs or reaps it,
    // which calls ended() when the child is done.
    void add(std::uint16_t id);
    void adopt(std::thread runner);
    void ended(std::uint16_t id, ChildEnd end);

    // Collects a child that has ended: `id` 0 for any. Blocks until one
    // ends unless noWait. 0; 128 when there is no such child; 129 when
    // noWait and none has ended; or `abandoned` when stop() says so.
    std::uint16_t wait(std::uint16_t id, bool noWait, const std::function<bool()>& stop,
                       std::uint16_t abandoned, std::uint16_t& endedId, ChildEnd& end);
    // Wakes waiters, so that they look at their stop condition again.
    void wake();

private:
    struct Child {
        std::uint16_t id;
        bool done = false;
        ChildEnd end;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Child> children_;
    std::vector<std::thread> threads_;
};

}  // namespace qrx::zephos
