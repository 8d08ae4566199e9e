// qrxnl string and qrxnl catalogue: the library's string resources.
#include "tools/qrxnl/commands.h"

namespace qrx::tool {

void addStringCommands(CLI::App&) {}

}  // namespace qrx::tool
