// qrxnl dialog: a dialog template of the library, its frame and then one
// row per control.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/library_resources.h"
#include "tools/qrxnl/resource_views.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

// The choice between one id and --all becomes a list of ids, and one loop fetches, decodes and
// prints them in order. The first missing or malformed template ends the run with its own status,
// leaving the tables before it already sent to std::cout. The callback in addDialogCommand ends
// the process with the returned status.
int printDialogs(std::optional<unsigned> id, bool all, bool utf8) {
    // True when both or neither were given: no id and no --all compare false with false. Past this
    // point *id may be read whenever all is false.
    if (all == id.has_value()) {
        std::fprintf(stderr, "qrxnl: give a dialog id or --all\n");
        return kUsage;
    }
    auto lib = openLibraryResources();
    if (!lib) return kFailure;
    std::vector<std::uint16_t> ids;
    if (all) ids.assign(std::begin(kCatalogueDialogIds), std::end(kCatalogueDialogIds));
    else if (*id > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: dialog ids run from 0 to 65535\n");
        return kUsage;
    } else {
        // The range check above has to come first, since the cast keeps only the low 16 bits:
        // 65536 would turn into dialog 0.
        ids.push_back(static_cast<std::uint16_t>(*id));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto bytes = lib->resource(ResourceKind::Dialog, ids[i]);
        if (!bytes) {
            std::fprintf(stderr, "qrxnl: the library has no dialog %u\n", ids[i]);
            return kNotFound;
        }
        std::string why;
        const auto t = readDialogTemplate(*bytes, &why);
        if (!t) {
            std::fprintf(stderr, "qrxnl: dialog %u is malformed: %s\n", ids[i], why.c_str());
            return kMalformed;
        }
        std::cout << (i ? "\n" : "") << dialogTable(*t, utf8);
    }
    return 0;
}

}  // namespace

void addDialogCommand(CLI::App& app) {
    // Parsing happens after this function has returned, so the values the options write to live in
    // shared pointers that the callback copies.
    auto id = std::make_shared<std::optional<unsigned>>();
    auto all = std::make_shared<bool>(false);
    auto utf8 = std::make_shared<bool>(false);
    CLI::App* cmd = app.add_subcommand("dialog", "Show a dialog template: its frame, then one row per control");
    cmd->add_option("id", *id, "The dialog id (8960, 9216, ...)");
    cmd->add_flag("--all", *all, "Every dialog template");
    cmd->add_flag("--utf8", *utf8, "Show the texts in UTF-8, from the code page the template names");
    cmd->footer(kResourceStatuses);
    cmd->callback([id, all, utf8] { std::exit(finishStandardOutput(printDialogs(*id, *all, *utf8))); });
}

}  // namespace qrx::tool
