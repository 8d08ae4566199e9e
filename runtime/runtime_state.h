// Per-process state of the runtime routines.
#pragma once

#include <atomic>
#include <mutex>

namespace qrx {

class CallContext;

struct RuntimeState {
    // One rebuild of the argument vector at a time; readers take no lock.
    std::mutex argumentLock;
    // The latest NlBuildArgv found more argument text than ArgumentText
    // holds and cut it.
    std::atomic<bool> argumentTextCut{false};
};

// The calling process's runtime state.
RuntimeState& runtimeState(CallContext& call);

}  // namespace qrx
