// The probe state of the calling instance, through its typed slot.
#include "probe/probe_state.h"

#include <stdexcept>

#include "frame/call_context.h"
#include "frame/instance_core.h"

namespace qrx {

ProbeState& probeState(CallContext& call) {
    ProbeState* state = call.self.slots().probe.state;
    if (state == nullptr) throw std::logic_error("the calling instance holds no probe state");
    return *state;
}

}  // namespace qrx
