// Process services and devices: ids, children, termination, tone and ports.
#include "zephos/thread.h"

#include "frame/host_codes.h"

namespace qrx::zephos {

// Not yet provided by the stand-in kernel: refused as an unknown function.
std::uint16_t Thread::HostGetProcessId(FarPtr) { return code::kInvalidFunction; }
std::uint16_t Thread::HostWaitChild(std::uint16_t, std::uint16_t, FarPtr, FarPtr, std::uint16_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostTerminate(std::uint16_t, std::uint16_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostTone(std::uint16_t, std::uint16_t) { return code::kInvalidFunction; }
std::uint8_t Thread::PortInByte(std::uint16_t) { return 0xFF; }
void Thread::PortOutByte(std::uint16_t, std::uint8_t) {}

}  // namespace qrx::zephos
