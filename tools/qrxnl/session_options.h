// The options that set up a session's simulated process, the same for
// every command that runs one.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/qrxnl/session.h"

namespace qrx::tool {

// --dpath (default $DPATH), --drive, --directory, --no-builtin,
// --follow-links and --trace, into `options`.
void addSessionOptions(CLI::App& command, SessionOptions& options);

// -d,--drive LETTER=DIR: one mapping per option, repeated for more, so
// that the words after it stay the command's own.
CLI::Option* addDriveOption(CLI::App& command, std::vector<std::string>& drives);

// --module-path DIR, one directory per option, repeated for more.
CLI::Option* addModulePathOption(CLI::App& command, std::vector<std::string>& directories);

}  // namespace qrx::tool
