// The two walks of the problem-report and formatting routines: values in a
// caller's argument area, and a caller's zero-terminated text, each read a
// piece at a time through the checked access. Neither wraps to the start
// of its segment: a read past the segment's end faults.
#pragma once

#include <cstdint>

#include "frame/far_access.h"

namespace qrx {

// The values of an argument area, one after another with no gaps.
class ArgumentCursor {
public:
    ArgumentCursor(const Memory& memory, FarPtr at) : memory_(memory), selector_(at.selector()), position_(at.offset()) {}

    FarPtr address() { return FarPtr::fromRaw(take(4)); }
    std::uint16_t word() { return static_cast<std::uint16_t>(take(2)); }

private:
    std::uint32_t take(std::uint16_t size) {
        if (position_ + size > kMaxSegmentSize)
            raiseFault(ProtectionFault::Kind::PastLimit, FarPtr::make(selector_, 0xFFFF), size);
        FarPtr at = FarPtr::make(selector_, static_cast<std::uint16_t>(position_));
        position_ += size;
        return size == 4 ? readLong(memory_, at) : readWord(memory_, at);
    }

    const Memory& memory_;
    Selector selector_;
    std::uint32_t position_;
};

// A text read a byte at a time, so that a byte the walk itself changed is
// read as it now is.
class PatternCursor {
public:
    PatternCursor(const Memory& memory, FarPtr at) : memory_(memory), selector_(at.selector()), position_(at.offset()) {}

    std::uint8_t peek() const {
        if (position_ >= kMaxSegmentSize)
            raiseFault(ProtectionFault::Kind::PastLimit, FarPtr::make(selector_, 0xFFFF), 1);
        return readByte(memory_, FarPtr::make(selector_, static_cast<std::uint16_t>(position_)));
    }
    void step() { ++position_; }

private:
    const Memory& memory_;
    Selector selector_;
    std::uint32_t position_;
};

}  // namespace qrx
