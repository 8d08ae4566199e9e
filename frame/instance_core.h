// The part of the library's per-process instance that the frame itself
// needs: the data segment, the code segment, the last recorded host error
// and the call trace. library/instance.h adds each subsystem's state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "frame/far_ptr.h"

namespace qrx {

struct ExportRow;
struct CallOutcome;
struct CallerRegisters;

// Receives every dispatched call when tracing is switched on.
using CallTrace = std::function<void(const ExportRow&, FarPtr args, const CallOutcome&)>;

class InstanceCore {
public:
    InstanceCore(Selector dataSegment, Selector codeSegment)
        : dataSegment_(dataSegment), codeSegment_(codeSegment) {}
    InstanceCore(const InstanceCore&) = delete;
    InstanceCore& operator=(const InstanceCore&) = delete;

    Selector dataSegment() const { return dataSegment_; }
    Selector codeSegment() const { return codeSegment_; }
    FarPtr data(std::uint16_t offset) const { return FarPtr::make(dataSegment_, offset); }

    // The host code of the latest failure recorded in this process.
    std::atomic<std::uint16_t> lastHostError{0};
    CallTrace trace;

protected:
    ~InstanceCore() = default;

private:
    Selector dataSegment_;
    Selector codeSegment_;
};

}  // namespace qrx
