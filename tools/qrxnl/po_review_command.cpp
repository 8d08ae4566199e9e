// qrxnl po review: a translated PO as one static HTML page for its
// reviewer (see review_page.h).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/po/po_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/library_resources.h"
#include "tools/qrxnl/po_group.h"
#include "tools/qrxnl/review_page.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

struct ReviewArgs {
    std::string po;
    std::string output;
};

// Nothing is written until the page is complete, so a PO that can't be read or isn't qrxnl's
// leaves the output untouched. The steps after a fail() rely on it not returning.
int review(const ReviewArgs& args) {
    std::error_code ec;
    // "-" is standard input and is not looked up on disk. With ec passed, a path that can't be
    // examined doesn't throw but counts as missing.
    if (args.po != "-" && !std::filesystem::exists(args.po, ec)) fail(kNotFound, args.po + ": no such file");
    std::vector<po::Problem> problems;
    const auto document = po::read(args.po, problems);
    // Problems are printed even when the PO was read; only a missing document ends the review.
    for (const auto& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
    if (!document) return kMalformed;
    const auto source = document->headerField("X-Qrx-Source");
    // A header without the field compares unequal to both names, so it is refused here too.
    if (source != "catalogue" && source != "messages")
        fail(kMalformed, args.po + ": not a PO of qrxnl (no X-Qrx-Source of messages or catalogue in its header)");
    auto lib = openLibraryResources();
    if (!lib) return kFailure;
    const std::string name = args.po == "-" ? "standard input" : std::filesystem::path(args.po).filename().string();
    std::string why;
    if (!writeOutput(args.output, reviewPage(*document, name, lib->lookup()), why)) fail(kFailure, "cannot write " + why);
    return kSuccess;
}

}  // namespace

void addPoReviewCommand(CLI::App& app) {
    auto args = std::make_shared<ReviewArgs>();
    CLI::App* cmd = poGroup(app).add_subcommand(
        "review", "Write a translated PO as one static HTML page: each dialog drawn in the original and the "
                  "translation, the findings of po check, and every entry with its state");
    cmd->add_option("po", args->po, "The translated PO (catalogue or messages), - for standard input")->required();
    cmd->add_option("-o,--output", args->output, "The HTML file to write (replaced whole or not at all), - for standard output")
        ->required();
    cmd->footer("Exit status: 0 written (findings are on the page, not in the status), 1 no such PO, 2 not a PO\n"
                "of qrxnl, 3 a failed read or write, 64 usage.");
    // The lambda holds its own share of args: the options write into it, and the callback reads
    // it, after this function has returned.
    cmd->callback([args] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return review(*args); }))); });
}

}  // namespace qrx::tool
