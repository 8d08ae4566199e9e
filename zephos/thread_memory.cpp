// Memory services beyond one segment: resizing, huge blocks, sizes.
#include "zephos/thread.h"

#include "frame/host_codes.h"

namespace qrx::zephos {

// Not yet provided by the stand-in kernel: refused as an unknown function.
std::uint16_t Thread::HostResizeSegment(std::uint16_t, Selector) { return code::kInvalidFunction; }
std::uint16_t Thread::HostAllocHuge(std::uint16_t, std::uint16_t, FarPtr, std::uint16_t, std::uint16_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostQuerySegmentSize(Selector, FarPtr) { return code::kInvalidFunction; }

}  // namespace qrx::zephos
