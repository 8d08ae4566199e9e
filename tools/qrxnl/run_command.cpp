// qrxnl run: a 16-bit NE program on the emulated processor, in a fresh
// process with the library at hand; handles 1 and 2 write to the Linux
// standard output and error. The machine, the kernel and the process live
// in a Linux child process of their own, so that an engine abort, a
// timeout or Ctrl-C ends the program and this tool still reports. The exit
// statuses are run_status::kSummary.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/emulated_program.h"
#include "tools/qrxnl/isolated_run.h"
#include "tools/qrxnl/commands.h"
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

// The program's bytes, or why it cannot be one: only a regular file is
// read (a directory, a FIFO or a device is refused before anything runs).
std::optional<std::vector<std::uint8_t>> readProgram(const std::filesystem::path& file, std::string& error) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        error = "cannot read " + file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = file.string() + " is not a regular file";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return std::nullopt;
    }
    return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In the child: the machine, the session's kernel and process, the load
// and the run.
ChildOutcome runProgram(RunArgs& args, const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    auto machine = std::make_unique<emu::Machine>();
    if (args.instructions) machine->setInstructionBudget(args.instructions);
    args.session.segments = machine->segments();
    args.session.programFile = file;
    args.session.modulePath = toolModulePath(args.modulePath);
    std::string error;
    auto session = Session::open(args.session, error);
    if (!session) return NotStarted{error, run_status::kUsage};
    emu::EmulatedProgram program(std::move(machine), session->process());
    if (auto failed = program.load(bytes))
        return NotStarted{file.string() + ": " + *failed, run_status::kNotLoaded};
    std::fflush(stdout);
    return program.run();
}

int run(RunArgs& args) {
    if (args.command.empty()) {
        std::fprintf(stderr, "qrxnl: run needs a program\n");
        return run_status::kUsage;
    }
    const std::filesystem::path file = args.command.front();
    for (std::size_t i = 1; i < args.command.size(); ++i)
        args.session.arguments += (i > 1 ? " " : "") + args.command[i];
    std::FILE* jsonOut = nullptr;
    if (!args.jsonFile.empty()) {
        jsonOut = std::fopen(args.jsonFile.c_str(), "w");
        if (!jsonOut) {
            std::fprintf(stderr, "qrxnl: cannot write %s: %s\n", args.jsonFile.c_str(), std::strerror(errno));
            return run_status::kUsage;
        }
    } else if (args.json) {
        jsonOut = stderr;
    }

    IsolatedEnd end;
    std::string error;
    if (auto bytes = readProgram(file, error)) {
        IsolatedRunOptions options;
        // A limit past a year is none in practice, and keeps the conversion in range.
        constexpr double kLongestSeconds = 366.0 * 24 * 3600;
        if (args.timeoutSeconds > 0)
            options.timeout = std::chrono::milliseconds(
                static_cast<long long>(std::min(args.timeoutSeconds, kLongestSeconds) * 1000.0 + 0.5));
        end = runIsolated([&] { return runProgram(args, file, *bytes); }, options);
    } else {
        end.how = IsolatedEnd::How::NotStarted;
        end.notStarted = {error, run_status::kNotLoaded};
    }

    const RunReport report = reportRun(end, file.filename().string(), args.timeoutSeconds);
    if (report.line) std::fprintf(stderr, "qrxnl: %s\n", report.line->c_str());
    if (jsonOut) {
        std::fprintf(jsonOut, "%s\n", report.record.dump().c_str());
        if (jsonOut != stderr) std::fclose(jsonOut);
    }
    return report.status;
}

}  // namespace

void addRunCommand(CLI::App& app) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* cmd = app.add_subcommand("run", "Run a 16-bit NE program on the emulated processor");
    addSessionOptions(*cmd, args->session);
    addModulePathOption(*cmd, args->modulePath);
    cmd->add_option("--timeout", args->timeoutSeconds, "Stop the program after SECONDS (fractions allowed)")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);
    cmd->add_option("--instructions", args->instructions,
                    "Stop the program after N instructions (counting them slows the machine down)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--json", args->json,
                  "End with a record of how the program ended on standard error (ended, status, code, trap, signal)");
    cmd->add_option("--json-file", args->jsonFile, "Write that record to FILE instead")->type_name("FILE");
    cmd->add_option("program", args->command, "The program (NE file), then its arguments")->required();
    cmd->prefix_command();
    cmd->footer(run_status::kSummary);
    cmd->callback([args, cmd] {
        for (const std::string& extra : cmd->remaining()) args->command.push_back(extra);
        std::exit(run(*args));
    });
}

}  // namespace qrx::tool
