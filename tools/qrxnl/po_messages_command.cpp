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
    std::uint16_t codePage = 0;  // 0: the one the file records, else 437
    std::string output = "-";
};

// Reads the input as a message file and, failing that, as message source, then writes the
// catalogue as a PO template. Each failure before the final write returns without touching the
// output.
int exportMessages(const ExportArgs& args) {
    // A span owns nothing, so this buffer is declared outside the call and kept for the whole
    // function, in case the bytes lie in it.
    std::vector<std::uint8_t> owned;
    const std::span<const std::uint8_t> bytes = readMessageFile(args.file, owned);
    msgfile::Error error;
    auto catalog = msgfile::read(bytes, error);
    // A message source gives the template its references and comments too.
    std::optional<po::SourceNotes> notes;
    // Input that starts with 0xFF is not tried as source, and its error as a message file is
    // reported further down. Empty input is tried; testing for it first also guards the access to
    // the first byte.
    if (!catalog && (bytes.empty() || bytes[0] != 0xFF)) {
        const std::string_view source(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        msgfile::Error sourceError;
        // A successful parse replaces the empty catalogue, and the rest of the function no longer
        // needs to know which form the input had. The separate error keeps both reasons for the
        // message below.
        if ((catalog = msgfile::parseSource(source, sourceError, args.codePage))) {
            notes = po::sourceNotes(source, args.file);
        } else {
            std::fprintf(stderr, "qrxnl: %s is neither a message file (%s) nor a message source (line %d: %s)\n",
                         args.file.c_str(), error.message.c_str(), sourceError.line, sourceError.message.c_str());
            return kMalformed;
        }
    }
    // Reached without a catalogue only for input starting with 0xFF, because the source attempt
    // above has either filled it or returned.
    if (!catalog) {
        std::fprintf(stderr, "qrxnl: %s is not a message file: %s\n", args.file.c_str(), error.message.c_str());
        return kMalformed;
    }
    po::MessageRefusal refusal;
    // The option wins over the recorded page, and 437 is the last resort. A file that records 850
    // is read as 850 without the option, and as 437 with --codepage 437.
    const std::uint16_t codePage = args.codePage ? args.codePage : catalog->codePage ? catalog->codePage : 437;
    // The notes exist only for a message source; for a message file the pointer is null. A text
    // that cannot be carried over gives no document, and the refusal says why.
    auto document = po::messagesToPo(*catalog, codePage, refusal, notes ? &*notes : nullptr);
    if (!document) {
        std::fprintf(stderr, "qrxnl: %s: %s\n", args.file.c_str(), refusal.describe().c_str());
        return kMalformed;
    }
    std::string why;
    if (!writeOutput(args.output, po::format(*document), why)) fail(kFailure, "cannot write " + why);
    return kSuccess;
}


// The PO at `path`, or the exit status with the reason printed: 1 for a
// file that is not there, 2 for one that is no readable PO.
std::optional<po::Document> readPoFile(const std::string& path, int& status) {
    // A missing file is "not found", as for a message source.
    if (path != "-" && ::access(path.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        // errno still holds the result of the access call, as nothing has been called since that
        // could change it.
        std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(path, errno).c_str());
        status = kNotFound;
        return std::nullopt;
    }
    std::vector<po::Problem> problems;
    auto document = po::read(path, problems);
    // The problems are printed only when no document came back. The status is set only on failure
    // too, so the caller's initial value stands after a good read.
    if (!document) {
        for (const po::Problem& p : problems) std::fprintf(stderr, "qrxnl: %s\n", p.describe().c_str());
        status = kMalformed;
    }
    return document;
}

}  // namespace

// Rebuilds a message file from the PO: read it and the optional template, import the entries,
// build the file, and write it last. Any failure up to the build returns with the old output file
// unchanged.
int compileFromPo(const PoCompileArgs& args) {
    int status = kSuccess;
    const auto document = readPoFile(args.po, status);
    if (!document) return status;
    std::optional<po::Document> original;
    // The assignment in the condition runs only when a template was named. If that read fails,
    // status already holds the reason's code.
    if (!args.templatePath.empty() && !(original = readPoFile(args.templatePath, status))) return status;
    const std::string shown = args.po == "-" ? "standard input" : args.po;
    po::MessageImportOptions options;
    // Set only when --codepage was given, so that otherwise the options keep their own default and
    // 0 is not passed on as a code page.
    if (args.codePage) options.codePage = args.codePage;
    options.useFuzzy = args.useFuzzy;
    // The options hold only a pointer, so the template document has to outlive the import below.
    if (original) options.templateDocument = &*original;
    po::MessageImportCounts counts;
    std::vector<po::MessageRefusal> refusals;
    auto catalog = po::messagesFromPo(*document, options, counts, refusals);
    if (!catalog) {
        for (const po::MessageRefusal& r : refusals) {
            const std::string where = r.line ? shown + ":" + std::to_string(r.line) : shown;
            std::fprintf(stderr, "qrxnl: %s: %s\n", where.c_str(), r.describe().c_str());
        }
        std::fprintf(stderr, "qrxnl: %s: %zu refused; nothing written\n", shown.c_str(), refusals.size());
        return kMalformed;
    }
    // Warnings do not stop the build, and they are printed before it, so they appear even if the
    // build then fails.
    for (const po::MessageRefusal& w : counts.warnings) {
        const std::string where = w.line ? shown + ":" + std::to_string(w.line) : shown;
        std::fprintf(stderr, "qrxnl: %s: warning: %s\n", where.c_str(), w.describe().c_str());
    }
    msgfile::Error error;
    // Entries that were accepted one by one can still break a limit of the file format, so this
    // step has its own failure path.
    auto file = msgfile::build(*catalog, error);
    if (!file) {
        std::fprintf(stderr, "qrxnl: %s: %s; nothing written\n", shown.c_str(), error.message.c_str());
        return kMalformed;
    }
    writeMessageFile(*file, args.output);
    if (args.statistics) {
        // Translated and untranslated together make the message count: 30 and 15 print as 45
        // messages. The last number comes from the record count, so 50 records from 100 end at
        // 149.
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

// The po group is made on first use, so this may be called before or after the catalogue commands
// are added.
void addPoMessagesCommand(CLI::App& app) {
    auto args = std::make_shared<ExportArgs>();
    CLI::App* cmd = poGroup(app).add_subcommand(
        "messages", "Write a message file as a PO template: one entry per present message, the rest in the header");
    cmd->add_option("file", args->file,
                    "The message file, builtin:QRX.MSG or builtin:HSM001.MSG, or a message source (whose line numbers "
                    "become references and whose comments above a message extracted comments)")
        ->required();
    // The check limits the value to the three listed pages but does not apply to the default of 0,
    // which stands for no choice.
    cmd->add_option("--codepage", args->codePage,
                    "The code page of the file's texts: 437, 850 or 932 (default: the one the file records, else 437)")
        ->check(CLI::IsMember({437, 850, 932}));
    cmd->add_option("-o,--output", args->output,
                    "The PO template to write (replaced whole or not at all), - for standard output (the default)");
    cmd->footer("Exit status: 0 written, 1 no such file, 2 not a message file, or a text that would not come back\n"
                "the same from the code page, 3 a failed read or write (an output file is left whole), 64 usage.");
    // The callback holds a share of the arguments, because the local pointer is gone by the time
    // the command is parsed.
    cmd->callback([args] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return exportMessages(*args); }))); });
}

}  // namespace qrx::tool
