// Segment descriptors as the x86 processor reads them from a descriptor
// table: 8 bytes of base, limit and access rights. The emulator's segment
// table writes them into the guest's local descriptor table for the
// processor and keeps the same values as its own record, from which the
// kernel, the library and the machine take their view of a selector.
#pragma once

#include <cstdint>

#include "zephos/segment_table.h"

namespace qrx::emu {

namespace access {
inline constexpr std::uint8_t kPresent = 0x80;
inline constexpr std::uint8_t kRing3 = 0x60;
inline constexpr std::uint8_t kCodeOrData = 0x10;  // S: not a system descriptor
inline constexpr std::uint8_t kCode = 0x08;
inline constexpr std::uint8_t kReadWrite = 0x02;  // code: readable; data: writable
inline constexpr std::uint8_t kAccessed = 0x01;   // preset, so the processor need not write it
inline constexpr std::uint8_t kLdt = 0x02;        // system type of a local descriptor table
inline constexpr std::uint8_t kAvailableTss = 0x01;  // system type of a 16-bit task segment
inline constexpr std::uint8_t kBusyTss = 0x03;       // the same, in use
}  // namespace access

struct Descriptor {
    std::uint32_t base = 0;
    std::uint32_t limit = 0;  // byte granular
    std::uint8_t access = 0;

    bool present() const { return access & access::kPresent; }
    bool codeOrData() const { return access & access::kCodeOrData; }
    bool code() const { return access & access::kCode; }
    bool readWrite() const { return access & access::kReadWrite; }
};

// The access byte of a ring-3 segment of a kind.
constexpr std::uint8_t accessFor(zephos::SegmentKind kind) {
    using zephos::SegmentKind;
    std::uint8_t a = access::kPresent | access::kRing3 | access::kCodeOrData | access::kAccessed;
    switch (kind) {
        case SegmentKind::Data: return a | access::kReadWrite;
        case SegmentKind::ReadOnlyData: return a;
        case SegmentKind::ExecuteOnlyCode: return a | access::kCode;
        case SegmentKind::ReadableCode: return a | access::kCode | access::kReadWrite;
    }
    return 0;
}

// A 16-bit (D clear), byte-granular descriptor.
constexpr std::uint64_t encodeDescriptor(const Descriptor& d) {
    std::uint64_t v = d.limit & 0xFFFF;
    v |= std::uint64_t{d.base & 0xFFFFFF} << 16;
    v |= std::uint64_t{d.access} << 40;
    v |= std::uint64_t{(d.limit >> 16) & 0x0F} << 48;
    v |= std::uint64_t{d.base >> 24} << 56;
    return v;
}

constexpr Descriptor decodeDescriptor(std::uint64_t v) {
    Descriptor d;
    d.limit = static_cast<std::uint32_t>((v & 0xFFFF) | (((v >> 48) & 0x0F) << 16));
    if ((v >> 55) & 1) d.limit = (d.limit << 12) | 0xFFF;  // page granular
    d.base = static_cast<std::uint32_t>(((v >> 16) & 0xFFFFFF) | ((v >> 56) << 24));
    d.access = static_cast<std::uint8_t>(v >> 40);
    return d;
}

}  // namespace qrx::emu
