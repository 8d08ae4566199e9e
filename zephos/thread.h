// A simulated thread: the kernel's services as the thread calls them, its
// stack segment, and the process runner's boundary for native code.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "frame/dispatch.h"
#include "frame/module.h"
#include "frame/host.h"
#include "zephos/segment_space.h"
#include "zephos/termination.h"

namespace qrx::zephos {

class Process;

// What ended native code run as a thread: a protection fault, or the
// processor's divide fault.
class Trap {
public:
    Trap(const ProtectionFault& fault) : protection_(fault) {}
    Trap(const DivideFault&) {}

    bool isDivideFault() const { return !protection_.has_value(); }
    // The protection fault; empty for a divide fault.
    const std::optional<ProtectionFault>& protectionFault() const { return protection_; }
    std::string describe() const { return protection_ ? protection_->describe() : DivideFault{}.describe(); }

private:
    std::optional<ProtectionFault> protection_;
};

class Thread final : public Host {
public:
    static constexpr std::uint16_t kStackSize = 0xFFF0;
    static constexpr std::uint32_t kDataSize = 0x10000;

    Thread(Process& process, std::uint16_t id);
    ~Thread() override;

    Process& process() { return process_; }
    std::uint16_t id() const { return id_; }
    FarPtr stackPointer() const { return FarPtr::make(stack_, stackPointer_); }
    void setStackPointer(FarPtr sp) { stackPointer_ = sp.offset(); }
    // The thread's default data segment, passed as DS by native calls, so
    // that near pointers (offsets in DS) have a segment to point into.
    Selector dataSegment() const { return data_; }

    // An argument pushed by a native caller; its width comes from the
    // routine's argument layout.
    struct Arg {
        Arg(FarPtr p) : value(p.raw()) {}
        template <std::integral T>
        Arg(T v) : value(static_cast<std::uint32_t>(v)) {}
        std::uint32_t value;
    };
    // The most arguments a routine's layout may have.
    static constexpr std::size_t kMaxArguments = BoundRoutine::kMaxArguments;
    // Pushes the arguments on this thread's stack, first argument lowest,
    // and calls the module's routine by ordinal; a routine with more than
    // kMaxArguments is no such entry.
    CallOutcome call(std::uint16_t module, std::uint16_t ordinal, std::initializer_list<Arg> args);
    // The same for an entry given by its far address (HostResolveEntry).
    CallOutcome callFar(FarPtr entry, std::initializer_list<Arg> args);
    // The same with arguments gathered at run time.
    CallOutcome callFar(FarPtr entry, std::span<const Arg> args);
    // A routine of a module loaded in this thread's process, bound once for
    // repeated calls; none for no such module or routine.
    std::optional<BoundRoutine> bind(std::uint16_t module, std::uint16_t ordinal);
    // Calls a routine bound in this thread's process with its argument area
    // as packed; an area of another size than the routine's is no such
    // entry. Otherwise as call() by ordinal, without its look-ups.
    CallOutcome call(const BoundRoutine& routine, const PackedArguments& args);

    // Runs native code as this thread; a protection or divide fault it
    // raises ends it and is returned, as the process runner reports a trap.
    // An end of the process (HostTerminate) also stops it there;
    // Process::exitCode says so.
    std::optional<Trap> run(const std::function<void()>& body);

    // The thread's boundary, the one place native code is entered as this
    // thread (run, the native calls, an emulator's calls into modules).
    // The process's segments stay backed while `body` runs, and the
    // outermost boundary counts the thread in the process's code (by its
    // Reading, or by a count of its own where the space counts none), so
    // that an ending process frees its segments only once every thread is
    // out.
    // An end of the process (HostTerminate) unwinds to the outermost
    // boundary, which returns it (ending the main thread alone ends its
    // process); a nested boundary passes it on. `prepare` runs first, with
    // the segments held but before the thread counts as in code (a native
    // call pushes its arguments there); what it throws passes on.
    template <class Prepare, class Body>
    std::optional<ProcessEnd> atBoundary(Prepare&& prepare, Body&& body) {
        SegmentSpace::Reading reading(segments_);
        prepare();
        InCode entered(*this);
        try {
            body();
        } catch (const ProcessEnd& end) {
            if (!entered.outermost) throw;
            endedAtBoundary(end);
            return end;
        }
        return std::nullopt;
    }
    template <class Body>
    std::optional<ProcessEnd> atBoundary(Body&& body) {
        return atBoundary([] {}, std::forward<Body>(body));
    }

    // Host services.
    const Memory& memory() const override { return memory_; }
    std::uint16_t HostOpen(FarPtr path, FarPtr outHandle, FarPtr outAction, std::uint32_t size,
                           std::uint16_t attribute, std::uint16_t flags, std::uint16_t mode,
                           std::uint32_t reserved) override;
    std::uint16_t HostRead(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                           FarPtr outCount) override;
    std::uint16_t HostWrite(std::uint16_t handle, FarPtr buffer, std::uint16_t count,
                            FarPtr outCount) override;
    std::uint16_t HostMoveFilePointer(std::uint16_t handle, std::int32_t distance,
                                      std::uint16_t method, FarPtr outPosition) override;
    std::uint16_t HostReadAt(std::uint16_t handle, std::int32_t offset, FarPtr buffer, std::uint16_t count,
                             FarPtr outCount) override;
    std::uint16_t HostClose(std::uint16_t handle) override;
    std::uint16_t HostSetFileSize(std::uint16_t handle, std::uint32_t size) override;
    std::uint16_t HostAllocSegment(std::uint16_t size, FarPtr outSelector,
                                   std::uint16_t flags) override;
    std::uint16_t HostFreeSegment(Selector selector) override;
    std::uint16_t HostQueryGlobalInfo(FarPtr outGlobalSelector, FarPtr outLocalSelector) override;
    std::uint16_t HostLookupEnv(FarPtr name, FarPtr outValue) override;
    std::uint16_t HostQueryCommandLine(FarPtr outEnvironment, FarPtr outOffset) override;
    std::uint16_t HostFindFileOnPath(std::uint16_t control, FarPtr pathOrVariable, FarPtr name,
                                     FarPtr outBuffer, std::uint16_t bufferLength) override;
    std::uint16_t HostLoadLibrary(FarPtr failingName, std::uint16_t failingNameLength,
                                  FarPtr moduleName, FarPtr outHandle) override;
    std::uint16_t HostResolveEntry(std::uint16_t module, FarPtr entry, FarPtr outAddress) override;
    std::uint16_t HostInsertMessage(FarPtr insertions, std::uint16_t count, FarPtr text,
                                    std::uint16_t textLength, FarPtr buffer,
                                    std::uint16_t bufferLength, FarPtr outLength) override;
    std::uint16_t HostReadInsertAt(std::uint16_t handle, std::int32_t offset, std::uint16_t count,
                                   std::uint16_t verbatim, FarPtr insertions, std::uint16_t insertionCount,
                                   FarPtr buffer, std::uint16_t bufferLength, FarPtr outCounts) override;
    std::uint16_t HostFetchSystemMessage(FarPtr insertions, std::uint16_t count, FarPtr buffer,
                                         std::uint16_t bufferLength, std::uint16_t number,
                                         FarPtr fileName, FarPtr outLength) override;
    std::uint16_t HostGetResource(std::uint16_t module, std::uint16_t kind, std::uint16_t id,
                                  FarPtr outSelector) override;
    std::uint16_t HostSleep(std::uint32_t milliseconds) override;
    std::uint16_t HostGetDateTime(FarPtr outRecord) override;

    // File services beyond open, read and seek (services/file_admin.cpp).
    std::uint16_t HostLockRange(std::uint16_t handle, FarPtr unlockRange, FarPtr lockRange) override;
    std::uint16_t HostQueryAttributes(FarPtr path, FarPtr outAttribute, std::uint32_t reserved) override;
    // Read-only is the write permission of a file; on a directory it is
    // accepted and changes nothing, so the directory's contents stay
    // changeable, the drive's root included.
    std::uint16_t HostSetAttributes(FarPtr path, std::uint16_t attribute, std::uint32_t reserved) override;
    // Rename stays on one drive (17), refuses an existing target (80) unless
    // it is the same file spelt otherwise, and an open file (32).
    std::uint16_t HostRename(FarPtr oldPath, FarPtr newPath, std::uint32_t reserved) override;
    // Delete refuses directories and read-only files (5) and open files (32).
    std::uint16_t HostDelete(FarPtr path, std::uint32_t reserved) override;
    // An existing name gives 80.
    std::uint16_t HostMakeDir(FarPtr path, std::uint32_t reserved) override;
    // Refuses a directory that is not empty (145), a drive's root and the
    // process's current directory (16).
    std::uint16_t HostRemoveDir(FarPtr path, std::uint32_t reserved) override;
    // Sets the process's one current directory, its drive included.
    std::uint16_t HostChangeDir(FarPtr path, std::uint32_t reserved) override;
    std::uint16_t HostSetExtendedAttributes(std::uint16_t handle, std::uint16_t level, FarPtr request,
                                            std::uint16_t requestSize) override;
    // Memory services beyond one segment (services/memory.cpp).
    std::uint16_t HostResizeSegment(std::uint16_t size, Selector selector) override;
    std::uint16_t HostAllocHuge(std::uint16_t fullSegments, std::uint16_t lastSize, FarPtr outSelector,
                                std::uint16_t reserved1, std::uint16_t reserved2) override;
    std::uint16_t HostQuerySegmentSize(Selector selector, FarPtr outSize) override;
    // Processes and devices (services/process_control.cpp).
    std::uint16_t HostGetProcessId(FarPtr outIds) override;
    std::uint16_t HostWaitChild(std::uint16_t action, std::uint16_t option, FarPtr outCodes,
                                FarPtr outProcessId, std::uint16_t processId) override;
    std::uint16_t HostTerminate(std::uint16_t action, std::uint16_t resultCode) override;
    std::uint16_t HostTone(std::uint16_t frequency, std::uint16_t milliseconds) override;
    std::uint8_t PortInByte(std::uint16_t port) override;
    void PortOutByte(std::uint16_t port, std::uint8_t value) override;
    // The far call into a loaded module's routine (services/far_call.cpp).
    std::uint32_t CallEntry(FarPtr entry, const CallerRegisters& registers, FarPtr args) override;
    // Country services (services/country.cpp).
    std::uint16_t HostUppercase(std::uint16_t length, FarPtr country, FarPtr buffer) override;
    std::uint16_t HostQueryDbcsRanges(std::uint16_t length, FarPtr country, FarPtr buffer) override;

private:
    // The thread in its process's code, from the outermost boundary on.
    class InCode {
    public:
        explicit InCode(Thread& thread) : outermost(thread.boundaryDepth_ == 0), thread_(thread) {
            if (outermost && thread_.countsInCode_) thread_.countIn();
            ++thread_.boundaryDepth_;
        }
        ~InCode() {
            --thread_.boundaryDepth_;
            if (outermost && thread_.countsInCode_) thread_.countOut();
        }
        InCode(const InCode&) = delete;
        InCode& operator=(const InCode&) = delete;
        const bool outermost;

    private:
        Thread& thread_;
    };
    void endedAtBoundary(const ProcessEnd& end);
    void countIn();
    void countOut();

    // Ends the calling thread, by unwinding it to its boundary, when its
    // process is ending; never while it already unwinds.
    void endIfProcessEnding() const {
        if (processEnding_.load(std::memory_order_acquire)) [[unlikely]]
            endBecauseProcessEnds();
    }
    void endBecauseProcessEnds() const;
    CallOutcome callModule(ModuleInstance* module, std::uint16_t ordinal, std::span<const Arg> args);
    // The outcome of a call made while the process ends.
    CallOutcome endedCall() const;
    // Pushes the packed argument area and runs the routine at the boundary.
    CallOutcome enter(const BoundRoutine& routine, const std::uint8_t* packed, std::uint32_t total);

    Process& process_;
    // The process's, fixed for its life: every service asks for them.
    const Memory& memory_;
    const SegmentSpace& segments_;
    const std::atomic<bool>& processEnding_;
    // Whether the outermost boundary counts the thread in its process's
    // code. A space that counts its Readings needs no count of its own: the
    // boundary's Reading spans the thread's time in code, and the process
    // learns from the space when the last one has ended.
    const bool countsInCode_;
    std::uint16_t id_;
    Selector stack_;
    Selector data_;
    std::uint16_t stackPointer_ = kStackSize;
    int boundaryDepth_ = 0;  // nested calls and runs of this thread
};

}  // namespace qrx::zephos
