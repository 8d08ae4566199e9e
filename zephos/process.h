// One simulated process: its descriptor table, environment segment,
// current directory, handle table, threads and loaded modules.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/module.h"
#include "zephos/kernel.h"
#include "zephos/kernel_segments.h"
#include "zephos/resource_segments.h"
#include "zephos/segment_space.h"
#include "zephos/segment_table.h"

namespace qrx::zephos {

class Children;
struct ChildEnd;
class ProcessFiles;
class Thread;

// A child to start: a native program registered with the kernel, or else a
// Linux executable named by a Zephos path; the arguments as one text.
struct ChildSpec {
    std::string program;
    std::string arguments;
};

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
    // The segments the kernel made for itself or a module, which no
    // caller may free or resize.
    KernelSegments& kernelSegments() { return kernelSegments_; }
    const KernelSegments& kernelSegments() const { return kernelSegments_; }
    // The segments the process's resources are served in (HostGetResource).
    ResourceSegments& resourceSegments() { return resourceSegments_; }

    Thread& mainThread() { return *threads_.front(); }
    Thread& createThread();

    Selector environmentSegment() const { return environment_; }
    std::uint16_t commandLineOffset() const { return commandLine_; }
    Selector globalInfoSegment() const { return globalInfo_; }
    Selector localInfoSegment() const { return localInfo_; }
    // The process's local time now, in its time zone.
    DateTime localTime();

    // The current directory as a full path with drive, such as C:\WORK.
    std::string currentDirectory() const;
    void setCurrentDirectory(std::string path);

    // The country and code page that the country services follow.
    CountrySetting country() const;
    // Changes them for later calls; false, changing nothing, for a code
    // page the kernel does not know.
    bool setCountry(CountrySetting country);

    // Loads a module by name into this process, once; 0 or the host's code.
    std::uint16_t loadModule(std::string_view name, Thread& loader, std::uint16_t& outHandle);
    // The first modules are found inline and without the lock: a module
    // once loaded stays at its handle.
    ModuleInstance* module(std::uint16_t handle) {
        const auto index = static_cast<std::uint16_t>(handle - kFirstModuleHandle) / 8u;
        if (handle % 8 == kFirstModuleHandle % 8 && index < kQuickModules) {
            if (ModuleInstance* m = quickModules_[index].instance.load(std::memory_order_acquire)) return m;
        }
        return loadedModule(handle);
    }
    // The module whose code segment is `code`, for calls by far address.
    ModuleInstance* moduleByCodeSegment(Selector code);
    // The stored form of a resource of a module loaded in this process.
    std::optional<std::span<const std::uint8_t>> resource(std::uint16_t module, std::uint16_t kind,
                                                          std::uint16_t id);
    // A string of a module's catalogue, from its own string bundles: the
    // stored text, or the empty text for an empty slot, an absent or
    // malformed bundle, or a module not loaded here.
    std::string loadString(std::uint16_t module, std::uint16_t id);

    std::uint16_t parentId() const { return parent_; }
    // The I/O privilege: whether the port instructions may be used.
    bool ioPrivilege() const { return ioPrivilege_.load(std::memory_order_relaxed); }
    void setIoPrivilege(bool granted) { ioPrivilege_.store(granted, std::memory_order_relaxed); }
    const std::vector<std::string>& environmentStrings() const { return environmentStrings_; }

    // Starts a child process (children.cpp); 0 with its id, 2 when no such
    // program is registered or found, or the host's code.
    std::uint16_t startChild(const ChildSpec& spec, std::uint16_t& outId);
    Children& children() { return *children_; }

    // Ending: the first end() records the result code, closes every handle
    // (and so its locks) and wakes the process's waits; each thread then
    // ends at its next kernel call. The segments go when the last thread
    // has left the process's code.
    void end(std::uint16_t resultCode);
    bool ending() const { return ending_.load(std::memory_order_acquire); }
    const std::atomic<bool>& endingFlag() const { return ending_; }
    std::optional<std::uint16_t> exitCode() const;
    // A thread enters and leaves the process's code (its outermost call),
    // counted only when the segment space does not count its Readings.
    void enterCode();
    void leaveCode();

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
    KernelSegments kernelSegments_;
    std::unique_ptr<ProcessFiles> files_;
    Selector environment_ = 0;
    std::uint16_t commandLine_ = 0;
    Selector globalInfo_ = 0;
    Selector localInfo_ = 0;
    std::optional<std::int16_t> minutesFromUtc_;

    mutable std::mutex mutex_;
    std::string currentDirectory_;
    CountrySetting country_;
    std::deque<std::unique_ptr<Thread>> threads_;
    std::uint16_t parent_ = 0;
    std::atomic<bool> ioPrivilege_{false};
    std::vector<std::string> environmentStrings_;
    std::unique_ptr<Children> children_;
    std::atomic<bool> ending_{false};
    std::optional<std::uint16_t> exitCode_;  // guarded by mutex_
    std::atomic<int> threadsInCode_{0};
    bool segmentsReleased_ = false;          // guarded by mutex_
    void releaseSegments();
    void releaseSegmentsOnce();
    // end(), and the segments go too unless a thread is still in the code.
    void finish(std::uint16_t resultCode);
    // Runs a native program as this (child) process's main thread, to its
    // end, and releases what the process held.
    ChildEnd runAsChild(const NativeProgram& program);
    std::uint16_t spawnLinuxChild(const ChildSpec& spec, std::uint16_t& outId);
    std::recursive_mutex modulesMutex_;  // a load-time entry may load further modules
    std::vector<LoadedModule> modules_;
    std::size_t nextModuleIndex_ = 0;  // under modulesMutex_
    // The first modules' instances and code segments, published once each
    // is loaded (modules are never unloaded), for look-ups without the lock.
    static constexpr std::uint16_t kFirstModuleHandle = 0x1000;  // then every 8th
    static constexpr std::size_t kQuickModules = 16;
    struct QuickModule {
        std::atomic<Selector> code{0};
        std::atomic<ModuleInstance*> instance{nullptr};
    };
    std::array<QuickModule, kQuickModules> quickModules_{};
    ModuleInstance* loadedModule(std::uint16_t handle);  // from the list, under the lock
    ResourceSegments resourceSegments_;
};

}  // namespace qrx::zephos
