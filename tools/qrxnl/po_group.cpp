/*
 * Looks for a subcommand named "po" and adds it when there is none, so commands can register in
 * any order and share one group.
 */
#include "tools/qrxnl/po_group.h"

namespace qrx::tool {

CLI::App& poGroup(CLI::App& app) {
    for (CLI::App* sub : app.get_subcommands({}))
        if (sub->get_name() == "po") return *sub;
    CLI::App* po = app.add_subcommand("po", "PO files for translators: export, check, pseudo-translate");
    po->require_subcommand(1);
    po->footer("Exit status: 0 success, otherwise as each subcommand's --help states; 64 usage (no subcommand,\n"
               "or an unknown one).");
    return *po;
}

}  // namespace qrx::tool
