// Runs a release step when a scope ends, also when a protection fault
// unwinds through it, so that a faulting call leaves no kernel resource
// behind.
#pragma once

#include <utility>

namespace qrx {

template <class Release>
class ScopeExit {
public:
    explicit ScopeExit(Release release) : release_(std::move(release)) {}
    ~ScopeExit() { release_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Release release_;
};

}  // namespace qrx
