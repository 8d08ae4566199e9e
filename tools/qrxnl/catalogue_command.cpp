// qrxnl catalogue: every non-empty string of the library's catalogue with
// its id and length, as TSV or as JSON with the bundles, read through the
// module handle the library publishes in NlModuleHandle.
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "codepage/code_page_text.h"
#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

std::string tsvEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

struct CatalogueArgs {
    std::string format = "tsv";
    std::string output;
};

int exportCatalogue(const CatalogueArgs& args) {
    std::uint16_t handle = 0;
    auto session = Session::openForResources(handle);
    if (!session) fail(kFailure, "");  // the reason is on standard error
    zephos::Process& p = session->process();

    // The page the library's bundles record: 437, or a translated library's.
    std::uint16_t codePage = kStringCodePage;
    for (unsigned b = 1; b <= 4096; ++b)
        if (auto bytes = p.resource(handle, static_cast<std::uint16_t>(ResourceKind::StringBundle),
                                    static_cast<std::uint16_t>(b))) {
            codePage = bundleCodePage(*bytes).value_or(kStringCodePage);
            break;
        }

    std::ostringstream out;
    nlohmann::json strings = nlohmann::json::array(), bundles = nlohmann::json::array();
    if (args.format == "tsv") out << "id\tlength\ttext\n";
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        const std::string text = p.loadString(handle, static_cast<std::uint16_t>(id));
        if (text.empty()) continue;
        if (args.format == "tsv")
            out << id << '\t' << text.size() << '\t' << tsvEscaped(text) << '\n';
        else
            // JSON is UTF-8; a translated library's texts hold its page's
            // other letters too. The length stays the stored one.
            strings.push_back(
                {{"id", id}, {"length", text.size()}, {"text", codepage::toUtf8(text, codePage).value_or(text)}});
    }
    if (args.format == "json") {
        for (unsigned b = 1; b <= 4096; ++b) {
            auto bytes = p.resource(handle, static_cast<std::uint16_t>(ResourceKind::StringBundle),
                                    static_cast<std::uint16_t>(b));
            if (!bytes) continue;
            auto texts = bundleTexts(*bytes);
            int held = 0;
            if (texts)
                for (auto t : *texts) held += !t.empty();
            bundles.push_back({{"bundle", b},
                               {"firstId", 16 * (b - 1)},
                               {"size", bytes->size()},
                               {"texts", held},
                               {"wellFormed", texts.has_value()}});
        }
        nlohmann::json doc = {{"codePage", codePage}, {"strings", strings}, {"bundles", bundles}};
        out << doc.dump(2) << '\n';
    }

    std::string why;
    if (!writeOutput(args.output.empty() ? "-" : args.output, out.str(), why)) fail(kFailure, "cannot write " + why);
    return kSuccess;
}

}  // namespace

void addCatalogueCommand(CLI::App& app) {
    auto args = std::make_shared<CatalogueArgs>();
    CLI::App* all = app.add_subcommand("catalogue", "Export every non-empty string with its id and length");
    all->add_option("--format", args->format, "tsv (TAB and backslash escaped as \\t and \\\\) or json (with the bundles)")
        ->check(CLI::IsMember({"tsv", "json"}))
        ->capture_default_str();
    all->add_option("-o,--output", args->output, "Write to FILE (replaced whole or not at all); - for standard output, the default");
    all->footer("Exit status: 0 written, 3 a failed write (an output file is left whole), 64 usage.");
    all->callback([args] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return exportCatalogue(*args); }))); });
}

}  // namespace qrx::tool
