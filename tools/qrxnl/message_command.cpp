// qrxnl message: one message through NlGetMessage, in a fresh process.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/session.h"

namespace qrx::tool {

namespace {

struct MessageArgs {
    SessionOptions session;
    std::string file = "QRX.MSG";
    unsigned number = 0;
    std::vector<std::string> insertions;
    unsigned bufferLength = 1024;
    bool verbose = false;
};

// Exit statuses a script can tell apart.
constexpr int kExitAbsent = 1;      // the file has no such message
constexpr int kExitNoFile = 2;      // the message file was not found
constexpr int kExitOther = 3;       // any other failure
constexpr int kExitUsage = 64;

// The delivered text for a terminal: up to its zero byte, with the file's
// CR LF line ends as plain line ends.
std::string forTerminal(std::string text) {
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) out += text[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

int run(const MessageArgs& args) {
    if (args.number > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: message numbers run from 0 to 65535\n");
        return kExitUsage;
    }
    if (args.bufferLength < 11 || args.bufferLength > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: the buffer length runs from 11 to 65535\n");
        return kExitUsage;
    }
    std::string error;
    auto session = Session::open(args.session, error);
    if (!session) {
        std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
        return kExitUsage;
    }
    zephos::Process& p = session->process();
    if (args.verbose)
        std::fprintf(stderr, "qrxnl: process %u, current directory %s, DPATH=%s\n", p.id(),
                     p.currentDirectory().c_str(), session->dpath().empty() ? "(not set)" : session->dpath().c_str());
    const auto length = static_cast<std::uint16_t>(args.bufferLength);
    FarPtr buffer = p.newSegment(length), outLength = p.newSegment(2), name = p.newString(args.file);
    FarPtr table = p.newSegment(static_cast<std::uint32_t>(4 * std::max<std::size_t>(1, args.insertions.size())));
    if (buffer.isNull() || name.isNull() || table.isNull() || args.file.size() > 0xFFF0) {
        std::fprintf(stderr, "qrxnl: the arguments do not fit the simulated memory\n");
        return kExitUsage;
    }
    for (std::size_t i = 0; i < args.insertions.size(); ++i)
        writeFar(p.segments(), table + static_cast<std::uint16_t>(4 * i), p.newString(args.insertions[i]));

    CallOutcome r = session->thread().call(
        session->library(), 182,
        {table, args.insertions.size(), buffer, length, args.number, name, outLength});
    if (!r.returned()) {
        std::fprintf(stderr, "qrxnl: the call failed: %s\n",
                     r.fault ? r.fault->describe().c_str() : "no such entry");
        return kExitOther;
    }
    const std::uint16_t rc = r.regs.ax;
    const std::uint16_t got = std::min<std::uint16_t>(readWord(p.segments(), outLength), length);
    auto bytes = readSpan(p.segments(), buffer, got);
    const std::string text = forTerminal(std::string(bytes.begin(), bytes.end()));
    if (rc == code::kOk) {
        std::printf("%s\n", text.c_str());
        return 0;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    if (rc == code::kMessageNotFound) return kExitAbsent;
    if (rc == code::kMessageFileNotFound) {
        std::fprintf(stderr, "qrxnl: searched the current directory, DPATH=%s and the boot drive's root\n",
                     session->dpath().empty() ? "(not set)" : session->dpath().c_str());
        return kExitNoFile;
    }
    std::fprintf(stderr, "qrxnl: message %u of %s was not delivered (code %u)\n", args.number,
                 args.file.c_str(), rc);
    return kExitOther;
}

}  // namespace

void addMessageCommand(CLI::App& app) {
    auto args = std::make_shared<MessageArgs>();
    if (const char* dpath = std::getenv("DPATH")) args->session.dpath = dpath;
    CLI::App* cmd = app.add_subcommand("message", "Print a numbered message, as NlGetMessage delivers it");
    cmd->add_option("number", args->number, "The message number")->required();
    cmd->add_option("insertions", args->insertions, "Texts for %1, %2, ... (at most 9)");
    cmd->add_option("-f,--file", args->file, "Message file: a bare name searched along DPATH, or a Zephos path")
        ->capture_default_str();
    cmd->add_option("--dpath", args->session.dpath,
                    "Directories searched for a bare file name: Linux directories joined by ':', "
                    "or a Zephos list joined by ';' (default: $DPATH)");
    cmd->add_option("-d,--drive", args->session.drives, "Map a drive letter to a Linux directory, as LETTER=DIR (C=/ by default)");
    cmd->add_option("-C,--directory", args->session.currentDirectory, "The process's current directory (a Linux directory)");
    cmd->add_flag("!--no-builtin", args->session.embedded, "Do not append the built-in QRX.MSG to DPATH");
    cmd->add_flag("--follow-links", args->session.followLinks,
                  "Follow symbolic links even where they lead outside a drive's directory");
    cmd->add_flag("--trace", args->session.trace, "Trace every call into the library on stderr");
    cmd->add_flag("-v,--verbose", args->verbose, "Show the simulated process's set-up on stderr");
    cmd->add_option("--buffer", args->bufferLength, "The caller's buffer length")->capture_default_str();
    cmd->callback([args] { std::exit(run(*args)); });
}

}  // namespace qrx::tool
