// One simulated process: its descriptor table, environment segment,
// current directory, handle table, threads and loaded modules.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "frame/module.h"
#include "zephos/kernel.h"
#include "zephos/segment_space.h"

namespace qrx::zephos {

class ProcessFiles;
class Thread;

class Process {
public:
    Process(Kernel& kernel, std::uint16_t id, ProcessSpec spec);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    Kernel& kernel() { return kernel_; }
    std::uint16_t id() const { return id_; }
    SegmentSpace& segments() { return *segments_; }
    const SegmentSpace& segments() const { return *segments_; }
    ProcessFiles& files() { return *files_; }

    Thread& mainThread() { return *threads_.front(); }
    Thread& createThread();

    Selector environmentSegment() const { return environment_; }
    std::uint16_t commandLineOffset() const { return commandLine_; }
    Selector globalInfoSegment() const { return globalInfo_; }
    Selector localInfoSegment() const { return localInfo_; }

    // The current directory as a full path with drive, such as C:\WORK.
    std::string currentDirectory() const;
    void setCurrentDirectory(std::string path);

    // Loads a module by name into this process, once; 0 or the host's code.
    std::uint16_t loadModule(std::string_view name, Thread& loader, std::uint16_t& outHandle);
    ModuleInstance* module(std::uint16_t handle);
    // The module whose code segment is `code`, for calls by far address.
    ModuleInstance* moduleByCodeSegment(Selector code);
    // The stored form of a resource of a module loaded in this process.
    std::optional<std::span<const std::uint8_t>> resource(std::uint16_t module, std::uint16_t kind,
                                                          std::uint16_t id);
    // A string of a module's catalogue, from its own string bundles: the
    // stored text, or the empty text for an empty slot, an absent or
    // malformed bundle, or a module not loaded here.
    std::string loadString(std::uint16_t module, std::uint16_t id);

    // Conveniences for native callers: a new data segment, or one holding a
    // zero-terminated copy of text, addressed at offset 0.
    FarPtr newSegment(std::uint32_t size);
    FarPtr newString(std::string_view text);

private:
    struct LoadedModule {
        std::string name;
        std::uint16_t handle;
        Selector code;
        const ModuleImage* image;
        std::unique_ptr<ModuleInstance> instance;
    };

    Kernel& kernel_;
    std::uint16_t id_;
    std::shared_ptr<SegmentSpace> segments_;  // first: everything below lives in it
    std::unique_ptr<ProcessFiles> files_;
    Selector environment_ = 0;
    std::uint16_t commandLine_ = 0;
    Selector globalInfo_ = 0;
    Selector localInfo_ = 0;

    mutable std::mutex mutex_;
    std::string currentDirectory_;
    std::deque<std::unique_ptr<Thread>> threads_;
    std::recursive_mutex modulesMutex_;  // a load-time entry may load further modules
    std::vector<LoadedModule> modules_;
};

}  // namespace qrx::zephos
