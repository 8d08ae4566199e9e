// The caller's boundary: runs one exported routine for a calling thread,
// with its arguments read from the caller's stack in segmented memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "frame/call_context.h"
#include "frame/call_glue.h"
#include "frame/faults.h"
#include "frame/host.h"
#include "frame/memory.h"

namespace qrx {

class InstanceCore;
struct ExportRow;

struct CallOutcome {
    enum class Status : std::uint8_t {
        Returned,
        Faulted,      // a protection fault: `fault` says where
        DivideError,  // the processor's divide fault
        NoSuchEntry,
        Terminated,   // the process was ended (HostTerminate); regs.ax holds its result code
    };
    Status status = Status::Returned;
    Registers regs;
    std::optional<ProtectionFault> fault;  // set when status is Faulted

    bool returned() const { return status == Status::Returned; }
    // What ended the call, for a report; empty when it returned.
    std::string faultText() const;
};

// Calls the routine of `row`. `args` is the lowest address of the caller's
// argument area (for a native caller its SS:SP). A fault raised by the
// routine ends the call and is reported here.
CallOutcome dispatch(Host& thread, InstanceCore& self, const ExportRow& row,
                     const CallerRegisters& registers, FarPtr args);

}  // namespace qrx
