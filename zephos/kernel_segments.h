// The segments of a process that the kernel made for itself or for a
// module: the environment, the threads' stacks and data segments, each
// module's instance data and code. A caller's free or resize refuses them,
// whoever asks, so that the next allocation can never hand a caller the
// kernel's or a module's own memory. One bit per descriptor table index,
// read without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "frame/far_ptr.h"

namespace qrx::zephos {

class KernelSegments {
public:
    static constexpr std::uint32_t kIndices = 8192;  // the descriptor table's size

    void mark(Selector selector) {
        if (selector != 0) bits_[word(selector)].fetch_or(bit(selector), std::memory_order_release);
    }
    // The kernel frees one of them itself (a module that refused to load).
    void unmark(Selector selector) {
        if (selector != 0) bits_[word(selector)].fetch_and(~bit(selector), std::memory_order_release);
    }
    bool contains(Selector selector) const {
        return (bits_[word(selector)].load(std::memory_order_acquire) & bit(selector)) != 0;
    }

private:
    static std::size_t word(Selector selector) { return (selector >> 3) / 64u; }
    static std::uint64_t bit(Selector selector) { return std::uint64_t{1} << ((selector >> 3) % 64u); }
    std::array<std::atomic<std::uint64_t>, kIndices / 64> bits_{};
};

}  // namespace qrx::zephos
