// The qrxnl commands, each registered on the command line parser.
#pragma once

#include <CLI/CLI.hpp>

namespace qrx::tool {

void addMessageCommand(CLI::App& app);
void addCompileCommand(CLI::App& app);
void addDumpCommand(CLI::App& app);
void addStringCommand(CLI::App& app);
void addCatalogueCommand(CLI::App& app);
void addDialogCommand(CLI::App& app);
void addDrawCommand(CLI::App& app);
void addMenuCommand(CLI::App& app);
void addAcceleratorsCommand(CLI::App& app);
void addResourceCommand(CLI::App& app);
void addRunCommand(CLI::App& app);  // built with the emulator
void addCallCommand(CLI::App& app);  // call, with --batch
void addExportsCommand(CLI::App& app);
void addTranslateCommand(CLI::App& app);
void addProblemsCommand(CLI::App& app);
void addProbeCommand(CLI::App& app);
void addPoCatalogueCommands(CLI::App& app);  // po catalogue, po check, po pseudo
void addPoMessagesCommand(CLI::App& app);  // on the po group
void addPoReviewCommand(CLI::App& app);    // on the po group

}  // namespace qrx::tool
