#include "tools/qrxnl/isolated_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>

namespace qrx::tool {

namespace {

// A signal that asked the caller to stop during a run; 0 for none.
volatile std::sig_atomic_t g_stopSignal = 0;

void noteStopSignal(int number) { g_stopSignal = number; }

constexpr std::array<int, 2> kStopSignals{SIGINT, SIGTERM};
// After the child was asked to stop, how long it may take to die.
constexpr int kStopGraceMs = 2000;

// The caller's handlers of the stop signals for the run's duration: noted,
// not fatal, so that the caller still reports. A signal the caller was
// started with ignored stays ignored, in the child too.
class StopSignals {
public:
    StopSignals() {
        g_stopSignal = 0;
        for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
            sigaction(kStopSignals[i], nullptr, &saved_[i]);
            if (saved_[i].sa_handler == SIG_IGN) continue;
            struct sigaction noted {};  // sa_flags 0, no SA_RESTART: a wait is interrupted
            noted.sa_handler = noteStopSignal;
            sigemptyset(&noted.sa_mask);
            sigaction(kStopSignals[i], &noted, nullptr);
        }
    }
    ~StopSignals() { restore(); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    void restore() {
        for (std::size_t i = 0; i < kStopSignals.size(); ++i) sigaction(kStopSignals[i], &saved_[i], nullptr);
    }

private:
    std::array<struct sigaction, kStopSignals.size()> saved_{};
};

// The record the child hands back: a first line that says how the
// program ended, then free text (a trap's description, a refusal's reason).
std::string encode(const ChildOutcome& outcome) {
    std::ostringstream s;
    if (const auto* end = std::get_if<ProgramEnd>(&outcome)) {
        if (end->exited()) s << "E " << end->resultCode << '\n';
        else if (end->budgetSpent) s << "B " << *end->budgetSpent << '\n';
        else s << "T " << end->trap->number << ' ' << end->trap->cs << ' ' << end->trap->ip << '\n' << end->trap->description;
    } else {
        const auto& refused = std::get<NotStarted>(outcome);
        s << "N " << unsigned{refused.status} << '\n' << refused.reason;
    }
    return s.str();
}

std::optional<ChildOutcome> decode(const std::string& record) {
    const std::size_t eol = record.find('\n');
    if (eol == std::string::npos) return std::nullopt;
    std::istringstream head(record.substr(0, eol));
    const std::string rest = record.substr(eol + 1);
    char kind = 0;
    head >> kind;
    unsigned a = 0, b = 0, c = 0;
    switch (kind) {
        case 'E':
            if (!(head >> a)) return std::nullopt;
            return ProgramEnd{static_cast<std::uint16_t>(a), std::nullopt};
        case 'B': {
            std::uint64_t budget = 0;
            if (!(head >> budget)) return std::nullopt;
            return ProgramEnd{0, std::nullopt, budget};
        }
        case 'T':
            if (!(head >> a >> b >> c)) return std::nullopt;
            return ProgramEnd{0, Trap{static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b),
                                      static_cast<std::uint16_t>(c), rest}};
        case 'N':
            if (!(head >> a)) return std::nullopt;
            return NotStarted{rest, static_cast<std::uint8_t>(a)};
        default: return std::nullopt;
    }
}

void writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The child's own hold on its life: it dies with the caller, and it ends
// itself (SIGALRM, whose default action is to terminate) a grace past the
// timeout, in case the caller was killed before it could do it.
void bindChildToCaller(pid_t caller, const IsolatedRunOptions& options) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The caller may have died between the fork and the line above.
    if (::getppid() != caller) ::_exit(70);
    if (options.timeout) {
        ::signal(SIGALRM, SIG_DFL);
        const auto total = *options.timeout + kOwnDeadlineGrace;
        itimerval timer{};
        timer.it_value.tv_sec = static_cast<time_t>(total.count() / 1000);
        timer.it_value.tv_usec = static_cast<suseconds_t>(total.count() % 1000 * 1000);
        ::setitimer(ITIMER_REAL, &timer, nullptr);
    }
    if (options.addressSpaceBytes && !kSanitized) {
        const rlimit limit{*options.addressSpaceBytes, *options.addressSpaceBytes};
        ::setrlimit(RLIMIT_AS, &limit);
    }
}

[[noreturn]] void runChild(const std::function<ChildOutcome()>& body, int recordFd, StopSignals& signals) {
    signals.restore();
    ChildOutcome outcome;
    try {
        outcome = body();
    } catch (const std::bad_alloc&) {
        outcome = NotStarted{"the machine failed: its process ran out of the memory it may take", 70};
    } catch (const std::exception& e) {
        outcome = NotStarted{std::string("the machine failed: ") + e.what(), 70};
    } catch (...) {
        outcome = NotStarted{"the machine failed", 70};
    }
    std::fflush(nullptr);
    writeAll(recordFd, encode(outcome));
    // The caller's exit handlers and buffers are the caller's, not ours.
    ::_exit(0);
}

int waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::string signalName(int signal) {
    switch (signal) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        case SIGABRT: return "SIGABRT";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGKILL: return "SIGKILL";
        case SIGUSR1: return "SIGUSR1";
        case SIGUSR2: return "SIGUSR2";
        case SIGSEGV: return "SIGSEGV";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
        case SIGTERM: return "SIGTERM";
        case SIGXCPU: return "SIGXCPU";
        case SIGXFSZ: return "SIGXFSZ";
        default: return "signal " + std::to_string(signal);
    }
}

IsolatedEnd runIsolated(const std::function<ChildOutcome()>& body, const IsolatedRunOptions& options) {
    IsolatedEnd result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.how = IsolatedEnd::How::NotStarted;
        result.notStarted = {"cannot make a pipe for the machine's process", 70};
        return result;
    }
    StopSignals signals;
    std::fflush(nullptr);
    const pid_t caller = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        result.how = IsolatedEnd::How::NotStarted;
        result.notStarted = {"cannot start the machine's process", 70};
        return result;
    }
    if (child == 0) {
        ::close(fds[0]);
        bindChildToCaller(caller, options);
        runChild(body, fds[1], signals);
    }
    ::close(fds[1]);

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (options.timeout) deadline = Clock::now() + *options.timeout;
    std::string record;
    bool timedOut = false;
    int stopSent = 0;
    for (;;) {
        if (g_stopSignal != 0 && stopSent == 0) {
            // A terminal's Ctrl-C reached the child too; a kill of the
            // caller alone did not.
            stopSent = g_stopSignal;
            ::kill(child, stopSent);
            deadline = Clock::now() + std::chrono::milliseconds(kStopGraceMs);
        }
        int waitMs = -1;
        if (deadline) {
            // Rounded up: a wait never ends before the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            waitMs = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, waitMs);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            // Past the time limit, or a stopped child that would not die.
            timedOut = stopSent == 0;
            ::kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        record.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    const int status = waitFor(child);
    signals.restore();

    const auto outcome = decode(record);
    // The child's own deadline (SIGALRM) is a timeout too: it fires only
    // when the caller could not end the child in time itself.
    const bool ownDeadline = options.timeout && WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    if (timedOut || ownDeadline) {
        result.how = IsolatedEnd::How::TimedOut;
        result.signal = SIGKILL;
    } else if (outcome && WIFEXITED(status)) {
        if (const auto* end = std::get_if<ProgramEnd>(&*outcome)) {
            result.how = IsolatedEnd::How::Ended;
            result.program = *end;
        } else {
            result.how = IsolatedEnd::How::NotStarted;
            result.notStarted = std::get<NotStarted>(*outcome);
        }
    } else if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const bool stop = stopSent != 0 || sig == SIGINT || sig == SIGTERM;
        result.how = stop ? IsolatedEnd::How::Interrupted : IsolatedEnd::How::Signalled;
        result.signal = stopSent != 0 ? stopSent : sig;
    } else {
        result.how = IsolatedEnd::How::Lost;
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

}  // namespace qrx::tool
