#include "tools/qrxnl/command_line.h"

#include <cstdio>
#include <string>

#include "tools/common/exit_status.h"

namespace qrx::tool {

namespace {

// A word the parser left over that is spelled as an option: "-x", "--xy",
// but not "-" (standard input) nor a negative number.
bool looksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    return !(word[1] >= '0' && word[1] <= '9');
}

}  // namespace

void describeTool(CLI::App& app) {
    app.set_version_flag("--version", kVersionText);
    app.footer(exit_status::kSummary);
}

int runCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        // An option nobody knows is named as such, whichever error the
        // parser met first (before a command, "a subcommand is required").
        for (const std::string& word : app.remaining(true)) {
            if (!looksLikeOption(word)) continue;
            const auto commands = app.get_subcommands();
            if (commands.empty())
                std::fprintf(stderr, "qrxnl: unknown option \"%s\"; qrxnl --help lists the options and commands\n",
                             word.c_str());
            else
                std::fprintf(stderr, "qrxnl %s: unknown option \"%s\"; qrxnl %s --help lists its options\n",
                             commands.front()->get_name().c_str(), word.c_str(), commands.front()->get_name().c_str());
            return exit_status::kUsage;
        }
        // A first word that is no command is not "an extra argument".
        const auto remaining = app.remaining();
        if (app.get_subcommands().empty() && !remaining.empty() && argc > 1 && remaining.front() == argv[1] &&
            argv[1][0] != '-') {
            std::fprintf(stderr, "qrxnl: unknown command \"%s\"; qrxnl --help lists the commands\n", argv[1]);
            return exit_status::kUsage;
        }
        app.exit(e);
        return exit_status::kUsage;
    }
    return exit_status::kSuccess;
}

}  // namespace qrx::tool
