// Per-process state of problem reporting: the problem-support binding.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qrx {

class CallContext;

struct ProbeState {
    // ProblemSupportModule: 0 while the module is not loaded.
    std::uint16_t module = 0;
    // ProblemSupportEntry (raw far address): 0 while it is not resolved.
    // Once set it never changes, so a report reads it without the lock.
    std::atomic<std::uint32_t> entry{0};
    // Serialises the binding and changes to DefaultOriginator among the
    // threads of the process, so that the module is loaded once.
    std::mutex lock;
};

// The calling process's problem-reporting state.
ProbeState& probeState(CallContext& call);

}  // namespace qrx
