#include "zephos/range_locks.h"

#include <algorithm>

namespace qrx::zephos {

namespace {

// Ranges of length 0 cover nothing and so overlap nothing.
bool overlaps(std::uint64_t a, std::uint64_t aLength, std::uint64_t b, std::uint64_t bLength) {
    return aLength != 0 && bLength != 0 && a < b + bLength && b < a + aLength;
}

}  // namespace

bool RangeLocks::lock(const OpenFile* owner, std::uint64_t offset, std::uint64_t length) {
    std::lock_guard guard(mutex_);
    for (const Range& r : ranges_)
        if (overlaps(r.offset, r.length, offset, length)) return false;
    ranges_.push_back({owner, offset, length});
    count_.store(ranges_.size(), std::memory_order_release);
    return true;
}

bool RangeLocks::unlock(const OpenFile* owner, std::uint64_t offset, std::uint64_t length) {
    std::lock_guard guard(mutex_);
    auto it = std::find_if(ranges_.begin(), ranges_.end(), [&](const Range& r) {
        return r.owner == owner && r.offset == offset && r.length == length;
    });
    if (it == ranges_.end()) return false;
    ranges_.erase(it);
    count_.store(ranges_.size(), std::memory_order_release);
    return true;
}

std::vector<RangeLocks::Span> RangeLocks::releaseAll(const OpenFile* owner) {
    std::lock_guard guard(mutex_);
    std::vector<Span> released;
    std::erase_if(ranges_, [&](const Range& r) {
        if (r.owner != owner) return false;
        released.push_back({r.offset, r.length});
        return true;
    });
    count_.store(ranges_.size(), std::memory_order_release);
    return released;
}

bool RangeLocks::whileNoneHeld(const std::function<void()>& work) {
    std::lock_guard guard(mutex_);
    if (!ranges_.empty()) return false;
    work();
    return true;
}

bool RangeLocks::allowsLocked(const OpenFile* owner, std::uint64_t offset, std::uint64_t length) const {
    std::lock_guard guard(mutex_);
    for (const Range& r : ranges_)
        if (r.owner != owner && overlaps(r.offset, r.length, offset, length)) return false;
    return true;
}

}  // namespace qrx::zephos
