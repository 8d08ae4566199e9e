// The stand-in Zephos kernel: simulated processes in one Linux process,
// each with its own segments, environment, current directory, handles and
// loaded modules, over drive letters mapped to Linux directories.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zephos/clock.h"

namespace qrx::zephos {

class FileSystem;
class ModuleRegistry;
class Process;
class SegmentSpace;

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
};

struct ProcessSpec {
    std::vector<std::string> environment;  // NAME=VALUE strings
    std::string programName = "C:\\QRXNL.EXE";
    std::string arguments;
    std::string currentDirectory = "C:\\";
    // Where the process's segments live; null: the stand-in's own table.
    std::shared_ptr<SegmentSpace> segments;
};

class Kernel {
public:
    explicit Kernel(KernelConfig config = {});
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    Process& createProcess(ProcessSpec spec = {});

    const KernelConfig& config() const { return config_; }
    Clock& clock() { return *clock_; }
    FileSystem& files() { return *files_; }
    ModuleRegistry& modules() { return *modules_; }
    std::span<const std::uint8_t> systemMessages() const;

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
};

}  // namespace qrx::zephos
