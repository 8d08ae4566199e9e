/*
 * Keeps the started children in a list under one mutex, with waiters asleep on one condition
 * variable. An entry is added, marked done from the child's thread, and removed by the wait that
 * collects it. The add must come first, since ended ignores an id it cannot find.
 */
#include "zephos/child_table.h"

#include <algorithm>

#include "frame/host_codes.h"

namespace qrx::zephos {

Children::~Children() {
    // Joined outside the lock, because a thread still running needs it in ended.
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

void Children::add(std::uint16_t id) {
    std::lock_guard guard(mutex_);
    children_.push_back({id});
}

void Children::adopt(std::thread runner) {
    std::lock_guard guard(mutex_);
    threads_.push_back(std::move(runner));
}

void Children::ended(std::uint16_t id, ChildEnd end) {
    {
        std::lock_guard guard(mutex_);
        for (Child& c : children_)
            if (c.id == id) {
                c.done = true;
                c.end = end;
            }
    }
    changed_.notify_all();
}

// A waiter holds the mutex from testing stop until it sleeps, so taking it here first keeps the
// notification from falling between the two.
void Children::wake() {
    { std::lock_guard guard(mutex_); }
    changed_.notify_all();
}

std::uint16_t Children::wait(std::uint16_t id, bool noWait, const std::function<bool()>& stop,
                             std::uint16_t abandoned, std::uint16_t& endedId, ChildEnd& end) {
    std::unique_lock guard(mutex_);
    for (;;) {
        if (stop && stop()) return abandoned;
        bool any = false;
        for (auto it = children_.begin(); it != children_.end(); ++it) {
            if (id != 0 && it->id != id) continue;
            any = true;
            if (!it->done) continue;
            endedId = it->id;
            end = it->end;
            children_.erase(it);
            return code::kOk;
        }
        if (!any) return code::kNoChildren;
        if (noWait) return code::kChildNotComplete;
        changed_.wait(guard);
    }
}

}  // namespace qrx::zephos
