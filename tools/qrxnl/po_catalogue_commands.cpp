// qrxnl po catalogue, po check and po pseudo: the library's catalogue and
// dialogs as a PO template, a translated PO (catalogue or messages) checked
// before it is built, and a pseudo-translation of either.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/po/po_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/qrxnl/library_resources.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/po_check.h"
#include "tools/qrxnl/po_group.h"
#include "tools/qrxnl/pseudo_translation.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

void writePo(const std::string& path, const po::Document& document) {
    std::string why;
    if (!writeOutput(path, po::format(document), why)) fail(kFailure, "cannot write " + why);
}

// The PO at `path`: not found (1) for a file that is not there, malformed
// (2), each problem printed, for one that is not a readable PO.
po::Document readPo(const std::string& path) {
    std::error_code ec;
    if (path != "-" && !std::filesystem::exists(path, ec)) fail(kNotFound, path + ": no such file");
    std::vector<po::Problem> problems;
    auto document = po::read(path, problems);
    for (const auto& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
    if (!document) fail(kMalformed, "");
    return std::move(*document);
}

LibraryResources library() {
    auto lib = openLibraryResources();
    if (!lib) fail(kFailure, "");  // the reason is on standard error
    return std::move(*lib);
}

int exportCatalogue(const std::string& output) {
    const auto lib = library();
    writePo(output, catalogueTemplate(lib.lookup()));
    return kSuccess;
}

int checkTranslation(const std::string& path) {
    const auto document = readPo(path);
    const auto lib = library();
    const auto findings = checkPo(document, lib.lookup());
    for (const auto& f : findings) std::printf("%s: %s\n", path.c_str(), f.c_str());
    if (findings.empty()) return kSuccess;
    std::fprintf(stderr, "qrxnl: %s: %zu finding%s\n", path.c_str(), findings.size(), findings.size() == 1 ? "" : "s");
    return kMalformed;
}

int pseudo(const std::string& input, const std::string& output) {
    po::Document document;
    if (input == "catalogue") {
        document = catalogueTemplate(library().lookup());
    } else {
        document = readPo(input);
        const auto source = document.headerField("X-Qrx-Source");
        if (source != "catalogue" && source != "messages")
            fail(kMalformed, input + ": not a PO of qrxnl (no X-Qrx-Source of messages or catalogue)");
    }
    writePo(output, pseudoTranslate(std::move(document)));
    return kSuccess;
}

}  // namespace

void addPoCatalogueCommands(CLI::App& app) {
    CLI::App& po = poGroup(app);
    {
        auto output = std::make_shared<std::string>("-");
        CLI::App* cmd = po.add_subcommand(
            "catalogue", "Write a PO template of the catalogue's strings and the dialogs' texts, in UTF-8");
        cmd->add_option("-o,--output", *output, "The template (- for standard output, the default)");
        cmd->footer("Exit status: 0 written, 3 a failed write (an output file is left whole), 64 usage.");
        cmd->callback([output] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return exportCatalogue(*output); }))); });
    }
    {
        auto path = std::make_shared<std::string>();
        CLI::App* cmd = po.add_subcommand(
            "check", "List what keeps a translated PO (catalogue or messages) from working: texts that do not fit, "
                     "mnemonics used twice in a dialog, insertion points lost or added, characters outside the code "
                     "page");
        cmd->add_option("translation", *path, "The translated PO")->required();
        cmd->footer("Exit status: 0 no finding, 1 no such file, 2 a finding (each listed on standard output) or a\n"
                    "file that is not a readable PO, 3 a failure to read the library's resources, 64 usage.");
        cmd->callback([path] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return checkTranslation(*path); }))); });
    }
    {
        auto input = std::make_shared<std::string>("catalogue");
        auto output = std::make_shared<std::string>();
        CLI::App* cmd = po.add_subcommand(
            "pseudo", "Write a pseudo-translation: every text a third longer, with accented letters, insertion points, "
                      "mnemonics and the key after a TAB kept");
        cmd->add_option("input", *input, "A PO template (catalogue or messages), or \"catalogue\" (the default)");
        cmd->add_option("-o,--output", *output, "The pseudo-translated PO (- for standard output)")->required();
        cmd->footer("Exit status: 0 written, 1 no such file, 2 not a readable PO or not one of qrxnl's, 3 a failed\n"
                    "write (an output file is left whole), 64 usage.");
        cmd->callback([input, output] {
            std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return pseudo(*input, *output); })));
        });
    }
}

}  // namespace qrx::tool
