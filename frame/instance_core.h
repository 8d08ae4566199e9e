// The part of the library's per-process instance that the frame itself
// needs: the data segment, the code segment, the last recorded host error
// and the call trace, and a typed slot for each subsystem's state, which
// library/instance.h fills.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "frame/far_ptr.h"

namespace qrx {

struct ExportRow;
struct CallOutcome;
struct CallerRegisters;
struct MessageState;
struct RuntimeState;
struct ProbeState;

// One subsystem's hold in an instance: its state, and where its region of
// the data segment starts (the subsystem lays its items out from there).
template <class State>
struct SubsystemSlot {
    State* state = nullptr;
    std::uint16_t dataBase = 0;
};

// Each subsystem's slot. A module that carries no such subsystem leaves its
// slot empty, and reaching it then is refused rather than read from
// whatever the instance holds.
struct SubsystemSlots {
    SubsystemSlot<MessageState> messages;
    SubsystemSlot<RuntimeState> runtime;
    SubsystemSlot<ProbeState> probe;
};

// The state a slot holds, refused with std::logic_error when the instance
// carries no such subsystem.
template <class State>
State& heldState(const SubsystemSlot<State>& slot, const char* subsystem) {
    if (slot.state == nullptr) throw std::logic_error(std::string("the instance holds no ") + subsystem + " subsystem");
    return *slot.state;
}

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

    const SubsystemSlots& slots() const { return slots_; }

protected:
    ~InstanceCore() = default;
    void setSlots(const SubsystemSlots& slots) { slots_ = slots; }

private:
    Selector dataSegment_;
    Selector codeSegment_;
    SubsystemSlots slots_;
};

// The far address of the item at `offset` in a subsystem's region of the
// instance's data segment, refused as heldState refuses.
template <class State>
FarPtr regionItem(const InstanceCore& self, const SubsystemSlot<State>& slot, const char* subsystem,
                  std::uint16_t offset) {
    heldState(slot, subsystem);
    return self.data(static_cast<std::uint16_t>(slot.dataBase + offset));
}

}  // namespace qrx
