// The library's instance for one process: its data segment and the state
// that only the library's own code reaches.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "frame/far_ptr.h"
#include "frame/instance_data.h"
#include "messages/message_state.h"

namespace qrx {

struct ExportRow;
struct CallOutcome;

// Receives every dispatched call when tracing is switched on.
using CallTrace = std::function<void(const ExportRow&, FarPtr args, const CallOutcome&)>;

class LibraryInstance {
public:
    LibraryInstance(Selector dataSegment, Selector codeSegment)
        : dataSegment_(dataSegment), codeSegment_(codeSegment) {}

    Selector dataSegment() const { return dataSegment_; }
    Selector codeSegment() const { return codeSegment_; }
    FarPtr data(std::uint16_t offset) const { return FarPtr::make(dataSegment_, offset); }

    // The host code of the latest failure recorded in this process.
    std::atomic<std::uint16_t> lastHostError{0};
    MessageState messages;
    CallTrace trace;

private:
    Selector dataSegment_;
    Selector codeSegment_;
};

}  // namespace qrx
