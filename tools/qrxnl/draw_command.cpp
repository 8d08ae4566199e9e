// qrxnl draw: dialog templates as SVG pictures, in the library's texts or
// in a translated catalogue's, each text that does not fit outlined.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/library_resources.h"
#include "tools/qrxnl/resource_views.h"
#include <filesystem>
#include <set>

#include "tools/po/catalogue_translation.h"
#include "tools/po/po_file.h"
#include "tools/qrxnl/dialog_fit.h"
#include "tools/qrxnl/dialog_svg.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::string why;
    if (writeOutput(path.string(), text, why)) return true;
    std::fprintf(stderr, "qrxnl: cannot write %s\n", why.c_str());
    return false;
}

struct DrawArgs {
    std::optional<unsigned> id;
    bool all = false;
    std::string output;
    std::string po;  // a translated catalogue PO, or empty
};

// The translation --po names, or none with the reason on standard error.
std::optional<po::CatalogueTranslation> readDrawTranslation(const std::string& path, int& status) {
    std::vector<po::Problem> problems;
    const auto document = po::read(path, problems);
    for (const auto& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
    if (!document) {
        std::error_code ec;
        status = std::filesystem::exists(path, ec) ? kMalformed : kNotFound;
        return std::nullopt;
    }
    if (document->headerField("X-Qrx-Source") != "catalogue") {
        std::fprintf(stderr, "qrxnl: %s: not a catalogue PO (no \"X-Qrx-Source: catalogue\" in its header)\n",
                     path.c_str());
        status = kMalformed;
        return std::nullopt;
    }
    // An entry that cannot be used keeps the original text; say which.
    std::vector<std::string> findings;
    auto translation = po::readCatalogueTranslation(*document, findings);
    for (const auto& f : findings) std::fprintf(stderr, "qrxnl: %s: %s\n", path.c_str(), f.c_str());
    return translation;
}

int drawDialogs(const DrawArgs& args) {
    if (args.all == args.id.has_value()) {
        std::fprintf(stderr, "qrxnl: give a dialog id or --all\n");
        return kUsage;
    }
    if (args.all && args.output == "-") {
        std::fprintf(stderr, "qrxnl: --all writes one file per dialog into a directory; - names none\n");
        return kUsage;
    }
    if (args.id && *args.id > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: dialog ids run from 0 to 65535\n");
        return kUsage;
    }
    std::optional<po::CatalogueTranslation> translation;
    if (!args.po.empty()) {
        int status = 0;
        translation = readDrawTranslation(args.po, status);
        if (!translation) return status;
    }
    auto lib = openLibraryResources();
    if (!lib) return kFailure;
    std::vector<std::uint16_t> ids;
    if (args.all) {
        ids.assign(std::begin(kCatalogueDialogIds), std::end(kCatalogueDialogIds));
        std::error_code ec;
        std::filesystem::create_directories(args.output, ec);
        if (ec) {
            std::fprintf(stderr, "qrxnl: cannot make %s\n", systemError(args.output, ec.value()).c_str());
            return kFailure;
        }
    } else {
        ids.push_back(static_cast<std::uint16_t>(*args.id));
    }
    for (auto id : ids) {
        const auto bytes = lib->resource(ResourceKind::Dialog, id);
        if (!bytes) {
            std::fprintf(stderr, "qrxnl: the library has no dialog %u\n", id);
            return kNotFound;
        }
        std::string why;
        auto t = readDialogTemplate(*bytes, &why);
        if (!t) {
            std::fprintf(stderr, "qrxnl: dialog %u is malformed: %s\n", id, why.c_str());
            return kMalformed;
        }
        std::vector<UnfitText> unfit;
        if (translation) {
            std::set<po::CatalogueKey> used;
            std::vector<std::string> findings;
            po::translateDialog(*t, *translation, used, findings);
            for (const auto& f : findings) std::fprintf(stderr, "qrxnl: %s: %s\n", args.po.c_str(), f.c_str());
            unfit = unfitTexts(*t);
            for (const auto& u : unfit)
                std::fprintf(stderr, "qrxnl: dialog %u %s: does not fit: %s\n", id,
                             u.title ? "title" : ("control " + std::to_string(u.control)).c_str(), u.why.c_str());
        }
        const auto path = args.all ? std::filesystem::path(args.output) / (std::to_string(id) + ".svg")
                                   : std::filesystem::path(args.output);
        if (!writeFile(path, dialogSvg(*t, unfit))) return kFailure;
    }
    return 0;
}

}  // namespace

void addDrawCommand(CLI::App& app) {
    auto args = std::make_shared<DrawArgs>();
    CLI::App* cmd = app.add_subcommand("draw", "Draw a dialog template as an SVG picture");
    cmd->add_option("id", args->id, "The dialog id");
    cmd->add_flag("--all", args->all, "Every dialog, as DIR/ID.svg");
    cmd->add_option("--po", args->po,
                    "Draw the texts of this translated catalogue PO, outlining in red each that does not fit "
                    "(listed on standard error)");
    cmd->add_option("-o,--output", args->output, "FILE.svg for one dialog (- for standard output), DIR with --all")->required();
    cmd->footer(kResourceStatuses);
    cmd->callback([args] { std::exit(finishStandardOutput(drawDialogs(*args))); });
}

}  // namespace qrx::tool
