// qrxnl po catalogue, po check and po pseudo: the library's catalogue and
// dialogs as a PO template, a translated PO (catalogue or messages) checked
// before it is built, and a pseudo-translation of either.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tools/po/po_file.h"
#include "tools/po/po_update.h"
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

// Formats the whole document in memory before the output is opened. A failed write ends the
// command with status 3.
void writePo(const std::string& path, const po::Document& document) {
    std::string why;
    if (!writeOutput(path, po::format(document), why)) fail(kFailure, "cannot write " + why);
}

// The PO at `path`: not found (1) for a file that is not there, malformed
// (2), each problem printed, for one that is not a readable PO.
po::Document readPo(const std::string& path) {
    // With an error code passed in, the existence check reports a failing system call there and
    // does not throw. Standard input has no path to check and is left out.
    std::error_code ec;
    if (path != "-" && !std::filesystem::exists(path, ec)) fail(kNotFound, path + ": no such file");
    std::vector<po::Problem> problems;
    auto document = po::read(path, problems);
    // Printed whether or not a document came back, so a PO that could be read may still show
    // problems here while the command goes on.
    for (const auto& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
    // The message is empty because the loop above has already printed the reasons.
    if (!document) fail(kMalformed, "");
    // Moved out of the optional, since returning the dereferenced value alone would copy the whole
    // document.
    return std::move(*document);
}

LibraryResources library() {
    auto lib = openLibraryResources();
    if (!lib) fail(kFailure, "");  // the reason is on standard error
    return std::move(*lib);
}

// Makes the template from the library's resources and, if a resource folder was given, adds
// references to its entries. The library object is kept in a local for as long as its lookup is in
// use.
int exportCatalogue(const std::string& output, const std::string& resources) {
    const auto lib = library();
    auto document = catalogueTemplate(lib.lookup());
    if (!resources.empty()) {
        std::error_code ec;
        // Checked before anything is written, so a wrong --resources path leaves the output file
        // as it was. An error while checking counts as no such folder.
        if (!std::filesystem::is_directory(std::filesystem::path(resources) / "strings", ec))
            fail(kNotFound, resources + ": no resource sources (no strings folder)");
        addReferences(document, resourceReferences(resources));
    }
    writePo(output, document);
    return kSuccess;
}

// Reads the PO and the optional template before opening the library, so a wrong path is reported
// without loading any resources. Findings go to standard output and the summary to standard error,
// which keeps the list usable in a pipe.
int checkTranslation(const std::string& path, const std::string& templatePath) {
    const auto document = readPo(path);
    // Stays empty without --template, and checkPo then gets a null pointer. It is declared out
    // here because checkPo is given a pointer into it.
    std::optional<po::Document> original;
    if (!templatePath.empty()) original = readPo(templatePath);
    const auto lib = library();
    const auto findings = checkPo(document, lib.lookup(), original ? &*original : nullptr);
    std::size_t warnings = 0;
    for (const auto& f : findings) {
        std::printf("%s\n", f.describe(path).c_str());
        // The flag adds 1 for a warning and 0 for a refusal, so the refusals are the rest: 5
        // findings with 2 warnings print as 3 the build refuses and 2 warnings.
        warnings += f.warning;
    }
    if (findings.empty()) return kSuccess;
    const std::size_t refusals = findings.size() - warnings;
    std::fprintf(stderr, "qrxnl: %s: %zu finding%s (%zu the build refuses, %zu warning%s)\n", path.c_str(),
                 findings.size(), findings.size() == 1 ? "" : "s", refusals, warnings, warnings == 1 ? "" : "s");
    // Warnings alone also end with this status. A script that wants to tell them from refusals has
    // to read the summary or the findings.
    return kMalformed;
}

// Merges the newer template into the translation. Both documents are fully in memory before the
// write, which is why the output may be the translation's own file.
int update(const std::string& translation, const std::string& templatePath, const std::string& output) {
    const auto document = readPo(translation);
    const auto original = readPo(templatePath);
    // Entries are matched by their context, and those of a catalogue PO and a messages PO name
    // different things. Templates of another kind are therefore turned away before the merge.
    if (original.headerField("X-Qrx-Source") != document.headerField("X-Qrx-Source"))
        fail(kMalformed, templatePath + ": not a template of the translation's kind (X-Qrx-Source differs)");
    // An empty output means that -o was not given and the translation is replaced. If the
    // translation was "-", the result goes to standard output.
    writePo(output.empty() ? translation : output, po::updated(document, original));
    return kSuccess;
}

// Pseudo-translates either a template made on the spot or a PO that was read.
int pseudo(const std::string& input, const std::string& output) {
    po::Document document;
    // The bare word selects the library's own catalogue, so a file of exactly that name has to be
    // given with a directory, as in ./catalogue.
    if (input == "catalogue") {
        // The temporary library lives until the end of this statement, so the template has to be
        // complete by then and must not refer back to it.
        document = catalogueTemplate(library().lookup());
    } else {
        document = readPo(input);
        // Only a PO that was read needs this check, as the template made above is of a known kind.
        const auto source = document.headerField("X-Qrx-Source");
        if (source != "catalogue" && source != "messages")
            fail(kMalformed, input + ": not a PO of qrxnl (no X-Qrx-Source of messages or catalogue)");
    }
    writePo(output, pseudoTranslate(std::move(document)));
    return kSuccess;
}

}  // namespace

// Adds four commands to the shared po group. Each block has its own shared strings, which the
// options fill by reference and the callback reads after this function has returned.
void addPoCatalogueCommands(CLI::App& app) {
    CLI::App& po = poGroup(app);
    {
        auto output = std::make_shared<std::string>("-");
        // Empty means that no references are added.
        auto resources = std::make_shared<std::string>();
        CLI::App* cmd = po.add_subcommand(
            "catalogue", "Write a PO template of the catalogue's strings and the dialogs' texts, in UTF-8");
        cmd->add_option("-o,--output", *output, "The template (- for standard output, the default)");
        cmd->add_option("--resources", *resources,
                        "The resource sources (the tree's resources/ folder): each entry gets a reference (#:) to "
                        "its text's line");
        cmd->footer("Exit status: 0 written, 1 no resource sources where --resources points, 3 a failed write (an\n"
                    "output file is left whole), 64 usage.");
        cmd->callback([output, resources] {
            std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return exportCatalogue(*output, *resources); })));
        });
    }
    {
        auto path = std::make_shared<std::string>();
        // Empty means that no template was given, which checkTranslation tests for.
        auto templatePath = std::make_shared<std::string>();
        CLI::App* cmd = po.add_subcommand(
            "check", "List, as FILE:LINE: of each entry, everything the build (catalogue) or compile --po (messages) "
                     "would refuse, and warnings: texts that do not fit, mnemonics used twice in a dialog, fuzzy "
                     "entries, a double-byte character under a prompt's closing zero");
        cmd->add_option("translation", *path, "The translated PO")->required();
        cmd->add_option("--template", *templatePath,
                        "For a messages PO: the template it was made from, as compile --po --template takes it");
        cmd->footer("Exit status: 0 no finding, 1 no such file, 2 a finding (each listed on standard output; the\n"
                    "build or compile refuses the PO unless every finding is a warning) or a file that is not a\n"
                    "readable PO, 3 a failure to read the library's resources, 64 usage.");
        cmd->callback([path, templatePath] {
            std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return checkTranslation(*path, *templatePath); })));
        });
    }
    {
        auto translation = std::make_shared<std::string>();
        auto templatePath = std::make_shared<std::string>();
        // Left empty on purpose, unlike the "-" of the catalogue command: update takes an empty
        // output as the translation's own path.
        auto output = std::make_shared<std::string>();
        CLI::App* cmd = po.add_subcommand(
            "update", "Bring a translation up to a newer template by msgctxt: a changed text keeps its translation as "
                      "fuzzy with the old msgid (#|), the header takes the template's X-Qrx fields");
        cmd->add_option("translation", *translation, "The translated PO")->required();
        cmd->add_option("template", *templatePath, "The newer template (po messages or po catalogue)")->required();
        cmd->add_option("-o,--output", *output, "Where to write (the translation itself by default; - for standard "
                                                "output)");
        cmd->footer("Exit status: 0 written, 1 no such file, 2 not a readable PO, or a template of another kind, 3 a\n"
                    "failed write (an output file is left whole), 64 usage.");
        cmd->callback([translation, templatePath, output] {
            std::exit(finishStandardOutput(
                runCommand("qrxnl", [&] { return update(*translation, *templatePath, *output); })));
        });
    }
    {
        // This default is the word that pseudo compares with, so the command without an input
        // works on the library's catalogue.
        auto input = std::make_shared<std::string>("catalogue");
        auto output = std::make_shared<std::string>();
        CLI::App* cmd = po.add_subcommand(
            "pseudo", "Write a pseudo-translation: every text a third longer, with accented letters, insertion points, "
                      "mnemonics and the key after a TAB kept");
        cmd->add_option("input", *input, "A PO template (catalogue or messages), or \"catalogue\" (the default)");
        // Required, as there is no default that would be right for both a template file and the
        // catalogue.
        cmd->add_option("-o,--output", *output, "The pseudo-translated PO (- for standard output)")->required();
        cmd->footer("Exit status: 0 written, 1 no such file, 2 not a readable PO or not one of qrxnl's, 3 a failed\n"
                    "write (an output file is left whole), 64 usage.");
        cmd->callback([input, output] {
            std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return pseudo(*input, *output); })));
        });
    }
}

}  // namespace qrx::tool
