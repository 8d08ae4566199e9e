// qrxnl call: any exported routine from the command line, in a fresh
// simulated process, bound through the kernel as a caller binds it. And
// qrxnl exports: the export table.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "frame/frame.h"
#include "library/export_table.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "codepage/code_page_text.h"
#include "tools/qrxnl/call_args.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/output.h"
#include "tools/qrxnl/session.h"
#include "tools/qrxnl/session_options.h"

namespace qrx::tool {

namespace {

constexpr int kExitFaulted = 3;
constexpr int kExitNoEntry = 1;
constexpr int kExitMalformed = 2;
constexpr int kExitUsage = 64;

using nlohmann::json;

struct CallOptions {
    std::vector<std::string> words;  // ENTRY ARG...
    std::vector<std::string> drives;
    std::optional<std::string> batch;
    bool hex = false;
    bool json = false;
    bool trace = false;
    std::optional<std::uint32_t> bytes;  // shown of a data item (16) or a pointer argument (all it could touch)
    std::uint16_t codePage = 437;
};

std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}
std::string address(FarPtr p) { return hex4(p.selector()) + ":" + hex4(p.offset()); }

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    char text[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%02x", b);
        out += text;
    }
    return out;
}

// Printable bytes as they are, the rest escaped as the s: argument type
// spells them, so that the output can be pasted back.
std::string escapedText(std::span<const std::uint8_t> bytes) {
    std::string out;
    char text[8];
    for (std::uint8_t b : bytes) {
        if (b == '\\') out += "\\\\";
        else if (b == '\t') out += "\\t";
        else if (b == '\n') out += "\\n";
        else if (b >= 0x20 && b < 0x7F) out += static_cast<char>(b);
        else {
            std::snprintf(text, sizeof text, "\\x%02x", b);
            out += text;
        }
    }
    return out;
}

// An entry by ordinal, by its exported hex name or by its routine's name.
const ExportRow* findEntry(const std::string& spelling) {
    if (!spelling.empty() && spelling.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long n = std::stoul(spelling.substr(0, 6));
        return n <= 0xFFFF ? findExport(static_cast<std::uint16_t>(n)) : nullptr;
    }
    // Exported names are upper-case hex; a caller may write b6 as well.
    std::string upper = spelling;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const ExportRow* row = findExportByName(upper)) return row;
    for (const ExportRow& row : exportTable())
        if (row.routine == spelling) return &row;
    for (const ExportRow& row : exportTable()) {
        if (row.routine.size() != spelling.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < spelling.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(row.routine[i])) ==
                   std::tolower(static_cast<unsigned char>(spelling[i]));
        if (same) return &row;
    }
    return nullptr;
}

std::string layoutNames(std::string_view layout) {
    std::string out;
    for (char k : layout) {
        if (!out.empty()) out += ", ";
        out += k == 'w' ? "word" : k == 'l' ? "long" : "far pointer";
    }
    return out.empty() ? "no arguments" : out;
}

struct Report {
    json object;
    std::string text;
    int status = 0;
};

// The bytes a call could touch through a pointer argument, from where it
// points: to the end of its block, across a huge block's segments; to the
// end of its segment when it is a raw pointer; at most `limit` of them.
std::vector<std::uint8_t> argumentBytes(const Memory& memory, const PreparedCall& call, FarPtr p,
                                        std::optional<std::uint32_t> limit) {
    std::vector<std::uint8_t> bytes;
    const auto where = call.locate(p);
    if (!where) {
        std::uint32_t n = readableBytes(memory, p);
        if (limit) n = std::min(n, *limit);
        if (n == 0) return bytes;
        auto span = readSpan(memory, p, n);
        return {span.begin(), span.end()};
    }
    const ArgumentBlock& block = *where->first;
    std::uint32_t linear = where->second;
    std::uint32_t left = block.size - linear;
    if (limit) left = std::min(left, *limit);
    while (left > 0) {
        const FarPtr at = hugeAddress(block.start, linear);
        const std::uint32_t inSegment = std::min({left, readableBytes(memory, at), 0x10000u - at.offset()});
        if (inSegment == 0) break;
        auto span = readSpan(memory, at, inSegment);
        bytes.insert(bytes.end(), span.begin(), span.end());
        linear += inSegment;
        left -= inSegment;
    }
    return bytes;
}

// A two-byte block made by z: or b: is where a routine returns a word
// (a length, a count); it is shown as that number, not as text.
bool holdsAWord(const TypedArg& arg, std::uint32_t blockBytes) {
    return (arg.kind == TypedArg::Kind::Zeros || arg.kind == TypedArg::Kind::Bytes) && blockBytes == 2;
}

// What a pointer argument holds after the call: a word, text up to its
// zero byte (or to the end of what it could touch), or hex. The JSON text
// carries the characters themselves, in UTF-8 from the process's code
// page; the line for a person escapes them as s: spells them.
void describePointer(std::span<const std::uint8_t> bytes, bool readable, bool asWord, bool hex,
                     std::uint16_t codePage, json& out, std::string& text) {
    if (!readable) {
        out["readable"] = false;
        text += " (not readable)";
        return;
    }
    if (asWord && bytes.size() == 2) {
        const std::uint16_t word = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
        out["word"] = word;
        text += " word " + std::to_string(word) + " (0x" + hex4(word) + ")";
        return;
    }
    if (hex) {
        out["hex"] = hexBytes(bytes);
        text += " hex " + hexBytes(bytes);
        return;
    }
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    const auto str = bytes.first(end);
    out["text"] = codepage::toUtf8Replacing(std::string_view(reinterpret_cast<const char*>(str.data()), str.size()), codePage);
    text += " \"" + escapedText(str) + "\"" + (end == bytes.size() ? " (no zero byte)" : "");
}

Report runCall(Session& session, const std::vector<std::string>& words, const CallOptions& options) {
    Report report;
    json& o = report.object;
    auto fail = [&](int status, const std::string& why) {
        report.status = status;
        o["error"] = why;
        report.text = "qrxnl: " + why + "\n";
        return report;
    };
    if (words.empty()) return fail(kExitUsage, "call needs an ENTRY: an ordinal, an exported hex name or a routine's name");
    const ExportRow* row = findEntry(words[0]);
    if (row == nullptr) return fail(kExitNoEntry, "the library exports no entry \"" + words[0] + "\"");
    o["ordinal"] = row->ordinal;
    o["name"] = std::string(row->name);
    o["routine"] = std::string(row->routine);

    zephos::Thread& thread = session.thread();
    zephos::Process& process = session.process();
    const Memory& memory = process.segments();

    // Bind as a caller does: the kernel resolves the ordinal to a far address.
    const FarPtr out = process.newSegment(4);
    if (out.isNull()) return fail(kExitFaulted, "no free segment");
    const std::uint16_t rc = thread.HostResolveEntry(session.library(), FarPtr::make(0, row->ordinal), out);
    const FarPtr entry = rc == 0 ? readFar(memory, out) : FarPtr{};
    process.segments().free(out.selector());
    if (rc != 0) return fail(kExitNoEntry, "the kernel refused to bind ordinal " + std::to_string(row->ordinal) +
                                               " (host code " + std::to_string(rc) + ")");

    const std::string title = std::string(row->routine) + " (ordinal " + std::to_string(row->ordinal) + ", \"" +
                              std::string(row->name) + "\")";
    if (row->isData()) {
        if (words.size() > 1) return fail(kExitUsage, title + " is a data item and takes no arguments");
        o["data"] = true;
        o["address"] = address(entry);
        const std::uint32_t n = std::min<std::uint32_t>(options.bytes.value_or(16), readableBytes(memory, entry));
        o["hex"] = hexBytes(readSpan(memory, entry, n));
        report.text = title + " is data at " + address(entry) + "\n  " + std::to_string(n) + " bytes: " +
                      hexBytes(readSpan(memory, entry, n)) + "\n";
        return report;
    }

    std::vector<TypedArg> args;
    const std::string_view layout = row->layout;
    if (words.size() - 1 != layout.size())
        return fail(kExitUsage, title + " takes " + std::to_string(layout.size()) + " argument(s) (" +
                                    layoutNames(layout) + "); got " + std::to_string(words.size() - 1));
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string error;
        auto arg = parseTypedArg(words[i], error);
        if (!arg) return fail(kExitMalformed, "argument " + std::to_string(i) + ": " + error);
        if (arg->layoutKind() != layout[i - 1])
            return fail(kExitMalformed, "argument " + std::to_string(i) + " of " + std::string(row->routine) +
                                            " is a " + layoutNames(layout.substr(i - 1, 1)) + "; got " + words[i]);
        args.push_back(std::move(*arg));
    }
    PreparedCall call(process);
    std::string error;
    if (!call.prepare(args, error)) return fail(kExitFaulted, error);

    const CallOutcome outcome = thread.callFar(entry, call.values());
    std::string& text = report.text;
    text = title + " -> ";
    switch (outcome.status) {
        case CallOutcome::Status::Returned: o["status"] = "returned"; break;
        case CallOutcome::Status::Faulted: o["status"] = "faulted"; break;
        case CallOutcome::Status::DivideError: o["status"] = "divide-error"; break;
        case CallOutcome::Status::NoSuchEntry: o["status"] = "no-such-entry"; break;
        case CallOutcome::Status::Terminated: o["status"] = "terminated"; break;
        case CallOutcome::Status::NoProcessor: o["status"] = "no-processor"; break;
    }
    if (outcome.status == CallOutcome::Status::Terminated) {
        // The routine ended the process: the tool ends with its result code.
        report.status = outcome.regs.ax & 0xFF;
        o["result_code"] = outcome.regs.ax;
        text += "the process ended with result code " + std::to_string(outcome.regs.ax) + "\n";
    } else if (!outcome.returned()) {
        report.status = outcome.status == CallOutcome::Status::NoSuchEntry ? kExitNoEntry : kExitFaulted;
        o["fault"] = outcome.faultText();
        text += "faulted: " + outcome.faultText() + "\n";
    } else if (row->result == ResultWidth::Word) {
        const std::uint16_t ax = outcome.regs.ax;
        o["ax"] = ax;
        o["signed"] = static_cast<std::int16_t>(ax);
        text += "AX = 0x" + hex4(ax) + " (" + std::to_string(static_cast<std::int16_t>(ax)) + ", " +
                std::to_string(ax) + ")\n";
    } else if (row->result == ResultWidth::Long) {
        const std::uint32_t v = outcome.regs.dxax();
        const FarPtr p = FarPtr::fromRaw(v);
        o["ax"] = outcome.regs.ax;
        o["dx"] = outcome.regs.dx;
        o["signed"] = static_cast<std::int32_t>(v);
        o["unsigned"] = v;
        o["pointer"] = address(p);
        text += "DX:AX = 0x" + hex4(outcome.regs.dx) + hex4(outcome.regs.ax) + " (" +
                std::to_string(static_cast<std::int32_t>(v)) + ", " + std::to_string(v) + "), as a far pointer " +
                address(p);
        if (auto where = call.locate(p)) {
            o["points_into"] = {{"argument", where->first->argument + 1}, {"offset", where->second}};
            text += " = argument " + std::to_string(where->first->argument + 1) + " + " + std::to_string(where->second);
        }
        text += "\n";
    } else {
        o["status"] = "returned";
        text += "returned\n";
    }
    json described = json::array();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].isPointer() || args[i].kind == TypedArg::Kind::Null) continue;
        json a = {{"argument", i + 1}, {"spelling", args[i].spelling}};
        std::string line = "  argument " + std::to_string(i + 1) + " at ";
        FarPtr p = call.values()[i].value == 0 ? FarPtr{} : FarPtr::fromRaw(call.values()[i].value);
        a["pointer"] = address(p);
        line += address(p) + ":";
        std::uint32_t blockBytes = kMaxSegmentSize;
        for (const ArgumentBlock& b : call.blocks())
            if (b.argument == i) blockBytes = b.size;
        describePointer(argumentBytes(memory, call, p, options.bytes), readableBytes(memory, p) > 0,
                        holdsAWord(args[i], blockBytes), options.hex, options.codePage, a,
                        line);
        described.push_back(a);
        text += line + "\n";
    }
    o["arguments"] = described;
    if (LibraryInstance* lib = libraryInstanceOf(*process.module(session.library())))
        o["last_host_error"] = NlLastHostError(*lib);
    return report;
}

std::unique_ptr<Session> openSession(const CallOptions& options) {
    SessionOptions s;
    s.drives = options.drives;
    s.trace = options.trace;
    s.codePage = options.codePage;
    std::string error;
    auto session = Session::open(s, error);
    if (!session) std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
    return session;
}

// A batch line: blank-separated words; double quotes group a word that
// holds blanks (use \x22 for a quote inside an s: text).
std::optional<std::vector<std::string>> splitLine(const std::string& line, std::string& error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        error = "a quote is not closed";
        return std::nullopt;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

int runBatch(const CallOptions& options) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (*options.batch != "-") {
        // A directory opens as a stream but yields no line: refused, not taken as empty.
        std::error_code kind;
        if (std::filesystem::is_directory(*options.batch, kind)) {
            std::fprintf(stderr, "qrxnl: cannot read %s: %s\n", options.batch->c_str(), std::strerror(EISDIR));
            return kExitFaulted;
        }
        file.open(*options.batch);
        if (!file) {
            const int why = errno;
            std::fprintf(stderr, "qrxnl: cannot read %s: %s\n", options.batch->c_str(), std::strerror(why));
            return why == ENOENT || why == ENOTDIR ? kExitNoEntry : kExitFaulted;
        }
        in = &file;
    }
    auto session = openSession(options);
    if (!session) return kExitUsage;
    int status = 0;
    std::string line;
    for (unsigned number = 1; std::getline(*in, line); ++number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::string error;
        auto words = splitLine(line, error);
        Report report;
        if (!words) {
            report.status = kExitMalformed;
            report.object["error"] = error;
        } else {
            report = runCall(*session, *words, options);
        }
        report.object["line"] = number;
        status = std::max(status, report.status);
        std::cout << report.object.dump() << '\n';
    }
    return status;  // flushed, and a failed write reported, by finishStandardOutput
}

int runExports(bool asJson) {
    json rows = json::array();
    for (const ExportRow& row : exportTable()) {
        const char* result = row.isData() ? "data" : row.result == ResultWidth::Word ? "word"
                                                  : row.result == ResultWidth::Long ? "long" : "none";
        if (asJson) {
            rows.push_back({{"ordinal", row.ordinal}, {"name", std::string(row.name)},
                            {"routine", std::string(row.routine)}, {"layout", std::string(row.layout)},
                            {"result", result}, {"call", row.form == CallForm::Near ? "near" : "far"}});
        } else {
            std::printf("%u\t%.*s\t%.*s\t%.*s\t%s\t%s\n", row.ordinal, static_cast<int>(row.name.size()),
                        row.name.data(), static_cast<int>(row.routine.size()), row.routine.data(),
                        static_cast<int>(row.layout.size()), row.layout.data(), result,
                        row.form == CallForm::Near ? "near" : "far");
        }
    }
    if (asJson) std::cout << rows.dump(2) << '\n';
    return 0;
}

}  // namespace

void addCallCommands(CLI::App& app) {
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
                std::exit(kExitUsage);
            }
            std::exit(finishStandardOutput(runBatch(*options)));
        }
        auto session = openSession(*options);
        if (!session) std::exit(kExitUsage);  // the drive mappings or the code page asked for
        Report report = runCall(*session, options->words, *options);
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

    auto asJson = std::make_shared<bool>(false);
    CLI::App* exports = app.add_subcommand("exports", "List the export table: ordinal, name, routine, layout, result, call form");
    exports->add_flag("--json", *asJson, "print a JSON array");
    exports->footer("Exit status: 0 listed, 3 a failed write to standard output, 64 usage.");
    exports->callback([asJson]() { std::exit(finishStandardOutput(runExports(*asJson))); });
}

}  // namespace qrx::tool
