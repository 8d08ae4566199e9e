// qrxnl: the national-language library's command-line tool.
#include <CLI/CLI.hpp>

#include "tools/qrxnl/command_line.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/standard_streams.h"

int main(int argc, char** argv) {
    qrx::tool::holdStandardStreams();
    // Named, so that the usage lines read "qrxnl ..." however it was started.
    CLI::App app{"qrxnl - messages of the Quorix national-language library QRXNL001", "qrxnl"};
    app.require_subcommand(1);
    qrx::tool::describeTool(app);
    qrx::tool::addMessageCommand(app);
    qrx::tool::addCompileCommand(app);
    qrx::tool::addDumpCommand(app);
    qrx::tool::addStringCommand(app);
    qrx::tool::addCatalogueCommand(app);
    qrx::tool::addDialogCommand(app);
    qrx::tool::addDrawCommand(app);
    qrx::tool::addMenuCommand(app);
    qrx::tool::addAcceleratorsCommand(app);
    qrx::tool::addResourceCommand(app);
#ifdef QRX_HAVE_EMULATOR
    qrx::tool::addRunCommand(app);
#endif
    qrx::tool::addCallCommand(app);
    qrx::tool::addExportsCommand(app);
    qrx::tool::addTranslateCommand(app);
    qrx::tool::addProblemsCommand(app);
    qrx::tool::addProbeCommand(app);
    qrx::tool::addPoMessagesCommand(app);
    qrx::tool::addPoCatalogueCommands(app);
    return qrx::tool::runCommandLine(app, argc, argv);
}
