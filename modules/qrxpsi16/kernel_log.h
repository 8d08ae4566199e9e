// The problem log at a Zephos path, reached through the calling process's
// kernel like any file the process names: its drives, beneath a drive's
// root, by its rule for links. The writer locks the log's whole range
// through the kernel (which mirrors the lock for other Linux processes and
// for the Linux side's writers), so reports never interleave or share a
// number whichever side writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "frame/call_context.h"
#include "modules/qrxpsi16/problem_log.h"

namespace qrx::psi {

// Appends the report to the log at `path` (relative to the process's
// current directory unless it names a drive), making its directories;
// none when the kernel refuses the path or the log cannot be written. An
// append that fails part-way is cut back (HostSetFileSize) to the size the
// log had, so no fragment is left for the next report to be glued onto.
std::optional<std::int32_t> appendReportThroughKernel(CallContext& call, std::string_view path, Json report);

}  // namespace qrx::psi
