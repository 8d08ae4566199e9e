// qrxnl message: one message through NlGetMessage, in a fresh process.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage/code_page_text.h"
#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "msgfile/msgfile.h"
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
    std::uint16_t codePage = 0;  // 0: the one the serving file records, else 437
};

// The delivered text for a person: up to its zero byte, with the file's
// CR LF line ends as plain line ends.
std::string forReading(std::string text) {
    // The cut at the zero byte has to come first: a CR that stood before it then becomes the last
    // character, which the loop below drops. So "Done.", CR, zero comes out as "Done."; a CR in
    // the middle of a line stays.
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n'))) out += text[i];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// As the text is shown on `stream`: in UTF-8 when asked, and with control
// bytes escaped when the stream is a terminal.
std::string shown(const std::string& text, bool utf8, std::uint16_t codePage, std::FILE* stream) {
    std::string out = text;
    // The zero over the last byte may leave a lead byte alone under 932:
    // it shows as U+FFFD, never as a byte that is not UTF-8.
    if (utf8) out = codepage::toUtf8Replacing(text, codePage);
    return ::isatty(::fileno(stream)) ? escapeControls(out, !utf8) : out;
}

// The code page the message file at a Linux path records, or 0.
std::uint16_t recordedCodePageAt(const std::string& linuxPath) {
    std::uint8_t header[20] = {};
    std::FILE* f = std::fopen(linuxPath.c_str(), "rb");
    if (!f) return 0;
    const std::size_t got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    return msgfile::recordedCodePage({header, got});
}

// One place the search tried, for --verbose.
void showPlace(const SearchPlace& place) {
    // Memory is asked about first because such a place may have an empty Linux path too, and would
    // otherwise be reported as on no drive.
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
        case code::kMessageFileNotFound:
        case code::kFileNotFound:
        case code::kPathNotFound: return kNotFound;
        default: return kFailure;
    }
}

// "builtin:QRX.MSG" or "builtin:HSM001.MSG", as dump and po messages take
// them: the file on the built-in files' drive. False, with the reason on
// stderr, for another name or when --no-builtin leaves that drive out.
bool resolveBuiltIn(std::string& file, char builtInDrive) {
    constexpr std::string_view kPrefix = "builtin:";
    if (!file.starts_with(kPrefix)) return true;
    std::string name = file.substr(kPrefix.size());
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != "QRX.MSG" && name != "HSM001.MSG") {
        std::fprintf(stderr, "qrxnl: %s: builtin: names a built-in file, builtin:QRX.MSG or builtin:HSM001.MSG\n",
                     file.c_str());
        return false;
    }
    if (builtInDrive == 0) {
        std::fprintf(stderr, "qrxnl: %s: --no-builtin leaves the built-in files out\n", file.c_str());
        return false;
    }
    file = std::string(1, builtInDrive) + ":\\" + name;
    return true;
}

int run(MessageArgs args) {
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
    if (!resolveBuiltIn(args.file, session->builtInDrive())) return kUsage;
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

    // A delivered text is in the serving file's page; any other is the
    // host's own message, in 437.
    std::uint16_t codePage = args.codePage;
    if (!codePage && rc == code::kOk && serving && !serving->memory) codePage = recordedCodePageAt(serving->linuxPath);
    if (!codePage) codePage = 437;

    if (args.json) {
        nlohmann::json doc = {{"code", rc}, {"outLength", delivered}};
        if (serving) {
            doc["file"] = {{"zephos", serving->zephos}, {"linux", nullptr}};
            if (!serving->memory) doc["file"]["linux"] = serving->linuxPath;
        } else {
            doc["file"] = nullptr;
        }
        std::string upToZero = exact.substr(0, exact.find('\0'));
        doc["text"] = codepage::toUtf8Replacing(upToZero, codePage);
        doc["codePage"] = codePage;  // the one the text was read in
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
            std::printf("%s\n", shown(text, args.utf8, codePage, stdout).c_str());
        return kSuccess;
    }
    std::fprintf(stderr, "%s\n", shown(text, args.utf8, codePage, stderr).c_str());
    if (rc == code::kMessageNotFound) return kNotFound;
    // A path whose directory is not there is as absent as a file that is
    // not (the library passes the kernel's 3 on for it).
    if (rc == code::kPathNotFound || rc == code::kFileNotFound) {
        std::fprintf(stderr, "qrxnl: %s: %s (code %u)\n", args.file.c_str(),
                     rc == code::kPathNotFound ? "its directory is not there" : "no such file", rc);
        return kNotFound;
    }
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
    cmd->add_option("-f,--file", args->file, "Message file: a bare name searched along DPATH, a Zephos path, or builtin:QRX.MSG or "
                    "builtin:HSM001.MSG (the built-in files)")
        ->capture_default_str();
    addSessionOptions(*cmd, args->session);
    cmd->add_flag("-v,--verbose", args->verbose, "Show the simulated process's set-up and the file that served the message on stderr");
    cmd->add_option("--buffer", args->bufferLength, "The caller's buffer length")->capture_default_str();
    auto* raw = cmd->add_flag("--raw", args->raw,
                              "Write the outLength bytes the library delivered, exactly: the text ends in the zero "
                              "byte written over its last character (a CR LF ending arrives as CR and the zero byte)");
    auto* json = cmd->add_flag("--json", args->json,
                               "Print the code, outLength, the serving file (Zephos and Linux paths), the text and the code "
                               "page it was read in as JSON");
    cmd->add_flag("--utf8", args->utf8,
                  "Convert the text to UTF-8 from the code page the file records (437 when it records none)");
    cmd->add_option("--codepage", args->codePage,
                    "The code page of the text for --utf8 and --json, over the one the file records")
        ->check(CLI::Validator(
            [](std::string& v) {
                return v == "437" || v == "850" || v == "932" ? std::string()
                                                                : "code page " + v + " is not 437, 850 or 932";
            },
            ""));
    raw->excludes(json);
    cmd->footer(
        "A bare file name is looked for in the current directory, then in each DPATH directory, the built-in\n"
        "QRX.MSG's drive last among them, then in the root of the boot drive; --verbose shows each place tried.\n"
        "Exit status: 0 delivered (a text cut to fit --buffer too, with a warning), 1 the message, the file\n"
        "or its directory is absent (317, 318, 2, 3), 3 not delivered for another reason (316 among them),\n"
        "64 usage (a bad --drive, --dpath, --directory or builtin: name among them).");
    cmd->callback([args] { std::exit(finishStandardOutput(run(*args))); });
}

}  // namespace qrx::tool
