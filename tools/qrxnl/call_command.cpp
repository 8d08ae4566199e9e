// qrxnl call: any exported routine from the command line, in a fresh
// simulated process, or one per line of a file with --batch.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/call_report.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/session_options.h"

namespace qrx::tool {

using namespace exit_status;

void addCallCommand(CLI::App& app) {
    auto options = std::make_shared<CallOptions>();
    CLI::App* call = app.add_subcommand("call", "Call any exported routine with typed arguments");
    call->footer(
        "ENTRY is an ordinal (182), an exported hex name (B6) or a routine's name (NlGetMessage).\n"
        "Arguments, one per argument of the routine, in its order:\n"
        "  w:N  a word    l:N  a long    (decimal, 0x hex or negative)\n"
        "  s:TEXT  a far pointer to a zero-terminated copy of TEXT (\\xHH \\t \\n \\0 \\\\)\n"
        "  b:HEX  a far pointer to those bytes      z:SIZE  to SIZE zero bytes\n"
        "  huge:SIZE@OFFSET  into a zeroed huge block   p:SEL:OFF  a raw far pointer   null\n"
        "A pointer argument is shown after the call as its text (in --json, UTF-8 from the code page);\n"
        "a two-byte z: or b: block as the word it holds; --hex as bytes.\n"
        "Exit status: 0 returned, 1 no such entry (or no --batch file), 2 malformed argument,\n"
        "3 the call faulted or another failure, 64 usage (a bad --drive or --codepage among them);\n"
        "a routine that ends the process (NlExitProcess) exits with its result code;\n"
        "with --batch, the highest status of any line.");
    call->add_option("words", options->words, "ENTRY and its arguments");
    addDriveOption(*call, options->drives);
    call->add_option("--batch", options->batch, "run one call per line of FILE (- for standard input), one JSON line each");
    call->add_flag("--hex", options->hex, "show pointer arguments as hex, not text");
    call->add_flag("--json", options->json, "print one JSON object");
    call->add_flag("--trace", options->trace, "print every call into the library on stderr");
    call->add_option("--bytes", options->bytes,
                     "bytes to show of a data item (16) or of a pointer argument (all the call could touch: to the "
                     "end of its block, across a huge block's segments)")
        ->type_name("N");
    call->add_option("--codepage", options->codePage, "the process's code page: 437 (default), 850 or 932");
    call->callback([options]() {
        if (options->batch) {
            if (!options->words.empty()) {
                std::fprintf(stderr, "qrxnl: call --batch takes its calls from the file, not the command line\n");
                std::exit(kUsage);
            }
            std::exit(finishStandardOutput(runCallBatch(*options)));
        }
        auto session = openCallSession(*options);
        if (!session) std::exit(kUsage);  // the drive mappings or the code page asked for
        CallReport report = runCall(*session, options->words, *options);
        if (options->json) {
            std::cout << report.object.dump(2) << '\n';
        } else if (report.object.contains("error")) {
            std::fputs(report.text.c_str(), stderr);
        } else {
            std::cout << report.text;
        }
        // A failed write says so, as for every command.
        std::exit(finishStandardOutput(report.status));
    });
}

}  // namespace qrx::tool
