// qrxnl run: a 16-bit NE program on the emulated processor, in a fresh
// process with the library at hand; handles 1 and 2 write to the Linux
// standard output and error. The exit status is the program's result code
// (its low 8 bits), 128 + the trap number when a trap ended it, 66 when it
// cannot be loaded.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emu/emulated_program.h"
#include "tools/qrxnl/commands.h"
#include "tools/qrxnl/session.h"
#include "tools/qrxnl/session_options.h"

namespace qrx::tool {

namespace {

constexpr int kExitTrapBase = 128;
constexpr int kExitNotLoaded = 66;
constexpr int kExitUsage = 64;

struct RunArgs {
    SessionOptions session;
    std::vector<std::string> modulePath;
    std::vector<std::string> command;  // the program, then its arguments
};


int run(RunArgs& args) {
    if (args.command.empty()) {
        std::fprintf(stderr, "qrxnl: run needs a program\n");
        return kExitUsage;
    }
    const std::filesystem::path file = args.command.front();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qrxnl: cannot read %s\n", file.c_str());
        return kExitNotLoaded;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (std::size_t i = 1; i < args.command.size(); ++i)
        args.session.arguments += (i > 1 ? " " : "") + args.command[i];

    auto machine = std::make_unique<emu::Machine>();
    args.session.segments = machine->segments();
    args.session.programFile = file;
    args.session.modulePath = toolModulePath(args.modulePath);
    std::string error;
    auto session = Session::open(args.session, error);
    if (!session) {
        std::fprintf(stderr, "qrxnl: %s\n", error.c_str());
        return kExitUsage;
    }
    emu::EmulatedProgram program(std::move(machine), session->process());
    if (auto failed = program.load(bytes)) {
        std::fprintf(stderr, "qrxnl: %s: %s\n", file.c_str(), failed->c_str());
        return kExitNotLoaded;
    }
    std::fflush(stdout);
    const emu::ProgramEnd end = program.run();
    if (end.exited()) return end.resultCode & 0xFF;
    std::fprintf(stderr, "qrxnl: %s ended by %s\n", file.filename().c_str(), end.describe().c_str());
    return kExitTrapBase + (end.trap->number & 0x7F);
}

}  // namespace

void addRunCommand(CLI::App& app) {
    auto args = std::make_shared<RunArgs>();
    CLI::App* cmd = app.add_subcommand("run", "Run a 16-bit NE program on the emulated processor");
    addSessionOptions(*cmd, args->session);
    addModulePathOption(*cmd, args->modulePath);
    cmd->add_option("program", args->command, "The program (NE file), then its arguments")->required();
    cmd->prefix_command();
    cmd->callback([args, cmd] {
        for (const std::string& extra : cmd->remaining()) args->command.push_back(extra);
        std::exit(run(*args));
    });
}

}  // namespace qrx::tool
