// qrxnl dialog, draw, menu, accelerators and resource: the library's
// dialog templates, menu and accelerator table.
#include "tools/qrxnl/commands.h"

namespace qrx::tool {

void addDialogCommands(CLI::App&) {}

}  // namespace qrx::tool
