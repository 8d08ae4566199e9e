// The segmented memory as the processor sees it: descriptors with a base,
// a limit and access rights, and the protection fault raised by any access
// they do not allow.
#pragma once

#include <cstdint>
#include <string>

#include "frame/far_ptr.h"

namespace qrx {

inline constexpr std::uint32_t kMaxSegmentSize = 0x10000;

// What the descriptor of one selector allows. A segment is either data
// (readable, optionally writable) or code (executable, optionally readable).
struct SegmentView {
    std::uint8_t* base = nullptr;
    std::uint32_t size = 0;  // limit + 1, 1 to 65536
    bool present = false;
    bool code = false;
    bool readable = false;
    bool writable = false;

    std::uint32_t limit() const { return size - 1; }
};

// The processor's view of one process's descriptor table. An emulator
// implements it over its own tables and guest memory; the stand-in kernel
// keeps a table of its own. It answers and never faults.
class Memory {
public:
    virtual ~Memory() = default;
    // The descriptor for a selector; present is false for a null selector,
    // one outside the table or one not in use.
    virtual SegmentView segment(Selector selector) const noexcept = 0;
};

// The general-protection (or stack) fault. It is raised by the checked
// accessors and caught only at a caller's boundary: the ordinal dispatcher
// or the kernel's process runner. The library never catches it.
class ProtectionFault {
public:
    enum class Kind : std::uint8_t {
        NotPresent,   // null selector, outside the table or not in use
        PastLimit,    // some byte of the access lies past the limit
        ReadOnly,     // write to a segment that is not writable
        NotReadable,  // read of execute-only code
        StackOverflow,
        Privilege,    // an I/O instruction without the I/O privilege
    };

    ProtectionFault(Kind kind, FarPtr address, std::uint32_t length)
        : kind_(kind), address_(address), length_(length) {}

    Kind kind() const { return kind_; }
    FarPtr address() const { return address_; }
    std::uint32_t length() const { return length_; }
    std::string describe() const;

private:
    Kind kind_;
    FarPtr address_;
    std::uint32_t length_;
};

}  // namespace qrx
