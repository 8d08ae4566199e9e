// Country services: upper-case mapping and lead-byte ranges of the process's code page.
#include "zephos/thread.h"

#include "frame/host_codes.h"

namespace qrx::zephos {

// Not yet provided by the stand-in kernel: refused as an unknown function.
std::uint16_t Thread::HostUppercase(std::uint16_t, FarPtr, FarPtr) { return code::kInvalidFunction; }
std::uint16_t Thread::HostQueryDbcsRanges(std::uint16_t, FarPtr, FarPtr) { return code::kInvalidFunction; }

}  // namespace qrx::zephos
