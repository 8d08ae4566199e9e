#include "tools/qrxnl/run_report.h"

#include <csignal>
#include <cstdio>

namespace qrx::tool {

namespace {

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

}  // namespace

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
                                  {"description", trap.description}};
            }
            break;
        case How::NotStarted:
            report.status = end.notStarted.status;
            report.line = end.notStarted.reason;
            record["ended"] = "not-started";
            record["reason"] = end.notStarted.reason;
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
