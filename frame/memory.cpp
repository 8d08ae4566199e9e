/*
 * Chooses which protection fault a refused access raises, words it for reports, and reads
 * zero-terminated strings out of a segment. raiseAccessFault and readString both fetch the
 * descriptor through Memory::segment, test it and end in raiseFault on failure. The thrown
 * ProtectionFault carries kind, address and length to whoever catches it.
 */
#include "frame/memory.h"

#include <cstdio>

#include "frame/far_access.h"

namespace qrx {

void raiseFault(ProtectionFault::Kind kind, FarPtr address, std::uint32_t length) {
    throw ProtectionFault(kind, address, length);
}

namespace detail {

void raiseAccessFault(const Memory& memory, FarPtr at, std::uint32_t length, Access need) {
    const SegmentView seg = memory.segment(at.selector());
    if (!seg.present) raiseFault(ProtectionFault::Kind::NotPresent, at, length);
    // Summed in 64 bits so that a huge length cannot wrap to a small end. Offset 0xFFFF with
    // length 2 ends at 65537, past even the largest segment.
    if (std::uint64_t{at.offset()} + length > seg.size) raiseFault(ProtectionFault::Kind::PastLimit, at, length);
    if (need == Access::Write && !seg.writable) raiseFault(ProtectionFault::Kind::ReadOnly, at, length);
    if (need == Access::Read && !seg.readable) raiseFault(ProtectionFault::Kind::NotReadable, at, length);
    // Allowed by now: the segment changed under the access (another thread
    // freed or resized it), which met it as it was.
    raiseFault(ProtectionFault::Kind::NotPresent, at, length);
}

}  // namespace detail

std::string ProtectionFault::describe() const {
    // Indexed by the value of Kind, so the order must follow the enumerators.
    static constexpr const char* kKinds[] = {"segment not present", "offset past limit",
                                             "write to read-only segment",
                                             "read of execute-only segment", "stack overflow",
                                             "I/O without privilege"};
    char text[120];
    std::snprintf(text, sizeof text, "protection fault at %04X:%04X (%u bytes): %s",
                  address_.selector(), address_.offset(), static_cast<unsigned>(length_),
                  kKinds[static_cast<int>(kind_)]);
    return text;
}

// The view points into the segment itself and leaves out the zero byte; copy it before those bytes
// may be overwritten or freed.
std::string_view readString(const Memory& m, FarPtr at) {
    SegmentView seg = m.segment(at.selector());
    if (!seg.present) raiseFault(ProtectionFault::Kind::NotPresent, at, 1);
    if (!seg.readable) raiseFault(ProtectionFault::Kind::NotReadable, at, 1);
    // Must precede the subtraction for room, which would otherwise wrap.
    if (at.offset() >= seg.size) raiseFault(ProtectionFault::Kind::PastLimit, at, 1);
    const auto* start = reinterpret_cast<const char*>(seg.base + at.offset());
    std::size_t room = seg.size - at.offset();
    const void* nul = std::memchr(start, 0, room);
    // Reports the shortest length that passes the limit: size 10 and offset 4 leave 6 bytes, so 7.
    if (nul == nullptr) raiseFault(ProtectionFault::Kind::PastLimit, at, static_cast<std::uint32_t>(room + 1));
    return {start, static_cast<std::size_t>(static_cast<const char*>(nul) - start)};
}

}  // namespace qrx
