// Byte access to the I/O ports, through the processor's port instructions;
// without the I/O privilege they raise the protection fault.
#include "frame/host.h"
#include "runtime/process_services.h"

namespace qrx {

// NlPortIn (ordinal 24)
std::uint16_t NlPortIn(CallContext& call, std::uint16_t port) { return call.host.PortInByte(port); }

// NlPortOut (ordinal 53)
std::uint16_t NlPortOut(CallContext& call, std::uint16_t port, std::uint16_t value) {
    call.host.PortOutByte(port, static_cast<std::uint8_t>(value));
    return value;  // as passed, high byte included
}

}  // namespace qrx
