// Runs a 16-bit program in a Linux child process of its own, so that
// nothing the program does can end its caller. The body builds the
// machine, the kernel and the process itself, after the fork: all of that
// run's state lives in the child and dies with it.
//
// What the caller is guaranteed:
// - It gets an IsolatedEnd back, whatever the body does: a program that
//   exits or traps is reported as it ended; an engine that aborts, a fault
//   in the child (SIGSEGV, SIGABRT, ...) or an outside kill of the child is
//   reported as a signal that ended the machine, never as the caller's own.
// - With a timeout the child is killed (SIGKILL) once it runs past it.
// - The child never outlives the caller: it ends when the caller dies, by
//   whatever signal, and it keeps its own deadline (the timeout plus a
//   grace), so that a caller killed before it could kill the child leaves
//   no machine running without a limit.
// - With a memory limit the child's address space is capped (not under a
//   sanitizer, whose shadow memory the cap would count); an allocation past
//   it fails in the child, which reports that the machine failed.
// - SIGINT and SIGTERM that reach the caller during the run end the child
//   only: the caller gets Interrupted back and goes on (unless it was
//   started with the signal ignored, in which case both keep ignoring it).
// - The child writes to the caller's standard output and error directly;
//   the caller's buffered output is flushed before the fork.
// - The caller must be single-threaded when it calls this (fork).
// Nothing of the child's state (its kernel, segments, files it opened
// through the kernel) reaches the caller; only the record below does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "emu/trap.h"

namespace qrx::tool {

using emu::ProgramEnd;
using emu::Trap;

// The body could not start the program (not a program, a bad option):
// `reason` for a person, `status` for the caller's own use.
struct NotStarted {
    std::string reason;
    std::uint8_t status = 0;
};
using ChildOutcome = std::variant<ProgramEnd, NotStarted>;

struct IsolatedRunOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::uint64_t> addressSpaceBytes;  // RLIMIT_AS of the child
};

// How long past its timeout the child ends itself if the caller did not
// end it first.
inline constexpr std::chrono::milliseconds kOwnDeadlineGrace{2000};

struct IsolatedEnd {
    enum class How {
        Ended,        // the program exited or trapped: `program`
        NotStarted,   // the body refused: `notStarted`
        Signalled,    // the child was ended by `signal` (an engine abort, a crash, a kill)
        TimedOut,     // the child ran past the timeout and was killed
        Interrupted,  // SIGINT or SIGTERM (`signal`) ended the run
        Lost,         // the child exited without a record (`exitStatus`)
    };
    How how = How::Lost;
    ProgramEnd program;
    NotStarted notStarted;
    int signal = 0;
    int exitStatus = 0;
};

// Runs `body` in a child process and waits for it, as above.
IsolatedEnd runIsolated(const std::function<ChildOutcome()>& body, const IsolatedRunOptions& options = {});

// "SIGSEGV" and the like, for a report.
std::string signalName(int signal);

}  // namespace qrx::tool
