// Per-process state of the runtime routines.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace qrx {

class CallContext;

struct RuntimeState {
    // DbcsRanges: the lead-byte ranges of the process's code page, up to
    // five (first, last) pairs ending at a pair of zero bytes, fetched from
    // the kernel by the first NlIsLeadByte. DbcsRangesFetched is set only
    // after all ten bytes are stored, so a thread that sees it set reads a
    // complete list; threads that fetch at once store the same bytes.
    std::array<std::atomic<std::uint8_t>, 10> dbcsRanges{};
    std::atomic<bool> dbcsRangesFetched{false};

    // One rebuild of the argument vector at a time; readers take no lock.
    std::mutex argumentLock;
    // The latest NlBuildArgv found more argument text than ArgumentText
    // holds and cut it.
    std::atomic<bool> argumentTextCut{false};
};

// The calling process's runtime state.
RuntimeState& runtimeState(CallContext& call);

}  // namespace qrx
