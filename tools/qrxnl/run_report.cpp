#include "tools/qrxnl/run_report.h"

#include <csignal>
#include <cstdio>

namespace qrx::tool {

namespace {

// Pads to four digits, so 0x1F gives "001F" and a trap address has the same width throughout.
std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// Why a signal most likely ended the machine's process, for a person.
std::string signalCause(int signal) {
    switch (signal) {
        case SIGABRT: return "the emulated processor aborted";
        case SIGPIPE: return "its standard output or error was closed";
        case SIGKILL: return "the machine was killed (from outside, or for want of memory)";
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE: return "the machine crashed";
        default: return "the machine was stopped";
    }
}

// The length of the well-formed UTF-8 sequence at `at`, 0 if there is none
// (no overlong form, no surrogate, nothing past U+10FFFF).
std::size_t sequenceAt(const std::string& s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 0;
    if (at + length > s.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string utf8OrEscaped(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (const std::size_t n = sequenceAt(bytes, i)) {
            out.append(bytes, i, n);
            i += n;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(bytes[i]));
            out += hex;
            ++i;
        }
    }
    return out;
}

std::string RunReport::text() const {
    // The texts were made valid above; replacing is only the last guard,
    // so that a byte missed there can never end the tool.
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

RunReport reportRun(const IsolatedEnd& end, const std::string& program, double timeoutSeconds) {
    using How = IsolatedEnd::How;
    RunReport report;
    nlohmann::json& record = report.record;
    switch (end.how) {
        case How::Ended:
            if (end.program.exited()) {
                report.status = end.program.resultCode & 0xFF;
                record["ended"] = "exit";
                record["code"] = end.program.resultCode;
            } else if (end.program.budgetSpent) {
                report.status = run_status::kTimedOut;
                report.line = program + " " + end.program.describe();
                record["ended"] = "budget";
                record["instructions"] = *end.program.budgetSpent;
            } else {
                const emu::Trap& trap = *end.program.trap;
                report.status = run_status::kTrapBase + (trap.number & 0x7F);
                report.line = program + " ended by " + end.program.describe();
                record["ended"] = "trap";
                record["trap"] = {{"number", trap.number},
                                  {"name", emu::trapName(trap.number)},
                                  {"address", hex4(trap.cs) + ":" + hex4(trap.ip)},
                                  {"description", utf8OrEscaped(trap.description)}};
            }
            break;
        case How::NotStarted:
            report.status = end.notStarted.status;
            report.line = end.notStarted.reason;
            record["ended"] = "not-started";
            record["reason"] = utf8OrEscaped(end.notStarted.reason);
            break;
        case How::Signalled:
            report.status = run_status::kMachineFailed;
            report.line = program + " ended by signal " + signalName(end.signal) + ": " +
                          signalCause(end.signal) + "; the program did not end itself";
            record["ended"] = "signal";
            break;
        case How::TimedOut: {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", timeoutSeconds);
            report.status = run_status::kTimedOut;
            report.line = program + " ran past --timeout " + seconds + " s and was stopped";
            record["ended"] = "timeout";
            record["timeout"] = timeoutSeconds;
            break;
        }
        case How::Interrupted:
            report.status = run_status::kSignalBase + end.signal;
            report.line = program + " interrupted by " + signalName(end.signal);
            record["ended"] = "signal";
            break;
        case How::Lost:
            report.status = run_status::kMachineFailed;
            report.line = "the machine's process for " + program + " ended without a report (status " +
                          std::to_string(end.exitStatus) + ")";
            record["ended"] = "lost";
            break;
    }
    if (end.how == How::Signalled || end.how == How::Interrupted || end.how == How::TimedOut) {
        record["signal"] = signalName(end.signal);
        record["signalNumber"] = end.signal;
    }
    record["status"] = report.status;
    return report;
}

}  // namespace qrx::tool
