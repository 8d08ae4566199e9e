// The address and text utilities: readable extent, string check, and the
// "%" text formatter.
#include "frame/far_access.h"
#include "probe/probe.h"

namespace qrx {

// NlReadableBytes (ordinal 173)
std::uint32_t NlReadableBytes(CallContext& call, FarPtr at) {
    // The processor's read-access and limit tests: no fault, no host call,
    // NlLastHostError untouched.
    return readableBytes(call.memory, at);
}

}  // namespace qrx
