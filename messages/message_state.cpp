// The messages state of the calling instance, through its typed slot.
#include "messages/message_state.h"

#include <stdexcept>

#include "frame/call_context.h"
#include "frame/instance_core.h"

namespace qrx {

MessageState& messageState(CallContext& call) {
    MessageState* state = call.self.slots().messages.state;
    if (state == nullptr) throw std::logic_error("the calling instance holds no messages state");
    return *state;
}

}  // namespace qrx
