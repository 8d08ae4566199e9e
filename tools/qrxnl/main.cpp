// qrxnl: the national-language library's command-line tool.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tools/qrxnl/command_line.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/standard_streams.h"

namespace {

struct Command {
    const char* name;
    void (*add)(CLI::App&);
};

// Every command, in the order the help lists them. The po group is made
// of two registrations.
constexpr Command kCommands[] = {
    {"message", qrx::tool::addMessageCommand},
    {"compile", qrx::tool::addCompileCommand},
    {"dump", qrx::tool::addDumpCommand},
    {"string", qrx::tool::addStringCommand},
    {"catalogue", qrx::tool::addCatalogueCommand},
    {"dialog", qrx::tool::addDialogCommand},
    {"draw", qrx::tool::addDrawCommand},
    {"menu", qrx::tool::addMenuCommand},
    {"accelerators", qrx::tool::addAcceleratorsCommand},
    {"resource", qrx::tool::addResourceCommand},
#ifdef QRX_HAVE_EMULATOR
    {"run", qrx::tool::addRunCommand},
#endif
    {"call", qrx::tool::addCallCommand},
    {"exports", qrx::tool::addExportsCommand},
    {"translate", qrx::tool::addTranslateCommand},
    {"problems", qrx::tool::addProblemsCommand},
    {"probe", qrx::tool::addProbeCommand},
    {"po", qrx::tool::addPoMessagesCommand},
    {"po", qrx::tool::addPoCatalogueCommands},
    {"po", qrx::tool::addPoReviewCommand},
};

}  // namespace

int main(int argc, char** argv) {
    qrx::tool::holdStandardStreams();
    // Named, so that the usage lines read "qrxnl ..." however it was started.
    CLI::App app{"qrxnl - messages of the Quorix national-language library QRXNL001", "qrxnl"};
    app.require_subcommand(1);
    qrx::tool::describeTool(app);
    // Setting up every command's options costs more than running most
    // commands, so a first word that names a command sets up that command
    // alone, and --version by itself (which the parser answers before it
    // asks for a command) none; anything else (an option, a misspelt
    // command, nothing) gets them all, for the parser's help and errors.
    const bool named = argc > 1 && std::any_of(std::begin(kCommands), std::end(kCommands), [&](const Command& c) {
        return std::strcmp(c.name, argv[1]) == 0;
    });
    const bool versionAlone = argc == 2 && std::strcmp(argv[1], "--version") == 0;
    for (const Command& command : kCommands)
        if (!versionAlone && (!named || std::strcmp(command.name, argv[1]) == 0)) command.add(app);
    return qrx::tool::runCommandLine(app, argc, argv);
}
