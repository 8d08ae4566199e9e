// The problem log: one JSON object a line, appended atomically per report
// (under a lock of the whole file that every writer takes, on either side
// of the kernel, one write of the whole line at the end), each with a
// problem number that rises per log and is never 0 or -1.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "modules/qrxpsi16/request_decoder.h"

namespace qrx::psi {

// Where the log lies. A location from the simulated process's environment
// is a Zephos path, opened through the process's kernel like any file the
// process names (its drives, beneath a drive's root); a Linux path comes
// only from the host side: the Linux environment of the program the kernel
// runs in.
struct LogLocation {
    enum class Side { Zephos, Linux };
    Side side = Side::Linux;
    std::string path;
};

// The log beneath what a variable names: QRX_PROBLEM_LOG is the log
// itself, XDG_STATE_HOME holds qrx/problems.jsonl, HOME
// .local/state/qrx/problems.jsonl, joined with `separator`.
std::string logPathFor(std::string_view variable, std::string_view value, char separator);

inline constexpr std::string_view kLogVariables[] = {"QRX_PROBLEM_LOG", "XDG_STATE_HOME", "HOME"};

// The location: QRX_PROBLEM_LOG, then XDG_STATE_HOME, then HOME, each
// taken from the simulated process first (a Zephos path) and then from the
// Linux environment (a Linux path); the first set and not empty wins. Each
// lookup gives a variable's value or none.
template <class ProcessLookup, class HostLookup>
std::optional<LogLocation> problemLogLocation(ProcessLookup fromProcess, HostLookup fromHost) {
    for (std::string_view variable : kLogVariables) {
        if (std::optional<std::string> value = fromProcess(variable); value && !value->empty())
            return LogLocation{LogLocation::Side::Zephos, logPathFor(variable, *value, '\\')};
        if (std::optional<std::string> value = fromHost(variable); value && !value->empty())
            return LogLocation{LogLocation::Side::Linux, logPathFor(variable, *value, '/')};
    }
    return std::nullopt;
}

// The Linux path alone, as a reader of the log on the host side finds it.
template <class Lookup>
std::optional<std::filesystem::path> problemLogPath(Lookup lookup) {
    auto none = [](std::string_view) { return std::optional<std::string>(); };
    if (auto location = problemLogLocation(none, lookup)) return std::filesystem::path(location->path);
    return std::nullopt;
}

// A log opened for one report and locked against every other writer.
class LogFile {
public:
    virtual ~LogFile() = default;
    virtual std::optional<std::uint64_t> size() = 0;
    // Exactly into.size() bytes from `offset`; false when fewer came.
    virtual bool readAt(std::uint64_t offset, std::span<char> into) = 0;
    // Writes the whole text at the end of the log; false when it could not.
    virtual bool append(std::string_view text) = 0;
    // Cuts the log back to `size` bytes after a failed append; false when
    // the log cannot be shortened.
    virtual bool truncate(std::uint64_t size) = 0;
};

// Appends the report to a locked log with the next number and the time;
// returns the number, or none when the log cannot be read or written. A
// failed append leaves the log as it was; a log whose last line is
// incomplete gets the report on a line of its own.
std::optional<std::int32_t> appendReport(LogFile& log, Json report);

// The same for a log at a Linux path: its directories are made, the file
// is opened, locked (waiting at most two seconds for another holder),
// appended to and closed. Anything but a regular file is refused.
std::optional<std::int32_t> appendReport(const std::filesystem::path& log, Json report);

// A report's time, in UTC to the millisecond: 2009-02-13T23:31:30.123Z.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

// The number a line of the log carries, if it is a report.
std::optional<std::int32_t> reportNumber(std::string_view line);

}  // namespace qrx::psi
