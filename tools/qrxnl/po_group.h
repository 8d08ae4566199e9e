// The `po` command group, which the commands for message files and for the
// catalogue share.
#pragma once

#include <CLI/CLI.hpp>

namespace qrx::tool {

// The tool's `po` subcommand, made on first use.
CLI::App& poGroup(CLI::App& app);

}  // namespace qrx::tool
