// One call into the library: who is calling (the thread's kernel view and
// its process's memory), which per-process instance serves it, and the
// caller's stack, below whose argument area the routine builds its frame.
#pragma once

#include <cstdint>

#include "frame/far_ptr.h"
#include "frame/host.h"
#include "frame/memory.h"

namespace qrx {

class LibraryInstance;

class CallContext {
public:
    // `stackPointer` is the caller's SS:SP, which points at its argument area.
    CallContext(Host& host, LibraryInstance& self, FarPtr stackPointer)
        : host(host), memory(host.memory()), self(self),
          stackSelector_(stackPointer.selector()), stackPointer_(stackPointer.offset()) {}

    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    Host& host;
    const Memory& memory;
    LibraryInstance& self;

private:
    friend class LocalFrame;
    Selector stackSelector_;
    std::uint16_t stackPointer_;
};

// Bytes of the routine's own frame on the caller's stack, for the locals
// that the routine hands to the kernel by address. Frames nest and are
// released in reverse order, as a routine's prologue and epilogue would.
class LocalFrame {
public:
    LocalFrame(CallContext& call, std::uint16_t size);
    ~LocalFrame() { call_.stackPointer_ = saved_; }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

    FarPtr at(std::uint16_t offset = 0) const { return base_ + offset; }

private:
    CallContext& call_;
    std::uint16_t saved_;
    FarPtr base_;
};

}  // namespace qrx
