// Starting child processes: a registered native program runs on a thread
// of its own as a simulated process (its own segments, environment and
// handles, the inheritable ones of its parent included); any other program
// is a Linux executable on a mapped drive, started with posix_spawn and
// waited for with waitpid by a reaper thread. Either way the parent's
// Children learns how the child ended.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

#include "frame/faults.h"
#include "frame/host_codes.h"
#include "zephos/child_table.h"
#include "zephos/file_handles.h"
#include "zephos/file_system.h"
#include "zephos/host_signals.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {

namespace {

std::vector<std::string> splitArguments(const std::string& text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// A Linux status as a child's end: an exit is a normal end with its
// status; a signal is a kill, or a trap for the processor's faults.
ChildEnd linuxEnd(int status) {
    if (WIFEXITED(status)) return {kEndedNormally, static_cast<std::uint16_t>(WEXITSTATUS(status))};
    const int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const bool trap = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
    return {trap ? kEndedByTrap : kEndedKilled, 0};
}

// A host error met reaching a program or directory that was resolved: a
// missing one is 2, anything else (a link put on the way since, EXDEV,
// included) is refused.
std::uint16_t spawnFailure(int error) { return error == ENOENT ? code::kFileNotFound : code::kAccessDenied; }

// Whether the file a descriptor's /proc name leads to starts "#!". A
// script's interpreter opens the script by the name it was started by, so
// its descriptor must stay open across the exec; one that cannot be read is
// no script the interpreter could run either.
bool isScript(const std::string& byDescriptor) {
    const int fd = ::open(byDescriptor.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char head[2] = {};
    const bool script = ::pread(fd, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
    ::close(fd);
    return script;
}

}  // namespace

std::uint16_t Process::startChild(const ChildSpec& spec, std::uint16_t& outId) {
    std::optional<NativeProgram> program = kernel_.program(spec.program);
    if (!program) return spawnLinuxChild(spec, outId);
    ProcessSpec childSpec;
    childSpec.environment = environmentStrings_;
    childSpec.programName = spec.program;
    childSpec.arguments = spec.arguments;
    childSpec.currentDirectory = currentDirectory();
    childSpec.parent = id_;
    childSpec.ioPrivilege = ioPrivilege();
    // The standard handles are the parent's, inherited below as any other.
    childSpec.standardHandles.fill(StandardHandle::closed());
    Process* made = nullptr;
    try {
        made = &kernel_.createProcess(std::move(childSpec));
    } catch (const std::length_error&) {
        return code::kBadEnvironment;
    }
    Process& child = *made;
    child.files().inheritFrom(*files_);
    children_->add(child.id());
    outId = child.id();
    // The runner reports to the table itself, which joins it as it goes:
    // the process's pointer to the table is already cleared by then.
    children_->adopt(std::thread([children = children_.get(), &child, run = std::move(*program)] {
        const ChildEnd end = child.runAsChild(run);
        children->ended(child.id(), end);
    }));
    return code::kOk;
}

ChildEnd Process::runAsChild(const NativeProgram& program) {
    Thread& main = mainThread();
    std::optional<std::uint16_t> result;
    bool trapped = false;
    try {
        trapped = main.run([&] { result = program(main); }).has_value();
    } catch (const DivideFault&) {
        trapped = true;
    }
    ChildEnd end;
    if (trapped) {
        end = {kEndedByTrap, 0};
    } else if (auto code = exitCode()) {
        end = {kEndedNormally, *code};
    } else {
        end = {kEndedNormally, result.value_or(0)};
    }
    // The process is over: its handles, locks and segments go now.
    finish(end.result);
    return end;
}

// The program and the current directory are opened beneath the drive's
// root and the child is started through those descriptors, never by the
// resolved paths, which a link put on the way since could lead out.
std::uint16_t Process::spawnLinuxChild(const ChildSpec& spec, std::uint16_t& outId) {
    FileSystem& files = kernel_.files();
    ResolvedPath target;
    const std::string current = currentDirectory();
    if (std::uint16_t rc = files.resolve(spec.program, current, target, country().codePage)) return rc;
    if (!target.entry.regular || target.memory != nullptr) return code::kAccessDenied;
    HostDescriptor program;
    if (int error = files.openPathOnly(target.zephos[0], target.host, program)) return spawnFailure(error);
    struct stat st;
    if (::fstat(program.get(), &st) != 0 || !S_ISREG(st.st_mode)) return code::kAccessDenied;  // a link, too
    // posix_spawn returns once the child has exec'd, so the descriptor,
    // closed on exec, is open for as long as the name must lead to it.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(program.get());
    if (::access(byDescriptor.c_str(), X_OK) != 0) return code::kAccessDenied;

    // The child stands in the process's current directory or is not
    // started: a directory gone since, or a file in its place, never leaves
    // it wherever this Linux process happens to stand.
    ResolvedPath here;
    const std::uint16_t hereRc = files.resolve(current, current, here, country().codePage);
    if (hereRc == code::kFileNotFound) return code::kPathNotFound;
    if (hereRc != code::kOk) return hereRc;
    HostDescriptor directory;
    {
        const int fd = files.openHost(here.zephos[0], here.host, O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        directory.reset(fd);
        if (fd < 0) return error == ENOENT || error == ENOTDIR ? code::kPathNotFound : spawnFailure(error);
    }

    std::vector<std::string> words = splitArguments(spec.arguments);
    std::vector<char*> argv{target.host.data()};
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = environmentStrings_;
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's descriptors 0 to 2 are this process's standard handles:
    // a redirected one stays redirected, a closed one is closed.
    std::array<HostDescriptor, ProcessFiles::kStandardHandles> standard;
    for (int handle = 0; handle < ProcessFiles::kStandardHandles; ++handle) {
        standard[handle].reset(files_->hostDuplicate(static_cast<std::uint16_t>(handle)));
        if (standard[handle].get() >= 0)
            posix_spawn_file_actions_adddup2(&actions, standard[handle].get(), handle);
        else if (::fcntl(handle, F_GETFD) >= 0)
            posix_spawn_file_actions_addclose(&actions, handle);
    }
    // A dup onto itself clears close-on-exec in the child alone.
    if (isScript(byDescriptor)) posix_spawn_file_actions_adddup2(&actions, program.get(), program.get());
    posix_spawn_file_actions_addfchdir_np(&actions, directory.get());
    // What the kernel ignores for itself, the child gets back as Linux has it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    const sigset_t restore = signalsToRestoreInChildren();
    posix_spawnattr_setsigdefault(&attributes, &restore);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, byDescriptor.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return spawnFailure(error);

    const std::uint16_t id = kernel_.reserveProcessId();
    children_->add(id);
    outId = id;
    children_->adopt(std::thread([children = children_.get(), pid, id] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        children->ended(id, linuxEnd(status));
    }));
    return code::kOk;
}

}  // namespace qrx::zephos
