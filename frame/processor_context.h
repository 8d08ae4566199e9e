// The processor a caller runs on, for the few routines that work on its
// real registers (NlSaveSegments, NlSaveContext, NlJumpToContext). An
// emulator passes itself in CallerRegisters::processor; a native caller
// has no processor, and those routines fault with NoProcessorFault.
#pragma once

#include <string>

#include "frame/call_context.h"

namespace qrx {

class ProcessorContext {
public:
    // The caller's registers in full: those `registers` holds, and, when
    // they are partial, the rest as the processor holds them during the
    // call (which are the caller's until the call ends).
    virtual CallerRegisters completeRegisters(const CallerRegisters& registers) = 0;
    // The caller's DS alone, for a near pointer: what completeRegisters
    // would give as DS, without reading the rest.
    virtual Selector callerDataSegment(const CallerRegisters& registers) = 0;
    // When the current call ends, the processor resumes with these
    // registers instead of returning to the caller: CS:IP, SS:SP, BP, SI,
    // DI, DS, ES, AX and DX are loaded as given. A selector the processor
    // refuses ends the caller with a protection trap.
    virtual void resumeAt(const CallerRegisters& registers) = 0;

protected:
    ~ProcessorContext() = default;
};

// Every register of the caller, for a routine that saves, restores or
// passes them on: a partial set is completed by its processor.
inline CallerRegisters fullRegisters(const CallerRegisters& registers) {
    if (!registers.partial || registers.processor == nullptr) return registers;
    return registers.processor->completeRegisters(registers);
}

// A processor-level routine called where there is no processor: it ends
// the call like a fault (CallOutcome::Status::NoProcessor) rather than
// pretending to have saved or restored registers.
class NoProcessorFault {
public:
    std::string describe() const { return "no processor context: the routine works on an emulated processor's registers"; }
};

}  // namespace qrx
