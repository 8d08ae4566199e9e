// The stand-in Zephos kernel: simulated processes in one Linux process,
// each with its own segments, environment, current directory, handles and
// loaded modules, over drive letters mapped to Linux directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zephos/clock.h"
#include "zephos/code_pages.h"

namespace qrx::zephos {

class FileSystem;
class ModuleRegistry;
class PortSpace;
class Process;
class SegmentSpace;
class Speaker;

struct KernelConfig {
    // Drive letters and the Linux directories they stand for.
    std::vector<std::pair<char, std::filesystem::path>> drives{{'C', "/"}};
    char bootDrive = 'C';
    // Linux directories searched for modules; the current directory is
    // searched only when listed.
    std::vector<std::filesystem::path> modulePath;
    std::shared_ptr<Clock> clock;  // null: the Linux host's clock
    // The system message file HSM001.MSG; empty: the built-in one.
    std::vector<std::uint8_t> systemMessages;
    // The Linux descriptor of the processes' console; a tone rings its bell
    // when it is a terminal. -1: no console.
    int consoleFd = 1;
};

struct ProcessSpec {
    std::vector<std::string> environment;  // NAME=VALUE strings
    std::string programName = "C:\\QRXNL.EXE";
    std::string arguments;
    std::string currentDirectory = "C:\\";
    // Where the process's segments live; null: the stand-in's own table.
    std::shared_ptr<SegmentSpace> segments;
    // Country and code page; the code page must be a known one
    // (zephos/code_pages.h), else the process is not created.
    CountrySetting country;
    std::uint16_t parent = 0;  // the parent process's id, 0 for none
    bool ioPrivilege = false;  // may use the port instructions
};

class Thread;
// A program the kernel can start as a child process by name: it runs as
// the new process's main thread and returns the process's result code.
using NativeProgram = std::function<std::uint16_t(Thread&)>;

class Kernel {
public:
    explicit Kernel(KernelConfig config = {});
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // Throws std::invalid_argument for a code page the kernel does not know.
    Process& createProcess(ProcessSpec spec = {});

    const KernelConfig& config() const { return config_; }
    Clock& clock() { return *clock_; }
    FileSystem& files() { return *files_; }
    ModuleRegistry& modules() { return *modules_; }
    std::span<const std::uint8_t> systemMessages() const;

    Speaker& speaker() { return *speaker_; }
    PortSpace& ports() { return *ports_; }
    // Native programs that a process may start as children, by name
    // (matched without regard to case, with or without a directory).
    void registerProgram(std::string name, NativeProgram program);
    std::optional<NativeProgram> program(std::string_view name);
    // An id for a child that is not a simulated process (a Linux one).
    std::uint16_t reserveProcessId();

    // The global information segment's storage, mapped read-only into every
    // process; byte 36 holds the boot drive, 1 for A.
    static constexpr std::uint32_t kGlobalInfoSize = 64;
    const std::shared_ptr<std::uint8_t[]>& globalInfo() const { return globalInfo_; }

private:
    KernelConfig config_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<FileSystem> files_;
    std::unique_ptr<ModuleRegistry> modules_;
    std::shared_ptr<std::uint8_t[]> globalInfo_;
    std::mutex processesMutex_;
    std::vector<std::unique_ptr<Process>> processes_;
    std::unique_ptr<Speaker> speaker_;
    std::unique_ptr<PortSpace> ports_;
    std::mutex programsMutex_;
    std::map<std::string, NativeProgram> programs_;  // by upper-case name
};

}  // namespace qrx::zephos
