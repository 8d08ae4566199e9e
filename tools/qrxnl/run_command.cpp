// qrxnl run: a 16-bit NE program on the emulated processor, in a fresh
// process with the library at hand; handles 1 and 2 write to the Linux
// standard output and error. The machine, the kernel and the process live
// in a Linux child process of their own, so that an engine abort, a
// timeout or Ctrl-C ends the program and this tool still reports; the
// machine itself is a module that only that child loads (run_engine.h). The exit
// statuses are run_status::kSummary.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/qrxnl/isolated_run.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/run_engine.h"
#include "tools/qrxnl/run_report.h"
#include "tools/qrxnl/session.h"
#include "tools/qrxnl/session_options.h"

namespace qrx::tool {

namespace {

struct RunArgs {
    SessionOptions session;
    std::vector<std::string> modulePath;
    std::vector<std::string> command;  // the program, then its arguments
    double timeoutSeconds = 0;         // 0: no limit
    std::uint64_t instructions = 0;    // the machine's budget; 0: none
    bool json = false;                 // the final record on standard error
    std::string jsonFile;              // ... or in this file
};

// The longest --timeout: a limit past a year is none in practice, and it
// keeps the conversion to milliseconds in range.
constexpr double kLongestSeconds = 366.0 * 24 * 3600;

// More than every segment of the machine together (8,192 of 64 KB): no
// NE file the machine could load is that big.
constexpr std::uint64_t kLargestProgram = 512ull << 20;

// The address space the machine's process may take: the engine reserves
// about 1.6 GB at start (guest memory and translated code); what a program
// can make the host allocate beyond that is bounded here.
constexpr std::uint64_t kMachineAddressSpace = 5ull << 29;  // 2.5 GB

// The program's bytes, or why it cannot be one: only a regular file is
// read (a directory, a FIFO or a device is refused before anything runs),
// and only after its headers say it can be an NE file and its size is one
// the machine could hold.
std::optional<std::vector<std::uint8_t>> readProgram(const std::filesystem::path& file, std::string& error) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Checked again on what was opened, in case the name changed between.
    const int fd = S_ISREG(st.st_mode) ? ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0 && S_ISREG(st.st_mode)) {
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) ::close(fd);
        }
    } closer{fd};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = file.string() + " is not a regular file";
        return std::nullopt;
    }
    auto readAt = [fd](std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    // MZ, the new header's offset at 0x3C, and "NE" there.
    std::uint8_t head[0x40];
    std::uint8_t signature[2];
    const bool neHeader = [&] {
        if (!readAt(0, head, sizeof head) || head[0] != 'M' || head[1] != 'Z') return false;
        const std::uint32_t ne = head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | std::uint32_t{head[0x3F]} << 24;
        return readAt(ne, signature, 2) && signature[0] == 'N' && signature[1] == 'E';
    }();
    if (!neHeader) {
        error = file.string() + ": not a program: no NE header";
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kLargestProgram) {
        error = file.string() + ": not a program: " + std::to_string(st.st_size) +
                " bytes, more than the machine's whole memory";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    errno = 0;
    if (!readAt(0, bytes.data(), bytes.size())) {
        error = "cannot read " + file.string() + ": " + (errno ? std::strerror(errno) : "it became shorter");
        return std::nullopt;
    }
    return bytes;
}

// Whether the record's file would be the program's own (the same file,
// by any name, or the same path when neither exists yet).
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

// Where the record goes: its directory, held open from before the run,
// and its name there. The program may change what lies under its drives
// while it runs (drive C: may hold the record's directory), so nothing is
// looked up by path afterwards: a link or directory it put there is
// replaced, never followed.
struct RecordTarget {
    int dirFd = -1;
    std::string name;
    std::string shown;
    RecordTarget() = default;
    RecordTarget(const RecordTarget&) = delete;
    RecordTarget& operator=(const RecordTarget&) = delete;
    ~RecordTarget() {
        if (dirFd >= 0) ::close(dirFd);
    }
};

// Before the run: the directory must exist and be writable; a link the
// user named is resolved now, so that the file it names is the one
// replaced.
bool openRecordTarget(const std::filesystem::path& given, RecordTarget& target, std::string& error) {
    std::filesystem::path path = given;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) path = resolved;
    }
    target.shown = given.string();
    target.name = path.filename().string();
    const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
    if (target.name.empty() || target.name == "." || target.name == "..") {
        error = "not a file name";
        return false;
    }
    target.dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (target.dirFd < 0 || ::faccessat(target.dirFd, ".", W_OK | X_OK, 0) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool writeAllTo(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// After the run: a device (or a FIFO with a reader) is written in place;
// anything else is replaced whole by a fresh file renamed over it.
bool writeRecord(const RecordTarget& target, const std::string& text, std::string& error) {
    struct stat st {};
    const bool exists = ::fstatat(target.dirFd, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        const int fd = ::openat(target.dirFd, target.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const bool ok = fd >= 0 && writeAllTo(fd, text);
        const int why = errno;
        if (fd >= 0 && ::close(fd) != 0 && ok) {
            error = target.shown + ": " + std::strerror(errno);
            return false;
        }
        if (!ok) error = target.shown + ": " + std::strerror(why);
        return ok;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = exists && S_ISREG(st.st_mode) ? (st.st_mode & 0777) : (0666 & ~mask);
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = "." + target.name + "." + std::to_string(::getpid()) + "." + std::to_string(attempt);
        fd = ::openat(target.dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    bool ok = fd >= 0 && writeAllTo(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int why = errno;
    if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, why = errno;
    if (ok && ::renameat(target.dirFd, temp.c_str(), target.dirFd, target.name.c_str()) != 0) ok = false, why = errno;
    if (!ok) {
        if (fd >= 0) ::unlinkat(target.dirFd, temp.c_str(), 0);
        error = target.shown + ": " + std::strerror(why);
    }
    return ok;
}

// Drive C: is the current directory unless the user mapped it: a program
// sees only what it was given.
void defaultDriveC(SessionOptions& session) {
    for (const std::string& mapping : session.drives)
        if (mapping.size() >= 2 && (mapping[0] == 'C' || mapping[0] == 'c') && mapping[1] == '=') return;
    std::error_code ec;
    const auto here = std::filesystem::current_path(ec);
    if (!ec) session.drives.insert(session.drives.begin(), "C=" + here.string());
}

// Where the machine's module lies: beside the tool's modules in the build
// tree, in the package's module directory once installed (as the tool's
// module path finds QRXPSI16).
std::filesystem::path runEngineFile() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto dir = ec ? std::filesystem::path(".") : self.parent_path();
    std::error_code same;
    if (std::filesystem::equivalent(dir, QRX_BUILT_TOOL_DIR, same)) return std::filesystem::path(QRX_BUILT_ENGINE_DIR) / kRunEngineFile;
    return (dir / QRX_INSTALLED_MODULE_DIR / kRunEngineFile).lexically_normal();
}

// In the child: the machine's module loaded, and the run handed to it.
ChildOutcome runProgram(RunArgs& args, const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path engine = runEngineFile();
    void* module = ::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = module == nullptr ? nullptr
                                         : reinterpret_cast<RunEngineEntry>(::dlsym(module, kRunEngineEntry));
    if (entry == nullptr) {
        const char* why = ::dlerror();
        return NotStarted{"cannot load the machine (" + engine.string() + "): " + (why ? why : "no entry"),
                          run_status::kMachineFailed};
    }
    args.session.modulePath = toolModulePath(args.modulePath);
    ChildOutcome outcome;
    RunEngineRequest request{&args.session, &file, &bytes, args.instructions, &outcome};
    entry(request);
    return outcome;
}

// A Zephos program gets one command line and splits it itself, at blanks
// (space and tab) only: quotes are ordinary characters there. An argument
// that holds a blank reaches the program as several words and an empty
// one not at all, so the tool says so rather than let the count change
// unnoticed.
void warnOfSplitArguments(const std::vector<std::string>& command) {
    for (std::size_t i = 1; i < command.size(); ++i) {
        const std::string& word = command[i];
        if (word.empty()) {
            std::fprintf(stderr, "qrxnl: argument %zu is empty; the program will not see it (its command line is split at blanks)\n", i);
            continue;
        }
        std::size_t words = 0;
        for (std::size_t at = 0; at < word.size();) {
            at = word.find_first_not_of(" \t", at);
            if (at == std::string::npos) break;
            ++words;
            at = word.find_first_of(" \t", at);
        }
        if (words != 1)
            std::fprintf(stderr,
                         "qrxnl: argument %zu \"%s\" holds a blank; the program will see it as %zu word(s) (its "
                         "command line is split at blanks, and quotes are ordinary characters)\n",
                         i, word.c_str(), words);
    }
}

int run(RunArgs& args) {
    if (args.command.empty()) {
        std::fprintf(stderr, "qrxnl: run needs a program\n");
        return run_status::kUsage;
    }
    const std::filesystem::path file = args.command.front();
    warnOfSplitArguments(args.command);
    for (std::size_t i = 1; i < args.command.size(); ++i)
        args.session.arguments += (i > 1 ? " " : "") + args.command[i];
    if (std::isnan(args.timeoutSeconds)) {
        std::fprintf(stderr, "qrxnl: --timeout: a number of seconds is needed\n");
        return run_status::kUsage;
    }
    RecordTarget recordTarget;
    if (!args.jsonFile.empty()) {
        std::string error;
        if (sameFile(args.jsonFile, file)) {
            std::fprintf(stderr, "qrxnl: --json-file %s is the program itself\n", args.jsonFile.c_str());
            return run_status::kUsage;
        }
        if (!openRecordTarget(args.jsonFile, recordTarget, error)) {
            std::fprintf(stderr, "qrxnl: cannot write %s: %s\n", args.jsonFile.c_str(), error.c_str());
            return run_status::kUsage;
        }
    }
    defaultDriveC(args.session);

    IsolatedEnd end;
    std::string error;
    if (auto bytes = readProgram(file, error)) {
        IsolatedRunOptions options;
        options.addressSpaceBytes = kMachineAddressSpace;
        if (args.timeoutSeconds > 0)
            options.timeout = std::chrono::milliseconds(
                static_cast<long long>(std::min(args.timeoutSeconds, kLongestSeconds) * 1000.0 + 0.5));
        end = runIsolated(
            [&] {
                // The record's directory is the tool's, not the machine's.
                if (recordTarget.dirFd >= 0) ::close(std::exchange(recordTarget.dirFd, -1));
                return runProgram(args, file, *bytes);
            },
            options);
    } else {
        end.how = IsolatedEnd::How::NotStarted;
        end.notStarted = {error, run_status::kNotLoaded};
    }

    const RunReport report = reportRun(end, file.filename().string(), args.timeoutSeconds);
    if (report.line) std::fprintf(stderr, "qrxnl: %s\n", report.line->c_str());
    int status = report.status;
    const std::string record = report.text() + "\n";
    if (!args.jsonFile.empty()) {
        // Written only now that the machine's process has ended, through a
        // temporary file renamed into place: nothing the program did can
        // have reached it.
        std::string failure;
        if (!writeRecord(recordTarget, record, failure)) {
            std::fprintf(stderr, "qrxnl: cannot write the record: %s\n", failure.c_str());
            status = run_status::kRecordNotWritten;
        }
    } else if (args.json) {
        std::fputs(record.c_str(), stderr);
    }
    return status;
}

// --timeout SECONDS: above 0 and at most kLongestSeconds, in words when not.
CLI::Validator timeoutSeconds() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const double seconds = std::strtod(text.c_str(), &end);
            const bool number = !text.empty() && end == text.c_str() + text.size() && errno == 0 && std::isfinite(seconds);
            if (number && seconds > 0 && seconds <= kLongestSeconds) return "";
            return "\"" + text + "\" is not a number of seconds above 0, at most 31622400 (366 days)";
        },
        "");
}

// --instructions N: a whole number from 1 to 2^64 - 1; the parser alone
// would take a larger one as the largest, and "-1" as 2^64 - 1.
CLI::Validator instructionCount() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::uint64_t n = 0;
            const char* end = text.data() + text.size();
            const auto [at, error] = std::from_chars(text.data(), end, n);
            if (!text.empty() && error == std::errc() && at == end && n > 0) return "";
            return "\"" + text + "\" is not a whole number of instructions from 1 to 18446744073709551615";
        },
        "");
}

}  // namespace

void addRunCommand(CLI::App& app) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* cmd = app.add_subcommand("run", "Run a 16-bit NE program on the emulated processor");
    addSessionOptions(*cmd, args->session);
    cmd->get_option("--drive")->description(
        "Map a drive letter to a Linux directory (C= the current directory by default; C=/ gives the whole "
        "tree); one mapping each, repeat for more");
    addModulePathOption(*cmd, args->modulePath);
    cmd->add_option("--timeout", args->timeoutSeconds,
                    "Stop the program after SECONDS (above 0, fractions allowed, at most 366 days)")
        ->type_name("SECONDS")
        ->check(timeoutSeconds());
    cmd->add_option("--instructions", args->instructions,
                    "Stop the program after N instructions (counting them slows the machine down)")
        ->type_name("N")
        ->check(instructionCount());
    cmd->add_flag("--json", args->json,
                  "End with a record of how the program ended on standard error (ended, status, code, trap, signal)");
    cmd->add_option("--json-file", args->jsonFile,
                    "Write that record to FILE instead, once the program has ended (a failed write is status 3)")
        ->type_name("FILE");
    cmd->add_option("program", args->command,
                    "The program (NE file), then its arguments; the program splits them at blanks, so an argument "
                    "holding one reaches it as several (said on standard error)")
        ->required();
    cmd->prefix_command();
    cmd->footer(run_status::kSummary);
    cmd->callback([args, cmd] {
        for (const std::string& extra : cmd->remaining()) args->command.push_back(extra);
        std::exit(run(*args));
    });
}

}  // namespace qrx::tool
