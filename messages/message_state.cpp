// The messages state of the calling instance, through its typed slot.
#include "messages/message_state.h"

#include "frame/call_context.h"
#include "frame/instance_core.h"

namespace qrx {

MessageState& messageState(CallContext& call) { return heldState(call.self.slots().messages, "messages"); }

}  // namespace qrx
