// qrxnl menu: the library's menu 2.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/library_resources.h"
#include "tools/qrxnl/resource_views.h"
#include "tools/qrxnl/resource_print.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

// The first lambda decodes the resource's bytes and the second turns the decoded menu into its
// view; the returned int becomes the exit status.
int printMenu() {
    return printDecodedResource(ResourceKind::Menu, 2, "menu", [](auto b) { return readMenuTemplate(b); },
                         [](const auto& m) { return menuView(m); });
}

}  // namespace

// Choosing menu ends the process inside the callback, so the parser never returns to main.
void addMenuCommand(CLI::App& app) {
    app.add_subcommand("menu", "Show menu 2 (stored with no items)")
        ->footer(kResourceStatuses)
        ->callback([] { std::exit(finishStandardOutput(printMenu())); });
}

}  // namespace qrx::tool
