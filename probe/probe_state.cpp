// The probe state of the calling instance, through its typed slot.
#include "probe/probe_state.h"

#include "frame/call_context.h"
#include "frame/instance_core.h"

namespace qrx {

ProbeState& probeState(CallContext& call) { return heldState(call.self.slots().probe, "probe"); }

}  // namespace qrx
