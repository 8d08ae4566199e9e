// The load-time entry, the failure conventions and the frame's reader of
// the last recorded host error.
#pragma once

#include <cstdint>

#include "frame/call_context.h"

namespace qrx {

class InstanceCore;

// NlInitialize (ordinal 1): stores the module handle and lets the load go on.
std::uint16_t NlInitialize(CallContext& call, std::uint16_t moduleHandle);

// Stores a host code as the process's last error and returns -1.
std::uint16_t RecordHostError(CallContext& call, std::uint16_t hostCode);

// NlFailureReturn (ordinals 159, 160): -1 in all 32 bits, recording nothing.
std::uint32_t NlFailureReturn(CallContext& call);

// The code stored by the latest RecordHostError of the instance's process.
std::uint16_t NlLastHostError(const InstanceCore& instance);

}  // namespace qrx
