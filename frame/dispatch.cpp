#include "frame/dispatch.h"

#include "frame/call_context.h"
#include "frame/exports.h"
#include "frame/instance.h"

namespace qrx {

CallOutcome dispatch(Host& thread, LibraryInstance& self, std::uint16_t ordinal, FarPtr args) {
    CallOutcome outcome;
    const ExportRow* row = findExport(ordinal);
    if (row == nullptr || row->isData()) {
        outcome.status = CallOutcome::Status::NoSuchEntry;
        return outcome;
    }
    try {
        CallContext call(thread, self, args);
        outcome.regs = row->thunk(call, args);
    } catch (const ProtectionFault& fault) {
        outcome.status = CallOutcome::Status::Faulted;
        outcome.fault = fault;
    }
    if (self.trace) self.trace(*row, args, outcome);
    return outcome;
}

}  // namespace qrx
