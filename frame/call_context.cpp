#include "frame/call_context.h"

#include "frame/far_access.h"
#include "frame/processor_context.h"

namespace qrx {

Selector CallContext::dataSegment() const {
    if (registers.partial && registers.processor != nullptr) return registers.processor->callerDataSegment(registers);
    return registers.ds;
}

void LocalFrame::overflow(std::uint32_t size) const {
    raiseFault(ProtectionFault::Kind::StackOverflow, FarPtr::make(call_.stackSelector_, saved_), size);
}

}  // namespace qrx
