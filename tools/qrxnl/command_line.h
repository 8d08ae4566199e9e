// The tool's command line as a whole: the version, the exit statuses in the
// help, and parse errors turned into the usage status.
#pragma once

#include <CLI/CLI.hpp>

namespace qrx::tool {

inline constexpr const char* kVersionText = "qrxnl 1.0 (library QRXNL001)";

// --version, and the exit statuses at the foot of --help.
void describeTool(CLI::App& app);

// Parses and runs the command; 0 for --help and --version (3 when they
// cannot be written), 64 for any error of the command line, said in one
// line of the tool's own style: an unknown command named as one, with
// the group's commands listed.
int runCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace qrx::tool
