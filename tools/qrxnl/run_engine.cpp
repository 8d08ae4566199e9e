// The module that qrxnl run's child loads: the machine, the session's
// kernel and process, the load and the run.
#include "tools/qrxnl/run_engine.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "emu/emulated_program.h"
#include "tools/qrxnl/run_report.h"

extern "C" [[gnu::visibility("default")]] void qrxnl_run_program(qrx::tool::RunEngineRequest& request) {
    using namespace qrx;
    using namespace qrx::tool;
    auto machine = std::make_unique<emu::Machine>();
    if (request.instructions) machine->setInstructionBudget(request.instructions);
    SessionOptions& options = *request.session;
    options.segments = machine->segments();
    options.programFile = *request.file;
    std::string error;
    auto session = Session::open(options, error);
    if (!session) {
        *request.outcome = NotStarted{error, run_status::kUsage};
        return;
    }
    emu::EmulatedProgram program(std::move(machine), session->process());
    if (auto failed = program.load(*request.bytes)) {
        *request.outcome = NotStarted{request.file->string() + ": " + *failed, run_status::kNotLoaded};
        return;
    }
    std::fflush(stdout);
    *request.outcome = program.run();
}
