// qrxnl translate: standard input (or a file) to standard output, between
// EBCDIC and the PC character set, a block at a time through the library's
// NlPcToEbcdic (ordinal 170) or NlEbcdicToPc (171), in place in one segment.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "frame/far_access.h"
#include "tools/qrxnl/commands.h"
#include "tools/common/exit_status.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

constexpr std::uint16_t kPcToEbcdic = 170, kEbcdicToPc = 171;
// A full block's length still fits the 16-bit count passed to the library.
constexpr std::uint16_t kBlock = 32768;

struct TranslateArgs {
    bool toPc = false, toEbcdic = false;
    std::string file;
};

int run(const TranslateArgs& args) {
    std::FILE* in = stdin;
    if (!args.file.empty() && args.file != "-") {
        in = std::fopen(args.file.c_str(), "rb");
        if (in == nullptr) {
            // errno is copied before the calls that build and print the message can change it,
            // because it also selects the exit status.
            const int why = errno;
            std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(args.file, why).c_str());
            return why == ENOENT || why == ENOTDIR ? kNotFound : kFailure;
        }
    }
    SessionOptions options;
    options.embedded = false;
    std::string error;
    auto session = Session::open(options, error);
    if (!session) {
        std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
        if (in != stdin) std::fclose(in);
        return kFailure;
    }
    zephos::Process& p = session->process();
    const FarPtr block = p.newSegment(kBlock);
    // A host view of the segment's own bytes: fread fills it, the library translates it in place
    // and fwrite sends it on, with no copy between.
    auto host = writeSpan(p.segments(), block, kBlock);
    const std::uint16_t ordinal = args.toPc ? kEbcdicToPc : kPcToEbcdic;
    int status = 0;
    int readError = 0;
    for (;;) {
        // Cleared before each read, so that a value left by an earlier call is not taken for this
        // read's error.
        errno = 0;
        // Only a read of zero bytes ends the loop; a short one is translated like any other. An
        // input of 40000 bytes gives blocks of 32768 and 7232, then zero.
        std::size_t got = std::fread(host.data(), 1, kBlock, in);
        if (got == 0) {
            readError = errno;
            break;
        }
        CallOutcome r = session->thread().call(session->library(), ordinal,
                                               {block, block, static_cast<std::uint16_t>(got)});
        if (!r.returned()) {
            std::fprintf(stderr, "qrxnl: the translation failed: %s\n", r.faultText().c_str());
            status = kFailure;
            break;
        }
        if (std::fwrite(host.data(), 1, got, stdout) != got) {
            std::fprintf(stderr, "qrxnl: cannot write the output\n");
            status = kFailure;
            break;
        }
    }
    // Tested after every way out of the loop, since zero bytes may mean either the end or an
    // error. A failed read makes the status a failure even when earlier blocks were written; EIO
    // stands in when no errno was kept.
    if (std::ferror(in)) {
        // fopen takes a directory; its first read is what refuses it.
        const std::string name = in == stdin ? "standard input" : args.file;
        std::fprintf(stderr, "qrxnl: cannot read %s\n", systemError(name, readError ? readError : EIO).c_str());
        status = kFailure;
    }
    // Standard input was not opened here, so it is left open.
    if (in != stdin) std::fclose(in);
    return status;
}

}  // namespace

void addTranslateCommand(CLI::App& app) {
    auto args = std::make_shared<TranslateArgs>();
    CLI::App* cmd = app.add_subcommand("translate", "Translate bytes between EBCDIC and the PC character set");
    auto* toPc = cmd->add_flag("--to-pc", args->toPc, "EBCDIC in, PC out (NlEbcdicToPc)");
    auto* toEbcdic = cmd->add_flag("--to-ebcdic", args->toEbcdic, "PC in, EBCDIC out (NlPcToEbcdic)");
    toPc->excludes(toEbcdic);
    cmd->add_option("file", args->file, "The input file (default: standard input)");
    cmd->footer("Exit status: 0 translated, 1 no such input file, 3 a failed read or write, 64 usage.");
    cmd->callback([args] {
        // The exclusion above refuses both flags together and this refuses neither, so run can
        // choose the ordinal from toPc alone.
        if (!args->toPc && !args->toEbcdic) throw CLI::RequiredError("--to-pc or --to-ebcdic");
        std::exit(finishStandardOutput(run(*args)));
    });
}

}  // namespace qrx::tool
