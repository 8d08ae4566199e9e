/*
 * Runs one export row's thunk and folds its result or fault into a CallOutcome, which faultText
 * can later word for a report. Exceptions other than the two fault types pass through to the
 * caller, untraced.
 */
#include "frame/dispatch.h"

#include "frame/exports.h"
#include "frame/instance_core.h"

namespace qrx {

std::string CallOutcome::faultText() const {
    switch (status) {
        case Status::Faulted: return fault ? fault->describe() : "protection fault";
        case Status::DivideError: return DivideFault{}.describe();
        case Status::NoSuchEntry: return "no such entry";
        case Status::Terminated: return "the process ended with result code " + std::to_string(regs.ax);
        case Status::Returned: break;
    }
    return {};
}

CallOutcome dispatch(Host& thread, InstanceCore& self, const ExportRow& row,
                     const CallerRegisters& registers, FarPtr args) {
    CallOutcome outcome;
    // A data row's thunk is null, so it must not reach the call below.
    if (row.isData()) {
        outcome.status = CallOutcome::Status::NoSuchEntry;
        return outcome;
    }
    try {
        CallContext call(thread, self, registers, args);
        outcome.regs = row.thunk(call, args);
    } catch (const ProtectionFault& fault) {
        // The throw came before regs was assigned, so it keeps its default.
        outcome.status = CallOutcome::Status::Faulted;
        outcome.fault = fault;
    } catch (const DivideFault&) {
        outcome.status = CallOutcome::Status::DivideError;
    }
    if (self.trace) self.trace(row, args, outcome);
    return outcome;
}

}  // namespace qrx
