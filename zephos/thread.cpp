#include "zephos/thread.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "frame/scope_exit.h"
#include "zephos/process.h"
#include "zephos/termination.h"

namespace qrx::zephos {

Thread::Thread(Process& process, std::uint16_t id)
    : process_(process), memory_(process.segments()), segments_(process.segments()),
      processEnding_(process.endingFlag()), countsInCode_(!process.segments().countsReadings()), id_(id),
      stack_(process.segments().allocate(kStackSize)),
      data_(process.segments().allocate(kDataSize)) {
    process.kernelSegments().mark(stack_);
    process.kernelSegments().mark(data_);
}

Thread::~Thread() {
    process_.segments().free(data_);
    process_.segments().free(stack_);
}

void Thread::countIn() { process_.enterCode(); }

void Thread::countOut() { process_.leaveCode(); }

void Thread::endedAtBoundary(const ProcessEnd& end) {
    if (!end.wholeProcess && id_ == 1) process_.end(end.resultCode);
}

std::optional<Trap> Thread::run(const std::function<void()>& body) {
    std::optional<Trap> trap;
    atBoundary([&] {
        try {
            body();
        } catch (const ProtectionFault& fault) {
            trap = Trap(fault);
        } catch (const DivideFault& fault) {
            trap = Trap(fault);
        }
    });
    return trap;
}

void Thread::endBecauseProcessEnds() const {
    if (std::uncaught_exceptions() == 0)
        throw ProcessEnd{process_.exitCode().value_or(0), true};
}

CallOutcome Thread::endedCall() const {
    if (boundaryDepth_ != 0) endIfProcessEnding();
    CallOutcome outcome;
    outcome.status = CallOutcome::Status::Terminated;
    outcome.regs.ax = process_.exitCode().value_or(0);
    return outcome;
}

// Inline in both callers: the bound call is the hot one, and a call of
// its own would cost it a frame and a copy of the outcome.
[[gnu::always_inline]] inline CallOutcome Thread::enter(const BoundRoutine& routine, const std::uint8_t* packed,
                                                        std::uint32_t total) {
    CallOutcome outcome;
    if (total > stackPointer_) {
        outcome.status = CallOutcome::Status::Faulted;
        outcome.fault = ProtectionFault(ProtectionFault::Kind::StackOverflow, stackPointer(), total);
        return outcome;
    }
    ScopeExit restore([this, saved = stackPointer_] { stackPointer_ = saved; });
    stackPointer_ = static_cast<std::uint16_t>(stackPointer_ - total);
    const FarPtr at = stackPointer();
    // A native caller's stack pointer is its argument area: no return
    // address lies between them.
    CallerRegisters registers{.ds = data_, .es = data_, .ss = stack_, .sp = at.offset()};
    // The push reads and writes the stack with the segments held, before
    // the thread counts as in code: a store just after the count's locked
    // update costs the call a measurable share. The routine reads the area
    // back from the bytes written here: the write's check covers the read,
    // and the boundary's Reading keeps them backed until the call returns.
    auto ended = atBoundary(
        [&] {
            std::uint8_t* area = writeSpan(memory(), at, total).data();
            std::memcpy(area, packed, total);
            registers.checkedArguments.set(area, total);
        },
        [&] { outcome = routine.call(*this, registers, at); });
    if (ended) {
        outcome = {};
        outcome.status = CallOutcome::Status::Terminated;
        outcome.regs.ax = ended->resultCode;
    }
    return outcome;
}

CallOutcome Thread::callModule(ModuleInstance* module, std::uint16_t ordinal, std::span<const Arg> args) {
    if (process_.ending()) return endedCall();
    const CallOutcome noSuchEntry{.status = CallOutcome::Status::NoSuchEntry};
    if (module == nullptr) return noSuchEntry;
    const std::optional<BoundRoutine> routine = module->bind(ordinal);
    if (!routine || routine->layout().size() != args.size() || !routine->fitsNativeCall()) return noSuchEntry;

    // The argument area packed by the routine's layout, then pushed whole.
    PackedArguments packed(*routine);
    for (std::size_t i = 0; i < args.size(); ++i) packed.set(i, args[i].value);
    return enter(*routine, packed.data(), packed.size());
}

CallOutcome Thread::call(const BoundRoutine& routine, const PackedArguments& args) {
    if (process_.ending()) [[unlikely]]
        return endedCall();
    if (args.size() != routine.argumentBytes() || !routine.fitsNativeCall()) [[unlikely]]
        return {.status = CallOutcome::Status::NoSuchEntry};
    return enter(routine, args.data(), args.size());
}

std::optional<BoundRoutine> Thread::bind(std::uint16_t module, std::uint16_t ordinal) {
    ModuleInstance* instance = process_.module(module);
    if (instance == nullptr) return std::nullopt;
    return instance->bind(ordinal);
}

CallOutcome Thread::call(std::uint16_t module, std::uint16_t ordinal, std::initializer_list<Arg> args) {
    return callModule(process_.module(module), ordinal, std::span(args.begin(), args.size()));
}

CallOutcome Thread::callFar(FarPtr entry, std::initializer_list<Arg> args) {
    return callFar(entry, std::span(args.begin(), args.size()));
}

CallOutcome Thread::callFar(FarPtr entry, std::span<const Arg> args) {
    return callModule(process_.moduleByCodeSegment(entry.selector()), entry.offset(), args);
}

// Memory services.

std::uint16_t Thread::HostAllocSegment(std::uint16_t size, FarPtr outSelector, std::uint16_t) {
    writeSpan(memory(), outSelector, 2);  // a bad out pointer faults before any effect
    Selector sel = process_.segments().allocate(size == 0 ? kMaxSegmentSize : size);
    if (sel == 0) return code::kNotEnoughMemory;
    writeWord(memory(), outSelector, sel);
    return code::kOk;
}

std::uint16_t Thread::HostFreeSegment(Selector selector) {
    // A resource's segment is freed by giving back the use its request took.
    if (process_.resourceSegments().release(process_.segments(), selector)) return code::kOk;
    // Otherwise only plain data segments are the caller's to free; the
    // kernel's and the modules' own are nobody's.
    SegmentView seg = memory().segment(selector);
    if (!seg.present || !seg.writable || process_.kernelSegments().contains(selector)) return code::kAccessDenied;
    return process_.segments().free(selector) ? code::kOk : code::kAccessDenied;
}

// Process information.

std::uint16_t Thread::HostQueryGlobalInfo(FarPtr outGlobalSelector, FarPtr outLocalSelector) {
    writeWord(memory(), outGlobalSelector, process_.globalInfoSegment());
    writeWord(memory(), outLocalSelector, process_.localInfoSegment());
    return code::kOk;
}

std::uint16_t Thread::HostLookupEnv(FarPtr name, FarPtr outValue) {
    std::string_view wanted = readString(memory(), name);
    if (wanted.empty() || wanted.find('=') != std::string_view::npos) return code::kInvalidParameter;
    FarPtr at = FarPtr::make(process_.environmentSegment(), 0);
    while (at.offset() < process_.commandLineOffset()) {
        std::string_view var = readString(memory(), at);
        if (var.empty()) break;
        if (var.size() > wanted.size() && var[wanted.size()] == '=' && var.starts_with(wanted)) {
            writeFar(memory(), outValue, at + static_cast<std::uint16_t>(wanted.size() + 1));
            return code::kOk;
        }
        // A string that ends at the segment's last byte is the last one: the
        // offset would wrap to 0 and the scan start over.
        const std::uint32_t next = at.offset() + static_cast<std::uint32_t>(var.size()) + 1;
        if (next > 0xFFFF) break;
        at = FarPtr::make(at.selector(), static_cast<std::uint16_t>(next));
    }
    return code::kEnvVarNotFound;
}

std::uint16_t Thread::HostQueryCommandLine(FarPtr outEnvironment, FarPtr outOffset) {
    writeWord(memory(), outEnvironment, process_.environmentSegment());
    writeWord(memory(), outOffset, process_.commandLineOffset());
    return code::kOk;
}

// Modules.

std::uint16_t Thread::HostLoadLibrary(FarPtr failingName, std::uint16_t failingNameLength,
                                      FarPtr moduleName, FarPtr outHandle) {
    std::string_view name = readString(memory(), moduleName);
    std::uint16_t handle = 0;
    // The load-time entry runs below the caller's frame: a library routine
    // that loads a module passes its out values from its own frame, which
    // may lie below the stack pointer of the native call that entered it.
    ScopeExit restore([this, saved = stackPointer_] { stackPointer_ = saved; });
    for (FarPtr p : {failingName, moduleName, outHandle})
        if (p.selector() == stack_ && p.offset() < stackPointer_) stackPointer_ = p.offset() & 0xFFFEu;
    std::uint16_t rc = process_.loadModule(name, *this, handle);
    if (rc != code::kOk) {
        // Name the module that failed, cut to the caller's buffer.
        if (failingNameLength > 0 && !failingName.isNull()) {
            std::size_t n = std::min<std::size_t>(name.size(), failingNameLength - 1u);
            writeText(memory(), failingName, name.substr(0, n));
            writeByte(memory(), failingName + static_cast<std::uint16_t>(n), 0);
        }
        return rc;
    }
    writeWord(memory(), outHandle, handle);
    return code::kOk;
}

std::uint16_t Thread::HostResolveEntry(std::uint16_t module, FarPtr entry, FarPtr outAddress) {
    ModuleInstance* instance = process_.module(module);
    if (instance == nullptr) return code::kInvalidHandle;
    // An entry is chosen by ordinal (null selector, ordinal as offset) or
    // by its exported name.
    std::uint16_t ordinal = entry.offset();
    if (entry.selector() != 0) {
        auto named = instance->ordinalOf(readString(memory(), entry));
        if (!named) return code::kProcNotFound;
        ordinal = *named;
    }
    auto address = instance->entryAddress(ordinal);
    if (!address) return code::kInvalidOrdinal;
    writeFar(memory(), outAddress, *address);
    return code::kOk;
}

// Resources.

std::uint16_t Thread::HostGetResource(std::uint16_t module, std::uint16_t kind, std::uint16_t id,
                                      FarPtr outSelector) {
    writeSpan(memory(), outSelector, 2);
    if (process_.module(module) == nullptr) return code::kInvalidHandle;
    auto bytes = process_.resource(module, kind, id);
    if (!bytes) return code::kResourceNotFound;
    if (bytes->empty() || bytes->size() > kMaxSegmentSize) return code::kInvalidParameter;
    Selector sel = process_.resourceSegments().acquire(process_.segments(), module, kind, id, *bytes);
    if (sel == 0) return code::kNotEnoughMemory;
    writeWord(memory(), outSelector, sel);
    return code::kOk;
}

// Time.

std::uint16_t Thread::HostSleep(std::uint32_t milliseconds) {
    endIfProcessEnding();
    process_.kernel().clock().sleep(milliseconds);
    return code::kOk;
}

std::uint16_t Thread::HostGetDateTime(FarPtr outRecord) {
    DateTime now = process_.localTime();
    std::uint8_t record[kDateTimeRecordSize] = {
        now.hour, now.minute, now.second, now.hundredths, now.day, now.month,
        static_cast<std::uint8_t>(now.year), static_cast<std::uint8_t>(now.year >> 8),
        static_cast<std::uint8_t>(now.minutesFromUtc),
        static_cast<std::uint8_t>(static_cast<std::uint16_t>(now.minutesFromUtc) >> 8),
        now.weekday};
    writeBytes(memory(), outRecord, record);
    return code::kOk;
}

}  // namespace qrx::zephos
