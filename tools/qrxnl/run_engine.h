// The machine's side of qrxnl run: the emulated processor and the engine
// library under it, built as a loadable module of their own. The engine's
// library is large, and loading it costs more than a whole message
// command, so the tool itself never links it: only run's child, after the
// fork, loads this module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/qrxnl/isolated_run.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

// One run, as the child hands it to the module.
struct RunEngineRequest {
    SessionOptions* session = nullptr;  // the module sets the machine's segments and the program file
    const std::filesystem::path* file = nullptr;
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::uint64_t instructions = 0;  // the machine's budget; 0: none
    ChildOutcome* outcome = nullptr;  // written by the module
};

// The module's one entry, looked up by this name.
inline constexpr const char* kRunEngineEntry = "qrxnl_run_program";
using RunEngineEntry = void (*)(RunEngineRequest& request);

// The module's file name, in the build tree beside the tool's modules and,
// installed, in the package's module directory.
inline constexpr const char* kRunEngineFile = "qrxnl_run_engine.so";

}  // namespace qrx::tool
