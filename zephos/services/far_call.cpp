// The far call from one module into a routine of another by its far
// address, on the calling thread's stack.
#include "frame/call_context.h"
#include "frame/faults.h"
#include "frame/processor_context.h"
#include "frame/scope_exit.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {

std::uint32_t Thread::CallEntry(FarPtr entry, const CallerRegisters& registers, FarPtr args) {
    ModuleInstance* module = process_.moduleByCodeSegment(entry.selector());
    if (module == nullptr) throw ProtectionFault(ProtectionFault::Kind::NotPresent, entry, 0);
    // Native calls that the callee makes push below the caller's frame,
    // not over it.
    CallOutcome outcome;
    {
        ScopeExit restore([this, saved = stackPointer_] { stackPointer_ = saved; });
        if (args.selector() == stack_ && args.offset() < stackPointer_) stackPointer_ = args.offset();
        outcome = module->call(*this, entry.offset(), registers, args);
    }
    switch (outcome.status) {
        case CallOutcome::Status::Returned: return outcome.regs.dxax();
        case CallOutcome::Status::Faulted:
            if (outcome.fault) throw *outcome.fault;
            throw ProtectionFault(ProtectionFault::Kind::NotPresent, entry, 0);
        case CallOutcome::Status::DivideError: raiseDivideFault();
        case CallOutcome::Status::NoProcessor: throw NoProcessorFault{};
        case CallOutcome::Status::Terminated: endIfProcessEnding(); break;
        case CallOutcome::Status::NoSuchEntry: break;
    }
    throw ProtectionFault(ProtectionFault::Kind::NotPresent, entry, 0);
}

}  // namespace qrx::zephos
