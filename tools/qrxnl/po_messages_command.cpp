// qrxnl po messages and qrxnl compile --po: a message file as a PO template
// for translators, and the file rebuilt from the translated PO alone.
#include "tools/qrxnl/po_messages_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "msgfile/msgfile.h"
#include "tools/po/message_po.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/message_file_io.h"
#include "tools/qrxnl/po_group.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

struct ExportArgs {
    std::string file;
    std::uint16_t codePage = 437;
    std::string output = "-";
};

int exportMessages(const ExportArgs& args) {
    std::vector<std::uint8_t> owned;
    const std::span<const std::uint8_t> bytes = readMessageFile(args.file, owned);
    msgfile::Error error;
    auto catalog = msgfile::read(bytes, error);
    if (!catalog) {
        std::fprintf(stderr, "qrxnl: %s is not a message file: %s\n", args.file.c_str(), error.message.c_str());
        return kMalformed;
    }
    po::MessageRefusal refusal;
    auto document = po::messagesToPo(*catalog, args.codePage, refusal);
    if (!document) {
        std::fprintf(stderr, "qrxnl: %s: %s\n", args.file.c_str(), refusal.describe().c_str());
        return kMalformed;
    }
    std::string why;
    if (!writeOutput(args.output, po::format(*document), why)) fail(kFailure, "cannot write " + why);
    return kSuccess;
}

}  // namespace

int compileFromPo(const PoCompileArgs& args) {
    // A missing file is "not found", as for a message source.
    if (args.po != "-" && ::access(args.po.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(args.po, errno).c_str());
        return kNotFound;
    }
    const std::string shown = args.po == "-" ? "standard input" : args.po;
    std::vector<po::Problem> problems;
    auto document = po::read(args.po, problems);
    if (!document) {
        for (const po::Problem& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
        return kMalformed;
    }
    po::MessageImportOptions options;
    if (args.codePage) options.codePage = args.codePage;
    options.useFuzzy = args.useFuzzy;
    po::MessageImportCounts counts;
    std::vector<po::MessageRefusal> refusals;
    auto catalog = po::messagesFromPo(*document, options, counts, refusals);
    if (!catalog) {
        for (const po::MessageRefusal& r : refusals)
            std::fprintf(stderr, "qrxnl: %s: %s\n", shown.c_str(), r.describe().c_str());
        std::fprintf(stderr, "qrxnl: %s: %zu refused; nothing written\n", shown.c_str(), refusals.size());
        return kMalformed;
    }
    msgfile::Error error;
    auto file = msgfile::build(*catalog, error);
    if (!file) {
        std::fprintf(stderr, "qrxnl: %s: %s; nothing written\n", shown.c_str(), error.message.c_str());
        return kMalformed;
    }
    writeMessageFile(*file, args.output);
    if (args.statistics) {
        std::fprintf(statisticsStream(args.output),
                     "%s: %zu messages from %u to %zu: %zu translated (%zu of them fuzzy), %zu untranslated "
                     "(original text kept); %zu numbers absent, %s index, %zu bytes\n",
                     shownOutput(args.output).c_str(),
                     counts.translated + counts.untranslated, catalog->first,
                     catalog->first + catalog->records.size() - 1, counts.translated, counts.fuzzy,
                     counts.untranslated, counts.absent, catalog->wideIndex ? "32-bit" : "16-bit", file->size());
    }
    return kSuccess;
}

void addPoMessagesCommand(CLI::App& app) {
    auto args = std::make_shared<ExportArgs>();
    CLI::App* cmd = poGroup(app).add_subcommand(
        "messages", "Write a message file as a PO template: one entry per present message, the rest in the header");
    cmd->add_option("file", args->file, "The message file, or builtin:QRX.MSG or builtin:HSM001.MSG")->required();
    cmd->add_option("--codepage", args->codePage, "The code page of the file's texts: 437 (default), 850 or 932")
        ->check(CLI::IsMember({437, 850, 932}));
    cmd->add_option("-o,--output", args->output,
                    "The PO template to write (replaced whole or not at all), - for standard output (the default)");
    cmd->footer("Exit status: 0 written, 1 no such file, 2 not a message file, or a text that would not come back\n"
                "the same from the code page, 3 a failed read or write (an output file is left whole), 64 usage.");
    cmd->callback([args] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return exportMessages(*args); }))); });
}

}  // namespace qrx::tool
