/*
 * Switches SIGXFSZ from its default to ignored, at most once per Linux process, and records
 * success in a flag that decides what children must restore.
 */
#include "zephos/host_signals.h"

#include <atomic>
#include <mutex>

namespace qrx::zephos {

namespace {

std::once_flag taken;
std::atomic<bool> ignoredByKernel{false};

}  // namespace

void takeFileSizeSignal() {
    std::call_once(taken, [] {
        struct sigaction current {};
        if (::sigaction(SIGXFSZ, nullptr, &current) != 0) return;
        // With SA_SIGINFO set the handler is in sa_sigaction, so sa_handler is compared only
        // without it.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;  // the embedder's
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        if (::sigaction(SIGXFSZ, &ignore, nullptr) == 0) ignoredByKernel = true;
    });
}

sigset_t signalsToRestoreInChildren() {
    sigset_t set;
    sigemptyset(&set);
    // Still false if either sigaction call failed, which leaves the set empty.
    if (ignoredByKernel) sigaddset(&set, SIGXFSZ);
    return set;
}

}  // namespace qrx::zephos
