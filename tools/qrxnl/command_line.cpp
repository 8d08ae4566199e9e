#include "tools/qrxnl/command_line.h"

#include <cstdio>

#include "tools/qrxnl/exit_status.h"

namespace qrx::tool {

void describeTool(CLI::App& app) {
    app.set_version_flag("--version", kVersionText);
    app.footer(exit_status::kSummary);
}

int runCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A first word that is no command is not "an extra argument".
        const auto remaining = app.remaining();
        if (app.get_subcommands().empty() && !remaining.empty() && argc > 1 && remaining.front() == argv[1] &&
            argv[1][0] != '-') {
            std::fprintf(stderr, "qrxnl: unknown command \"%s\"; qrxnl --help lists the commands\n", argv[1]);
            return exit_status::kUsage;
        }
        const int rc = app.exit(e);
        return rc == 0 ? exit_status::kSuccess : exit_status::kUsage;
    }
    return exit_status::kSuccess;
}

}  // namespace qrx::tool
