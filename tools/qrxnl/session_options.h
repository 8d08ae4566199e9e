// The options that set up a session's simulated process, the same for
// every command that runs one.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/qrxnl/session.h"

namespace qrx::tool {

// --dpath (default $DPATH), --drive, --directory, --no-builtin,
// --follow-links and --trace, into `options`.
void addSessionOptions(CLI::App& command, SessionOptions& options);

}  // namespace qrx::tool
