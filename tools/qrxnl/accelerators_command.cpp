// qrxnl accelerators: the library's accelerator table 2.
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

int printAccelerators() {
    return printDecodedResource(ResourceKind::AcceleratorTable, 2, "accelerator table",
                         [](auto b) { return readAcceleratorTable(b); },
                         [](const auto& t) { return acceleratorView(t, 2); });
}

}  // namespace

void addAcceleratorsCommand(CLI::App& app) {
    app.add_subcommand("accelerators", "Show accelerator table 2")
        ->footer(kResourceStatuses)
        ->callback([] { std::exit(finishStandardOutput(printAccelerators())); });
}

}  // namespace qrx::tool
