/*
 * Stores the module handle at load and keeps the last host error in an atomic that RecordHostError
 * overwrites and NlLastHostError reads without clearing.
 */
#include "frame/frame.h"

#include "frame/far_access.h"
#include "frame/instance_core.h"
#include "frame/instance_data.h"

namespace qrx {

// NlInitialize (ordinal 1)
std::uint16_t NlInitialize(CallContext& call, std::uint16_t moduleHandle) {
    writeWord(call.memory, call.self.data(instance_data::kModuleHandle), moduleHandle);
    return 1;
}

std::uint16_t RecordHostError(CallContext& call, std::uint16_t hostCode) {
    // Relaxed order keeps the store atomic but orders no other memory with it.
    call.self.lastHostError.store(hostCode, std::memory_order_relaxed);
    return 0xFFFF;
}

// NlFailureReturn (ordinals 159 and 160)
std::uint32_t NlFailureReturn(CallContext&) { return 0xFFFFFFFFu; }

std::uint16_t NlLastHostError(const InstanceCore& instance) {
    return instance.lastHostError.load(std::memory_order_relaxed);
}

}  // namespace qrx
