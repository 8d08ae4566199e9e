// Byte-range locks of one file, shared by every kernel handle open on it.
// They are mandatory among the kernel's handles: a transfer through one
// handle over bytes another handle holds locked is refused. Checking a file
// that nobody locks costs one atomic load and no system call.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qrx::zephos {

struct OpenFile;

class RangeLocks {
public:
    // Takes [offset, offset + length) for `owner`; false when it overlaps a
    // range any handle, the owner included, holds.
    bool lock(const OpenFile* owner, std::uint64_t offset, std::uint64_t length);
    // Gives back exactly a range the owner took; false when it holds none such.
    bool unlock(const OpenFile* owner, std::uint64_t offset, std::uint64_t length);
    struct Span {
        std::uint64_t offset;
        std::uint64_t length;
    };
    // Gives back every range of the owner, as its handle closes, and says
    // which they were.
    std::vector<Span> releaseAll(const OpenFile* owner);

    // Runs `work` unless some owner holds a range, and keeps every lock out
    // until it is done; false when it did not run.
    bool whileNoneHeld(const std::function<void()>& work);

    // True when [offset, offset + length) is free of other owners' locks.
    bool allows(const OpenFile* owner, std::uint64_t offset, std::uint64_t length) const {
        if (count_.load(std::memory_order_acquire) == 0) return true;
        return allowsLocked(owner, offset, length);
    }
    std::size_t count() const { return count_.load(std::memory_order_acquire); }

private:
    struct Range {
        const OpenFile* owner;
        std::uint64_t offset;
        std::uint64_t length;
    };
    bool allowsLocked(const OpenFile* owner, std::uint64_t offset, std::uint64_t length) const;

    mutable std::mutex mutex_;
    std::vector<Range> ranges_;
    std::atomic<std::size_t> count_{0};
};

}  // namespace qrx::zephos
