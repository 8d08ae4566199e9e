#include "frame/call_context.h"

#include "frame/far_access.h"

namespace qrx {

LocalFrame::LocalFrame(CallContext& call, std::uint16_t size)
    : call_(call), saved_(call.stackPointer_) {
    // Keep the stack word-aligned, as pushes and frame set-ups do.
    std::uint32_t rounded = (std::uint32_t{size} + 1u) & ~1u;
    if (rounded > saved_)
        raiseFault(ProtectionFault::Kind::StackOverflow,
                   FarPtr::make(call.stackSelector_, saved_), rounded);
    call_.stackPointer_ = static_cast<std::uint16_t>(saved_ - rounded);
    base_ = FarPtr::make(call.stackSelector_, call_.stackPointer_);
}

}  // namespace qrx
