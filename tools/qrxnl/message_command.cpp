// qrxnl message: one message through NlGetMessage, in a fresh process.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codepage/code_page_text.h"
#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "tools/qrxnl/commands.h"
#include "tools/common/exit_status.h"
#include "tools/qrxnl/message_search.h"
#include "tools/common/output_file.h"
#include "tools/qrxnl/session.h"
#include "tools/qrxnl/session_options.h"
#include "tools/common/hex_text.h"

namespace qrx::tool {

namespace {

using namespace exit_status;

struct MessageArgs {
    SessionOptions session;
    std::string file = "QRX.MSG";
    unsigned number = 0;
    std::vector<std::string> insertions;
    unsigned bufferLength = 1024;
    bool verbose = false;
    bool raw = false;
    bool json = false;
    bool utf8 = false;
};

// The delivered text for a person: up to its zero byte, with the file's
// CR LF line ends as plain line ends.
std::string forReading(std::string text) {
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) out += text[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// As the text is shown on `stream`: in UTF-8 when asked, and with control
// bytes escaped when the stream is a terminal.
std::string shown(const std::string& text, bool utf8, std::FILE* stream) {
    std::string out = text;
    if (utf8) {
        if (auto converted = codepage::toUtf8(text, 437)) out = *converted;
    }
    return ::isatty(::fileno(stream)) ? escapeControls(out, !utf8) : out;
}

// One place the search tried, for --verbose.
void showPlace(const SearchPlace& place) {
    const std::string linuxPath = place.memory ? "built in, from memory"
                                  : place.linuxPath.empty() ? "on no drive" : place.linuxPath;
    std::fprintf(stderr, "qrxnl: looked %s for %s (%s): %s\n", place.where.c_str(), place.zephos.c_str(),
                 linuxPath.c_str(), place.found ? "found" : "not there");
}

// The far pointers of one NlGetMessage call, made in the process; none
// when they do not fit its simulated memory.
struct GetMessagePointers {
    FarPtr table, buffer, outLength, name;
};

std::optional<GetMessagePointers> getMessagePointers(zephos::Process& p, const MessageArgs& args,
                                                     std::uint16_t length) {
    GetMessagePointers at;
    at.buffer = p.newSegment(length);
    at.outLength = p.newSegment(2);
    at.name = p.newString(args.file);
    at.table = p.newSegment(static_cast<std::uint32_t>(4 * std::max<std::size_t>(1, args.insertions.size())));
    if (at.buffer.isNull() || at.outLength.isNull() || at.name.isNull() || at.table.isNull() ||
        args.file.size() > 0xFFF0)
        return std::nullopt;
    for (std::size_t i = 0; i < args.insertions.size(); ++i)
        writeFar(p.segments(), at.table + static_cast<std::uint16_t>(4 * i), p.newString(args.insertions[i]));
    return at;
}

CallOutcome callGetMessage(Session& session, const MessageArgs& args, const GetMessagePointers& at,
                           std::uint16_t length) {
    return session.thread().call(session.library(), 182,
                                 {at.table, args.insertions.size(), at.buffer, length, args.number, at.name,
                                  at.outLength});
}

// The whole text's length: the message asked for again in the same
// process, untraced, through the largest buffer. The library cuts a text
// to the caller's buffer and reports success, so this is how the tool
// tells a cut text.
std::optional<std::uint16_t> wholeLength(Session& session, const MessageArgs& args) {
    constexpr std::uint16_t kLargest = 0xFFFF;
    zephos::Process& p = session.process();
    const auto at = getMessagePointers(p, args, kLargest);
    if (!at) return std::nullopt;
    LibraryInstance* library = libraryInstanceOf(*p.module(session.library()));
    CallTrace trace = library ? std::exchange(library->trace, nullptr) : nullptr;
    const CallOutcome r = callGetMessage(session, args, *at, kLargest);
    if (library) library->trace = std::move(trace);
    if (!r.returned() || r.regs.ax != code::kOk) return std::nullopt;
    return readWord(p.segments(), at->outLength);
}

int statusFor(std::uint16_t rc) {
    switch (rc) {
        case code::kOk: return kSuccess;
        case code::kMessageNotFound:
        case code::kMessageFileNotFound: return kNotFound;
        default: return kFailure;
    }
}

int run(const MessageArgs& args) {
    if (args.number > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: message numbers run from 0 to 65535\n");
        return kUsage;
    }
    if (args.bufferLength < 11 || args.bufferLength > 0xFFFF) {
        std::fprintf(stderr, "qrxnl: the buffer length runs from 11 to 65535\n");
        return kUsage;
    }
    std::string error;
    auto session = Session::open(args.session, error);
    if (!session) {
        std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
        return kUsage;
    }
    zephos::Process& p = session->process();
    if (args.verbose)
        std::fprintf(stderr, "qrxnl: process %u, current directory %s, DPATH=%s\n", p.id(),
                     p.currentDirectory().c_str(), session->dpath().empty() ? "(not set)" : session->dpath().c_str());
    // Each place the library tries, as the kernel's search tries it, shown
    // with --verbose; a path given is opened as it is, without a search.
    std::vector<SearchPlace> places;
    const auto length = static_cast<std::uint16_t>(args.bufferLength);
    const auto at = getMessagePointers(p, args, length);
    if (namesADirectory(args.file)) {
        places.push_back(placeGiven(*session, args.file));
        if (args.verbose) showPlace(places.back());
    }
    if (!at) {
        std::fprintf(stderr, "qrxnl: the arguments do not fit the simulated memory\n");
        return kUsage;
    }
    CallOutcome r;
    {
        SearchWatch watch(*session, [&](const SearchPlace& place) {
            if (args.verbose) showPlace(place);
        });
        r = callGetMessage(*session, args, *at, length);
        if (!namesADirectory(args.file)) places = watch.places();
    }
    if (!r.returned()) {
        std::fprintf(stderr, "qrxnl: the call failed: %s\n",
                     r.fault ? r.fault->describe().c_str() : "no such entry");
        return kFailure;
    }
    const std::uint16_t rc = r.regs.ax;
    const std::uint16_t delivered = readWord(p.segments(), at->outLength);
    const std::uint16_t got = std::min<std::uint16_t>(delivered, length);
    auto bytes = readSpan(p.segments(), at->buffer, got);
    const std::string exact(bytes.begin(), bytes.end());
    const std::string text = forReading(exact);
    // The file is open for a delivered message and for one it does not hold.
    const bool opened = rc == code::kOk || rc == code::kMessageNotFound || rc == code::kMessageTooLong;
    const SearchPlace* serving = opened && !places.empty() && places.back().found ? &places.back() : nullptr;
    // The library cuts a text to the caller's buffer and reports success;
    // the tool says so, having asked again with the largest buffer.
    if (rc == code::kOk && length < 0xFFFF) {
        if (auto whole = wholeLength(*session, args); whole && *whole > delivered)
            std::fprintf(stderr,
                         "qrxnl: the text was cut to fit the %u-byte buffer: %u of its %u bytes delivered; "
                         "a larger --buffer holds it whole\n",
                         args.bufferLength, delivered, *whole);
    }

    if (args.json) {
        nlohmann::json doc = {{"code", rc}, {"outLength", delivered}};
        if (serving) {
            doc["file"] = {{"zephos", serving->zephos}, {"linux", nullptr}};
            if (!serving->memory) doc["file"]["linux"] = serving->linuxPath;
        } else {
            doc["file"] = nullptr;
        }
        std::string upToZero = exact.substr(0, exact.find('\0'));
        auto utf8 = codepage::toUtf8(upToZero, 437);
        doc["text"] = utf8 ? *utf8 : upToZero;
        std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return statusFor(rc);
    }
    if (args.verbose && serving)
        std::fprintf(stderr, "qrxnl: served by %s (%s)\n", serving->zephos.c_str(),
                     serving->memory ? "built in, from memory" : serving->linuxPath.c_str());
    if (rc == code::kOk) {
        if (args.raw)
            std::fwrite(exact.data(), 1, exact.size(), stdout);
        else
            std::printf("%s\n", shown(text, args.utf8, stdout).c_str());
        return kSuccess;
    }
    std::fprintf(stderr, "%s\n", shown(text, args.utf8, stderr).c_str());
    if (rc == code::kMessageNotFound) return kNotFound;
    if (rc == code::kMessageFileNotFound) {
        if (namesADirectory(args.file))
            std::fprintf(stderr, "qrxnl: %s names its directory, so it was opened as given, without a search\n",
                         args.file.c_str());
        else
            std::fprintf(stderr, "qrxnl: searched the current directory, DPATH=%s and the boot drive's root\n",
                         session->dpath().empty() ? "(not set)" : session->dpath().c_str());
        return kNotFound;
    }
    if (rc == code::kMessageTooLong) {
        std::fprintf(stderr, "qrxnl: the message with its insertions does not fit %u bytes; a larger --buffer holds it\n",
                     args.bufferLength);
        return kFailure;
    }
    std::fprintf(stderr, "qrxnl: message %u of %s was not delivered (code %u)\n", args.number,
                 args.file.c_str(), rc);
    return kFailure;
}

}  // namespace

void addMessageCommand(CLI::App& app) {
    auto args = std::make_shared<MessageArgs>();
    CLI::App* cmd = app.add_subcommand("message", "Print a numbered message, as NlGetMessage delivers it");
    cmd->add_option("number", args->number, "The message number")->required();
    cmd->add_option("insertions", args->insertions, "Texts for %1, %2, ... (at most 9)");
    cmd->add_option("-f,--file", args->file, "Message file: a bare name searched along DPATH, or a Zephos path")
        ->capture_default_str();
    addSessionOptions(*cmd, args->session);
    cmd->add_flag("-v,--verbose", args->verbose, "Show the simulated process's set-up and the file that served the message on stderr");
    cmd->add_option("--buffer", args->bufferLength, "The caller's buffer length")->capture_default_str();
    auto* raw = cmd->add_flag("--raw", args->raw,
                              "Write the outLength bytes the library delivered, exactly: the text ends in the zero "
                              "byte written over its last character (a CR LF ending arrives as CR and the zero byte)");
    auto* json = cmd->add_flag("--json", args->json,
                               "Print the code, outLength, the serving file (Zephos and Linux paths) and the text as JSON");
    cmd->add_flag("--utf8", args->utf8, "Convert the code page 437 text to UTF-8");
    raw->excludes(json);
    cmd->footer(
        "A bare file name is looked for in the current directory, then in each DPATH directory, the built-in\n"
        "QRX.MSG's drive last among them, then in the root of the boot drive; --verbose shows each place tried.\n"
        "Exit status: 0 delivered (a text cut to fit --buffer too, with a warning), 1 the message or the file\n"
        "is absent (317, 318), 3 not delivered for another reason (316 among them), 64 usage (a bad --drive,\n"
        "--dpath or --directory among them).");
    cmd->callback([args] { std::exit(finishStandardOutput(run(*args))); });
}

}  // namespace qrx::tool
