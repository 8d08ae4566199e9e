// The problem log: one JSON object a line, appended atomically per report
// (one write of the whole line with O_APPEND, under an exclusive file
// lock), each with a problem number that rises per log and is never 0 or
// -1.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "modules/qrxpsi16/request_decoder.h"

namespace qrx::psi {

// The log's path: QRX_PROBLEM_LOG, else $XDG_STATE_HOME/qrx/problems.jsonl,
// else $HOME/.local/state/qrx/problems.jsonl. `lookup` gives a variable's
// value or none.
template <class Lookup>
std::optional<std::filesystem::path> problemLogPath(Lookup lookup) {
    if (auto log = lookup("QRX_PROBLEM_LOG"); log && !log->empty()) return std::filesystem::path(*log);
    if (auto state = lookup("XDG_STATE_HOME"); state && !state->empty())
        return std::filesystem::path(*state) / "qrx" / "problems.jsonl";
    if (auto home = lookup("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "state" / "qrx" / "problems.jsonl";
    return std::nullopt;
}

// Appends the report with the next number and the time; returns the
// number, or none when the log cannot be written.
std::optional<std::int32_t> appendReport(const std::filesystem::path& log, Json report);

// A report's time, in UTC to the millisecond: 2009-02-13T23:31:30.123Z.
std::string utcTimestamp(std::chrono::system_clock::time_point when);

// The number a line of the log carries, if it is a report.
std::optional<std::int32_t> reportNumber(std::string_view line);

}  // namespace qrx::psi
