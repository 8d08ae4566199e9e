// qrxnl resource: any resource of the library, decoded or as bytes.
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

struct ResourceArgs {
    std::string kind;
    unsigned id = 0;
    bool hex = false;
};

int printResource(const ResourceArgs& args) {
    // The id is read as a wider number so that it can be refused here; cut to 16 bits, 65537 would
    // show resource 1.
    if (args.id > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: resource ids run from 0 to 65535\n");
        return kUsage;
    }
    const std::uint16_t id = static_cast<std::uint16_t>(args.id);
    // The last case takes whatever is left, which is right only because the option's check admits
    // just these four names. A new kind has to be added in both places.
    const ResourceKind kind = args.kind == "string-bundle" ? ResourceKind::StringBundle
                              : args.kind == "dialog"      ? ResourceKind::Dialog
                              : args.kind == "menu"        ? ResourceKind::Menu
                                                           : ResourceKind::AcceleratorTable;
    auto lib = openLibraryResources();
    if (!lib) return kFailure;
    const auto bytes = lib->resource(kind, id);
    if (!bytes) {
        std::fprintf(stderr, "qrxnl: the library has no %s %u\n", args.kind.c_str(), id);
        return kNotFound;
    }
    // The dump comes before any decoding, so it also works for a resource that the readers below
    // reject.
    if (args.hex) {
        std::cout << args.kind << " " << id << ": " << bytes->size() << " bytes\n" << hexDump(*bytes);
        return 0;
    }
    // Stays empty when a reader rejects the bytes, which is the one sign of failure tested after
    // the switch. A view function must therefore return some text for a well-formed resource.
    std::string view;
    switch (kind) {
        // The id is passed along because the strings' own ids follow from it: string 20 is in
        // bundle 20 / 16 + 1 = 2.
        case ResourceKind::StringBundle: view = bundleView(*bytes, id); break;
        case ResourceKind::Dialog:
            if (auto t = readDialogTemplate(*bytes)) view = dialogTable(*t);
            break;
        case ResourceKind::Menu:
            if (auto m = readMenuTemplate(*bytes)) view = menuView(*m);
            break;
        case ResourceKind::AcceleratorTable:
            if (auto t = readAcceleratorTable(*bytes)) view = acceleratorView(*t, id);
            break;
    }
    if (view.empty()) {
        std::fprintf(stderr, "qrxnl: %s %u is malformed; --hex shows its bytes\n", args.kind.c_str(), id);
        return kMalformed;
    }
    std::cout << view;
    return 0;
}

}  // namespace

void addResourceCommand(CLI::App& app) {
    auto args = std::make_shared<ResourceArgs>();
    CLI::App* cmd = app.add_subcommand("resource", "Show any resource of the library, decoded or as bytes");
    cmd->add_option("kind", args->kind, "string-bundle, dialog, menu or accelerators")
        ->required()
        ->check(CLI::IsMember({"string-bundle", "dialog", "menu", "accelerators"}));
    cmd->add_option("id", args->id, "The resource id (a string bundle: string id / 16 + 1)")->required();
    cmd->add_flag("--hex", args->hex, "The stored bytes as a hex dump");
    cmd->footer(kResourceStatuses);
    // The status returned by printResource goes through finishStandardOutput before the process
    // exits, so a failed write of the view can still change it.
    cmd->callback([args] { std::exit(finishStandardOutput(printResource(*args))); });
}

}  // namespace qrx::tool
