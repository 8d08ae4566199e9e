#include "tools/qrxnl/call_report.h"

#include <cctype>
#include <string_view>

#include "codepage/code_page_text.h"
#include "frame/far_access.h"
#include "frame/frame.h"
#include "library/export_table.h"
#include "library/instance.h"
#include "library/library_module.h"
#include "tools/common/exit_status.h"
#include "tools/common/failure.h"
#include "tools/common/hex_text.h"
#include "tools/qrxnl/call_args.h"
#include "tools/qrxnl/session_options.h"

namespace qrx::tool {

namespace {

using namespace exit_status;
using nlohmann::json;

std::string address(FarPtr p) { return hexWord(p.selector()) + ":" + hexWord(p.offset()); }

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
        text += " word " + std::to_string(word) + " (0x" + hexWord(word) + ")";
        return;
    }
    if (hex) {
        out["hex"] = hexBytes(bytes, HexCase::Lower);
        text += " hex " + hexBytes(bytes, HexCase::Lower);
        return;
    }
    std::size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    const auto str = bytes.first(end);
    out["text"] = codepage::toUtf8Replacing(std::string_view(reinterpret_cast<const char*>(str.data()), str.size()), codePage);
    text += " \"" + argumentSpelling(str) + "\"" + (end == bytes.size() ? " (no zero byte)" : "");
}

// The entry's far address, bound as a caller binds it: the kernel
// resolves the ordinal.
FarPtr bindEntry(Session& session, const ExportRow& row) {
    zephos::Process& process = session.process();
    const FarPtr out = process.newSegment(4);
    if (out.isNull()) fail(kFailure, "no free segment");
    const std::uint16_t rc = session.thread().HostResolveEntry(session.library(), FarPtr::make(0, row.ordinal), out);
    const FarPtr entry = rc == 0 ? readFar(process.segments(), out) : FarPtr{};
    process.segments().free(out.selector());
    if (rc != 0)
        fail(kNotFound, "the kernel refused to bind ordinal " + std::to_string(row.ordinal) + " (host code " +
                            std::to_string(rc) + ")");
    return entry;
}

// A data item is shown, not called: its address and its first bytes.
void describeData(const Memory& memory, FarPtr entry, const std::string& title, const CallOptions& options,
                  CallReport& report) {
    report.object["data"] = true;
    report.object["address"] = address(entry);
    const std::uint32_t n = std::min<std::uint32_t>(options.bytes.value_or(16), readableBytes(memory, entry));
    report.object["hex"] = hexBytes(readSpan(memory, entry, n), HexCase::Lower);
    report.text = title + " is data at " + address(entry) + "\n  " + std::to_string(n) +
                  " bytes: " + hexBytes(readSpan(memory, entry, n), HexCase::Lower) + "\n";
}

// The typed arguments, one for each of the routine's, each of its kind.
std::vector<TypedArg> parseArguments(const ExportRow& row, const std::vector<std::string>& words,
                                     const std::string& title) {
    const std::string_view layout = row.layout;
    if (words.size() - 1 != layout.size())
        fail(kUsage, title + " takes " + std::to_string(layout.size()) + " argument(s) (" + layoutNames(layout) +
                         "); got " + std::to_string(words.size() - 1));
    std::vector<TypedArg> args;
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string error;
        auto arg = parseTypedArg(words[i], error);
        if (!arg) fail(kMalformed, "argument " + std::to_string(i) + ": " + error);
        if (arg->layoutKind() != layout[i - 1])
            fail(kMalformed, "argument " + std::to_string(i) + " of " + std::string(row.routine) + " is a " +
                                 layoutNames(layout.substr(i - 1, 1)) + "; got " + words[i]);
        args.push_back(std::move(*arg));
    }
    return args;
}

const char* statusName(CallOutcome::Status status) {
    switch (status) {
        case CallOutcome::Status::Returned: return "returned";
        case CallOutcome::Status::Faulted: return "faulted";
        case CallOutcome::Status::DivideError: return "divide-error";
        case CallOutcome::Status::NoSuchEntry: return "no-such-entry";
        case CallOutcome::Status::Terminated: return "terminated";
        case CallOutcome::Status::NoProcessor: return "no-processor";
    }
    return "";
}

// How the call ended, and its result in the routine's width.
void describeOutcome(const ExportRow& row, const CallOutcome& outcome, const PreparedCall& call, CallReport& report) {
    json& o = report.object;
    std::string& text = report.text;
    o["status"] = statusName(outcome.status);
    if (outcome.status == CallOutcome::Status::Terminated) {
        // The routine ended the process: the tool ends with its result code.
        report.status = outcome.regs.ax & 0xFF;
        o["result_code"] = outcome.regs.ax;
        text += "the process ended with result code " + std::to_string(outcome.regs.ax) + "\n";
    } else if (!outcome.returned()) {
        report.status = outcome.status == CallOutcome::Status::NoSuchEntry ? kNotFound : kFailure;
        o["fault"] = outcome.faultText();
        text += "faulted: " + outcome.faultText() + "\n";
    } else if (row.result == ResultWidth::Word) {
        const std::uint16_t ax = outcome.regs.ax;
        o["ax"] = ax;
        o["signed"] = static_cast<std::int16_t>(ax);
        text += "AX = 0x" + hexWord(ax) + " (" + std::to_string(static_cast<std::int16_t>(ax)) + ", " +
                std::to_string(ax) + ")\n";
    } else if (row.result == ResultWidth::Long) {
        const std::uint32_t v = outcome.regs.dxax();
        const FarPtr p = FarPtr::fromRaw(v);
        o["ax"] = outcome.regs.ax;
        o["dx"] = outcome.regs.dx;
        o["signed"] = static_cast<std::int32_t>(v);
        o["unsigned"] = v;
        o["pointer"] = address(p);
        text += "DX:AX = 0x" + hexWord(outcome.regs.dx) + hexWord(outcome.regs.ax) + " (" +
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
}

// What each pointer argument holds after the call.
void describeArguments(const Memory& memory, const std::vector<TypedArg>& args, const PreparedCall& call,
                       const CallOptions& options, CallReport& report) {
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
                        holdsAWord(args[i], blockBytes), options.hex, options.codePage, a, line);
        described.push_back(a);
        report.text += line + "\n";
    }
    report.object["arguments"] = described;
}

void callEntry(Session& session, const std::vector<std::string>& words, const CallOptions& options,
               CallReport& report) {
    json& o = report.object;
    if (words.empty()) fail(kUsage, "call needs an ENTRY: an ordinal, an exported hex name or a routine's name");
    const ExportRow* row = findEntry(words[0]);
    if (row == nullptr) fail(kNotFound, "the library exports no entry \"" + words[0] + "\"");
    o["ordinal"] = row->ordinal;
    o["name"] = std::string(row->name);
    o["routine"] = std::string(row->routine);

    zephos::Process& process = session.process();
    const Memory& memory = process.segments();
    const FarPtr entry = bindEntry(session, *row);
    const std::string title = std::string(row->routine) + " (ordinal " + std::to_string(row->ordinal) + ", \"" +
                              std::string(row->name) + "\")";
    if (row->isData()) {
        if (words.size() > 1) fail(kUsage, title + " is a data item and takes no arguments");
        describeData(memory, entry, title, options, report);
        return;
    }

    const std::vector<TypedArg> args = parseArguments(*row, words, title);
    PreparedCall call(process);
    std::string error;
    if (!call.prepare(args, error)) fail(kFailure, error);

    const CallOutcome outcome = session.thread().callFar(entry, call.values());
    report.text = title + " -> ";
    describeOutcome(*row, outcome, call, report);
    describeArguments(memory, args, call, options, report);
    if (LibraryInstance* lib = libraryInstanceOf(*process.module(session.library())))
        o["last_host_error"] = NlLastHostError(*lib);
}

}  // namespace

CallReport runCall(Session& session, const std::vector<std::string>& words, const CallOptions& options) {
    CallReport report;
    try {
        callEntry(session, words, options, report);
    } catch (const Failure& refused) {
        report.status = refused.status;
        report.object["error"] = refused.message;
        report.text = "qrxnl: " + refused.message + "\n";
    }
    return report;
}

std::unique_ptr<Session> openCallSession(const CallOptions& options) {
    SessionOptions s;
    s.drives = options.drives;
    s.trace = options.trace;
    s.codePage = options.codePage;
    std::string error;
    auto session = Session::open(s, error);
    if (!session) std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
    return session;
}

}  // namespace qrx::tool
