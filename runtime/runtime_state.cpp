// The runtime state of the calling instance, through its typed slot.
#include "runtime/runtime_state.h"

#include "frame/call_context.h"
#include "frame/instance_core.h"

namespace qrx {

RuntimeState& runtimeState(CallContext& call) { return heldState(call.self.slots().runtime, "runtime"); }

}  // namespace qrx
