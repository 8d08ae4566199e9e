// The runtime state of the calling instance, through its typed slot.
#include "runtime/runtime_state.h"

#include <stdexcept>

#include "frame/call_context.h"
#include "frame/instance_core.h"

namespace qrx {

RuntimeState& runtimeState(CallContext& call) {
    RuntimeState* state = call.self.slots().runtime.state;
    if (state == nullptr) throw std::logic_error("the calling instance holds no runtime state");
    return *state;
}

}  // namespace qrx
