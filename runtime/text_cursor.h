// Reading a caller's zero-terminated text byte by byte without a checked
// access per byte: the readable rest of the text's segment is checked once,
// and a read past it faults as the processor's string scan would at the
// segment's limit.
#pragma once

#include <cstdint>
#include <span>

#include "frame/far_access.h"

namespace qrx {

class TextCursor {
public:
    TextCursor(const Memory& memory, FarPtr start)
        : memory_(memory), start_(start), bytes_(readableBytes(memory, start)) {
        if (bytes_ != 0) view_ = readSpan(memory, start, bytes_).data();
    }

    // The byte `index` places after the start; faults past the segment.
    std::uint8_t at(std::uint32_t index) const {
        if (index >= bytes_) faultAt(index);
        return view_[index];
    }

    // The far address `index` bytes after the start.
    FarPtr address(std::uint32_t index) const { return start_ + static_cast<std::uint16_t>(index); }
    FarPtr start() const { return start_; }

private:
    // Asks the checked access for every byte up to `index`, so the fault
    // names the reason (not present, not readable, past the limit).
    [[noreturn]] void faultAt(std::uint32_t index) const {
        readSpan(memory_, start_, index + 1);
        raiseFault(ProtectionFault::Kind::PastLimit, start_, index + 1);
    }

    const Memory& memory_;
    FarPtr start_;
    std::uint32_t bytes_;
    const std::uint8_t* view_ = nullptr;
};

}  // namespace qrx
