// The stand-in Zephos kernel: simulated processes in one Linux process,
// each with its own segments, environment, current directory, handles and
// loaded modules, over drive letters mapped to Linux directories.
#pragma once

#include <array>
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
#include "zephos/kernel_config.h"

namespace qrx::zephos {

class FileSystem;
class ModuleRegistry;
class PortSpace;
class Process;
class SegmentSpace;
class Speaker;

// How a standard handle (0 input, 1 output, 2 error) starts: on a Linux
// descriptor, or closed. The handle gets a duplicate of the descriptor,
// so it shares the descriptor's file position and mode (a redirection
// stays one) and closing it leaves the descriptor open; a descriptor that
// is not open leaves the handle closed.
struct StandardHandle {
    int hostFd = -1;  // -1: closed
    static constexpr StandardHandle closed() { return {}; }
    static constexpr StandardHandle onDescriptor(int fd) { return {fd}; }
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
    // The process's time zone as local time minus UTC; empty: the Linux
    // host's zone (its TZ).
    std::optional<std::int16_t> minutesFromUtc;
    // Handles 0, 1 and 2; by default the Linux standard input, output and
    // error of the program the kernel runs in.
    std::array<StandardHandle, 3> standardHandles{StandardHandle::onDescriptor(0), StandardHandle::onDescriptor(1),
                                                  StandardHandle::onDescriptor(2)};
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

    // Throws std::invalid_argument for a code page the kernel does not
    // know, std::length_error when the environment block (the variables,
    // the program name and the arguments with their zeros) would not fit
    // its one 64 KB segment.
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
