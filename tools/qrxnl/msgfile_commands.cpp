// qrxnl compile and qrxnl dump: message files from and to their source.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "msgfile/msgfile.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/input_file.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/message_file_io.h"
#include "tools/qrxnl/po_messages_command.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

// Filled by the options that addCompileCommand binds to these fields, and read by compile only
// once parsing is over. The output has no default here because -o is required.
struct CompileArgs {
    std::string source;
    std::string output;
    bool statistics = false;
    std::uint16_t codePage = 0;  // 0: the source's own codepage line, else none recorded
};

// Parses the source into a catalogue and builds the file image from it in memory. Nothing is
// written until both steps have succeeded, so a source error leaves an existing output file alone.
int compile(const CompileArgs& args) {
    const std::string text = readInput(args.source);
    // Used only in the error messages, so that input from "-" is named in words.
    const std::string shownName = args.source == "-" ? "standard input" : args.source;
    msgfile::Error error;
    auto catalog = msgfile::parseSource(text, error, args.codePage);
    // The build runs only when the parse gave a catalogue. Both steps fill the same error, which
    // therefore holds the reason of the one that failed.
    auto file = catalog ? msgfile::build(*catalog, error) : std::nullopt;
    if (!file) {
        // Only a positive line goes into the FILE:LINE: form; an error without a line names the
        // file alone.
        if (error.line > 0)
            std::fprintf(stderr, "%s:%d: %s\n", shownName.c_str(), error.line, error.message.c_str());
        else
            std::fprintf(stderr, "%s: %s\n", shownName.c_str(), error.message.c_str());
        return kMalformed;
    }
    writeMessageFile(*file, args.output);
    if (args.statistics) {
        std::size_t absent = 0;
        // A record that starts with "?" or is exactly "H" and a line end only fills its number, so
        // it counts as absent and not as a message.
        for (const auto& r : catalog->records) absent += r[0] == '?' || r == "H\r\n";
        // The last number is the first plus the record count less one, absent ones included: 10
        // records from 100, 3 of them absent, print as 7 messages from 100 to 109.
        std::fprintf(statisticsStream(args.output),
                     "%s: %zu messages (%zu numbers absent) from %u to %zu, %s index, %zu bytes\n",
                     shownOutput(args.output).c_str(), catalog->records.size() - absent, absent, catalog->first,
                     catalog->first + catalog->records.size() - 1, catalog->wideIndex ? "32-bit" : "16-bit",
                     file->size());
    }
    return kSuccess;
}

struct DumpArgs {
    std::string file;
    std::string output = "-";
};

// Streams the message source piece by piece into the output file. Opening the input comes first,
// so a bad input name is reported before the output is touched.
int dump(const DumpArgs& args) {
    const std::unique_ptr<msgfile::FileSource> source = openMessageFile(args.file);
    // Line by line into the output; a file is put in place only when the
    // whole input was read, so a malformed one leaves it untouched.
    OutputFile out;
    if (!out.open(args.output)) fail(kFailure, "cannot write " + out.error());
    msgfile::Error error;
    bool writeFailed = false;
    // The assignment yields true and the negation turns it to false, so a failed write sets
    // writeFailed and makes the callback return false. The flag is what tells a write failure from
    // a malformed input afterwards, since ok alone does not say which one it was.
    const bool ok = msgfile::dump(
        *source, [&](std::string_view piece) { return out.write(piece) || !(writeFailed = true); }, error);
    if (!ok && !writeFailed) fail(kMalformed, args.file + " is not a message file: " + error.message);
    // The commit is reached only if no write failed, and its own failure gives the same status and
    // message.
    if (writeFailed || !out.commit()) fail(kFailure, "cannot write " + out.error());
    return kSuccess;
}

}  // namespace

// The callback runs during parsing, after this function has returned. The options write through
// references into the two argument structs, so shared pointers captured by the callback keep them
// alive until then.
void addCompileCommand(CLI::App& app) {
    auto args = std::make_shared<CompileArgs>();
    auto fromPo = std::make_shared<PoCompileArgs>();
    CLI::App* cmd = app.add_subcommand(
        "compile", "Compile a message source, or a translated PO (--po), into a message file (silent on success)");
    CLI::Option* source = cmd->add_option("source", args->source, "The message source, - for standard input");
    CLI::Option* po = cmd->add_option("--po", fromPo->po,
                                      "Build the file from this translated PO alone (made by qrxnl po messages)");
    // Giving both a source and --po is a usage error that the parser reports itself.
    source->excludes(po);
    cmd->add_option("-o,--output", args->output,
                    "The message file to write (replaced whole or not at all), - for standard output")
        ->required();
    // Bound to the PO arguments for both ways of compiling; the callback copies it over for a
    // plain source. Without the option it stays at 0.
    cmd->add_option("--codepage", fromPo->codePage,
                    "The code page of the texts, recorded in the file: of a source (read by its lead bytes under "
                    "932; the source's own codepage line otherwise), or with --po of the file (the PO's by default)")
        ->check(CLI::IsMember({437, 850, 932}));
    cmd->add_option("--template", fromPo->templatePath,
                    "With --po: the template the PO was made from; its header describes the file, and an edited msgid "
                    "is named with its original text")
        ->needs(po);
    cmd->add_flag("--use-fuzzy", fromPo->useFuzzy, "With --po: take fuzzy entries' translations instead of refusing them")
        ->needs(po);
    cmd->add_flag("--statistics", args->statistics, "Report the messages, the absent numbers and the file's size");
    cmd->footer("Exit status: 0 compiled, 1 no such source file, 2 a source error (the message named) or a\n"
                "translation refused (the entry named), 3 a failed read or write (the old output file is left\n"
                "whole), 64 usage.");
    cmd->callback([args, fromPo, source, po] {
        if (po->count()) {
            // The output and the statistics flag are bound to the source arguments, so they have
            // to be copied before compileFromPo reads them.
            fromPo->output = args->output;
            fromPo->statistics = args->statistics;
            std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return compileFromPo(*fromPo); })));
        }
        // Neither the source nor --po can be marked as required, as each is valid without the
        // other. The case of neither is caught here.
        if (!source->count()) {
            std::fprintf(stderr, "qrxnl: compile needs a message source or --po TRANSLATION.po\n");
            std::exit(kUsage);
        }
        args->codePage = fromPo->codePage;
        // The status passes through finishStandardOutput, so a failed flush of standard output
        // turns a success into a failure.
        std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return compile(*args); })));
    });
}

void addDumpCommand(CLI::App& app) {
    auto args = std::make_shared<DumpArgs>();
    CLI::App* cmd = app.add_subcommand("dump", "Print a message file as message source");
    cmd->add_option("file", args->file, "The message file, or builtin:QRX.MSG or builtin:HSM001.MSG")->required();
    cmd->add_option("-o,--output", args->output, "Write the source to FILE (- for standard output, the default)")
        ->capture_default_str();
    cmd->footer("Exit status: 0 dumped, 1 no such file, 2 not a message file or not a regular file, 3 a failed\n"
                "read or write, 64 usage.");
    cmd->callback([args] { std::exit(finishStandardOutput(runCommand("qrxnl", [&] { return dump(*args); }))); });
}

}  // namespace qrx::tool
