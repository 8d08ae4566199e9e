// File services beyond open, read and seek: locks, attributes, names, directories.
#include "zephos/thread.h"

#include "frame/host_codes.h"

namespace qrx::zephos {

// Not yet provided by the stand-in kernel: refused as an unknown function.
std::uint16_t Thread::HostLockRange(std::uint16_t, FarPtr, FarPtr) { return code::kInvalidFunction; }
std::uint16_t Thread::HostQueryAttributes(FarPtr, FarPtr, std::uint32_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostSetAttributes(FarPtr, std::uint16_t, std::uint32_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostRename(FarPtr, FarPtr, std::uint32_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostDelete(FarPtr, std::uint32_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostMakeDir(FarPtr, std::uint32_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostRemoveDir(FarPtr, std::uint32_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostChangeDir(FarPtr, std::uint32_t) { return code::kInvalidFunction; }
std::uint16_t Thread::HostSetExtendedAttributes(std::uint16_t, std::uint16_t, FarPtr, std::uint16_t) { return code::kInvalidFunction; }

}  // namespace qrx::zephos
