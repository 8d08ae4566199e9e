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
#include "tools/po/dialog_fit.h"
#include "tools/qrxnl/dialog_svg.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

// On failure the reason goes to standard error here, so a caller only has to turn false into an
// exit status.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::string why;
    if (writeOutput(path.string(), text, why)) return true;
    std::fprintf(stderr, "qrxnl: cannot write %s\n", why.c_str());
    return false;
}

// The id is wider than the 16 bits a dialog id has, so that 65536 arrives whole and drawDialogs
// can refuse it. An absent id is distinct from id 0, which is a valid one.
struct DrawArgs {
    std::optional<unsigned> id;
    bool all = false;
    std::string output;
    std::string po;  // a translated catalogue PO, or empty
};

// A finding on standard error, at its entry's line.
void printFinding(const std::string& path, const po::Document& document, const std::string& finding) {
    const std::size_t line = po::findingLine(document, finding);
    const std::string where = line ? path + ":" + std::to_string(line) : path;
    std::fprintf(stderr, "qrxnl: %s: %s\n", where.c_str(), finding.c_str());
}

// The translation --po names, or none with the reason on standard error.
std::optional<po::CatalogueTranslation> readDrawTranslation(const std::string& path, int& status,
                                                            std::optional<po::Document>& document) {
    std::vector<po::Problem> problems;
    // Problems are printed even when a document comes back, so reading can succeed with
    // complaints. Only a missing document ends the command.
    document = po::read(path, problems);
    for (const auto& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
    if (!document) {
        std::error_code ec;
        // The overload with an error code does not throw. A path that cannot be examined counts as
        // absent and gives kNotFound; a file that exists but did not parse gives kMalformed.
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
    // The document is handed back through the parameter as well, because drawDialogs needs it to
    // find the lines of later findings.
    auto translation = po::readCatalogueTranslation(*document, findings);
    for (const auto& f : findings) printFinding(path, *document, f);
    return translation;
}

// The dialog's texts whose translation is refused, and so drawn in English:
// those the reading left out, and those translateDialog named (a msgid that
// is not the dialog's text).
std::vector<UnfitText> refusedTexts(const DialogTemplate& d, const po::CatalogueTranslation& translation,
                                    const std::vector<std::string>& findings) {
    std::vector<UnfitText> out;
    auto add = [&](const po::CatalogueKey& key, bool title, std::uint16_t control) {
        // The reading's own refusal wins and ends the search, so a text it left out is not listed
        // again from the findings.
        if (auto it = translation.refused.find(key); it != translation.refused.end()) {
            out.push_back({title, control, it->second});
            return;
        }
        // The colon and space close the context: one ending in 1 does not match a finding whose
        // context ends in 10. What follows the prefix becomes the reason.
        const std::string named = po::contextOf(key) + ": ";
        for (const auto& f : findings)
            if (f.starts_with(named)) out.push_back({title, control, f.substr(named.size())});
    };
    // A title has no control id; the 0 is a filler, and the title flag tells it from a control
    // numbered 0.
    add(po::dialogTitleKey(d.id), true, 0);
    for (const auto& c : d.controls) add(po::dialogControlKey(d.id, c.id), false, c.id);
    return out;
}

// Arguments, translation and library are all checked before anything is written. After that the
// first dialog that fails ends the run, and with --all the pictures already written stay.
int drawDialogs(const DrawArgs& args) {
    // Equal means both given or neither given; exactly one of the two must be present.
    if (args.all == args.id.has_value()) {
        std::fprintf(stderr, "qrxnl: give a dialog id or --all\n");
        return kUsage;
    }
    if (args.all && args.output == "-") {
        std::fprintf(stderr, "qrxnl: --all writes one file per dialog into a directory; - names none\n");
        return kUsage;
    }
    // This must come before the cast to 16 bits below, which would turn 65536 into dialog 0.
    if (args.id && *args.id > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: dialog ids run from 0 to 65535\n");
        return kUsage;
    }
    std::optional<po::CatalogueTranslation> translation;
    std::optional<po::Document> document;
    if (!args.po.empty()) {
        int status = 0;
        translation = readDrawTranslation(args.po, status, document);
        if (!translation) return status;
    }
    auto lib = openLibraryResources();
    if (!lib) return kFailure;
    std::vector<std::uint16_t> ids;
    if (args.all) {
        ids.assign(std::begin(kCatalogueDialogIds), std::end(kCatalogueDialogIds));
        std::error_code ec;
        // A directory that is already there is no error, so a second run writes into the same
        // place.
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
        // Without --po both lists stay empty and the picture has no outlines.
        std::vector<UnfitText> unfit, refused;
        if (translation) {
            std::set<po::CatalogueKey> used;
            std::vector<std::string> findings;
            // The order matters: the findings made here feed refusedTexts, and unfitTexts has to
            // measure the template after its texts were replaced, as dialogSvg will draw them.
            po::translateDialog(*t, *translation, used, findings);
            for (const auto& f : findings) printFinding(args.po, *document, f);
            refused = refusedTexts(*t, *translation, findings);
            unfit = unfitTexts(*t);
            // Texts that do not fit are reported but leave the exit status at 0. The message has
            // the same "context: reason" form as the other findings.
            for (const auto& u : unfit)
                printFinding(args.po, *document,
                             (u.title ? po::contextOf(po::dialogTitleKey(id)) : po::contextOf(po::dialogControlKey(id, u.control))) +
                                 ": does not fit: " + u.why);
        }
        // With --all, output "out" and dialog 12 give out/12.svg; otherwise the output is the file
        // itself.
        const auto path = args.all ? std::filesystem::path(args.output) / (std::to_string(id) + ".svg")
                                   : std::filesystem::path(args.output);
        if (!writeFile(path, dialogSvg(*t, unfit, refused))) return kFailure;
    }
    return 0;
}

}  // namespace

void addDrawCommand(CLI::App& app) {
    // Shared ownership keeps the arguments alive after this function returns: the parser fills
    // them later through the references bound below, and the callback holds a copy of the pointer.
    auto args = std::make_shared<DrawArgs>();
    CLI::App* cmd = app.add_subcommand("draw", "Draw a dialog template as an SVG picture");
    cmd->add_option("id", args->id, "The dialog id");
    cmd->add_flag("--all", args->all, "Every dialog, as DIR/ID.svg");
    cmd->add_option("--po", args->po,
                    "Draw the texts of this translated catalogue PO, outlining in red each that does not fit and "
                    "dashed in orange each refused, drawn in English (listed on standard error)");
    cmd->add_option("-o,--output", args->output, "FILE.svg for one dialog (- for standard output), DIR with --all")->required();
    cmd->footer(kResourceStatuses);
    // The callback ends the process with the command's status, once finishStandardOutput has had
    // its say on it.
    cmd->callback([args] { std::exit(finishStandardOutput(drawDialogs(*args))); });
}

}  // namespace qrx::tool
