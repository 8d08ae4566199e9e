/*
 * Raises the stack overflow fault for a LocalFrame too large for the remaining stack.
 */
#include "frame/call_context.h"

#include "frame/far_access.h"

namespace qrx {

void LocalFrame::overflow(std::uint32_t size) const {
    raiseFault(ProtectionFault::Kind::StackOverflow, FarPtr::make(call_.stackSelector_, saved_), size);
}

}  // namespace qrx
