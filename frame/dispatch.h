// The caller's boundary: runs one exported routine for a calling thread,
// with its arguments read from the caller's stack in segmented memory.
#pragma once

#include <cstdint>
#include <optional>

#include "frame/call_glue.h"
#include "frame/host.h"
#include "frame/memory.h"

namespace qrx {

class LibraryInstance;

struct CallOutcome {
    enum class Status : std::uint8_t { Returned, Faulted, NoSuchEntry };
    Status status = Status::Returned;
    Registers regs;
    std::optional<ProtectionFault> fault;  // set when status is Faulted

    bool returned() const { return status == Status::Returned; }
};

// Calls the routine exported under `ordinal`. `args` is the caller's SS:SP,
// the lowest address of its argument area. A protection fault raised by the
// routine ends the call and is reported here.
CallOutcome dispatch(Host& thread, LibraryInstance& self, std::uint16_t ordinal, FarPtr args);

}  // namespace qrx
