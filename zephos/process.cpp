#include "zephos/process.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/child_table.h"
#include "zephos/file_handles.h"
#include "zephos/module_registry.h"
#include "zephos/thread.h"

namespace qrx::zephos {

namespace {

// The environment block: NAME=VALUE strings, an empty string, then the
// program name, a zero byte, the arguments and two zero bytes.
std::string environmentBlock(const ProcessSpec& spec, std::uint16_t& commandLineOffset) {
    std::string block;
    for (const auto& var : spec.environment) {
        block += var;
        block += '\0';
    }
    if (spec.environment.empty()) block += '\0';
    block += '\0';
    commandLineOffset = static_cast<std::uint16_t>(block.size());
    block += spec.programName;
    block += '\0';
    block += spec.arguments;
    block += '\0';
    block += '\0';
    return block;
}

constexpr std::uint32_t kLocalInfoSize = 32;

}  // namespace

Process::Process(Kernel& kernel, std::uint16_t id, ProcessSpec spec)
    : kernel_(kernel), id_(id),
      segments_(spec.segments ? std::move(spec.segments) : std::make_shared<StandInSegments>()),
      files_(std::make_unique<ProcessFiles>(kernel.files())),
      minutesFromUtc_(spec.minutesFromUtc), currentDirectory_(std::move(spec.currentDirectory)),
      country_(spec.country), parent_(spec.parent), ioPrivilege_(spec.ioPrivilege),
      environmentStrings_(spec.environment), children_(std::make_unique<Children>()) {
    std::string env = environmentBlock(spec, commandLine_);
    // Cut, the block would lose its closing zeros and a reader of the
    // arguments would run past the segment: refuse the process instead.
    if (env.size() > kMaxSegmentSize)
        throw std::length_error("the environment and the command line take " + std::to_string(env.size()) +
                                " bytes; a process's environment segment holds at most " +
                                std::to_string(kMaxSegmentSize));
    environment_ = segments_->allocate(static_cast<std::uint32_t>(env.size()));
    kernelSegments_.mark(environment_);
    writeText(*segments_, FarPtr::make(environment_, 0), env);

    globalInfo_ = segments_->map(kernel.globalInfo(), Kernel::kGlobalInfoSize,
                                SegmentKind::ReadOnlyData);
    auto local = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[kLocalInfoSize]());
    local[0] = static_cast<std::uint8_t>(id);
    local[1] = static_cast<std::uint8_t>(id >> 8);
    localInfo_ = segments_->map(std::move(local), kLocalInfoSize, SegmentKind::ReadOnlyData);
    kernelSegments_.mark(globalInfo_);
    kernelSegments_.mark(localInfo_);

    for (std::uint16_t handle = 0; handle < spec.standardHandles.size(); ++handle)
        files_->setStandardHandle(handle, spec.standardHandles[handle].hostFd);

    threads_.push_back(std::make_unique<Thread>(*this, 1));
}

Process::~Process() {
    // Children first: their threads may still use this process's kernel.
    children_.reset();
}

void Process::end(std::uint16_t resultCode) {
    {
        std::lock_guard guard(mutex_);
        if (exitCode_) return;
        exitCode_ = resultCode;
        ending_.store(true, std::memory_order_seq_cst);  // before finish() counts the threads in code
    }
    files_->closeAll();
    children_->wake();
    // Every thread in the process's code holds a Reading of its segments
    // (Thread::atBoundary): a space that counts them knows when the last
    // thread has left, and the segments go then.
    if (segments_->countsReadings()) segments_->whenNoReading([this] { releaseSegmentsOnce(); });
}

std::optional<std::uint16_t> Process::exitCode() const {
    std::lock_guard guard(mutex_);
    return exitCode_;
}

// Every call into the process's code passes here when its segment space
// does not count its Readings: a counter, not a lock. The last thread out
// of an ending process and finish() each test what the other wrote (the
// count, the ending flag) after writing their own, in one total order, so
// at least one of them sees both and releases the segments.
void Process::enterCode() { threadsInCode_.fetch_add(1, std::memory_order_seq_cst); }

void Process::leaveCode() {
    if (threadsInCode_.fetch_sub(1, std::memory_order_seq_cst) == 1 && ending_.load(std::memory_order_seq_cst))
        releaseSegmentsOnce();
}

void Process::finish(std::uint16_t resultCode) {
    end(resultCode);
    if (!segments_->countsReadings() && threadsInCode_.load(std::memory_order_seq_cst) == 0) releaseSegmentsOnce();
}

void Process::releaseSegmentsOnce() {
    {
        std::lock_guard guard(mutex_);
        if (segmentsReleased_) return;
        segmentsReleased_ = true;
    }
    releaseSegments();
}

void Process::releaseSegments() {
    // Every selector of the table, the threads' stacks and the modules'
    // segments included: nothing of the process runs any more.
    for (std::uint32_t index = 1; index < SegmentTable::kCapacity; ++index)
        segments_->free(static_cast<Selector>(index * 8 + 7));
}

DateTime Process::localTime() { return zephos::localTime(kernel_.clock().now(), minutesFromUtc_); }

Thread& Process::createThread() {
    std::lock_guard guard(mutex_);
    auto id = static_cast<std::uint16_t>(threads_.size() + 1);
    threads_.push_back(std::make_unique<Thread>(*this, id));
    return *threads_.back();
}

std::string Process::currentDirectory() const {
    std::lock_guard guard(mutex_);
    return currentDirectory_;
}

void Process::setCurrentDirectory(std::string path) {
    std::lock_guard guard(mutex_);
    currentDirectory_ = std::move(path);
}

CountrySetting Process::country() const {
    std::lock_guard guard(mutex_);
    return country_;
}

bool Process::setCountry(CountrySetting country) {
    if (!isKnownCodePage(country.codePage)) return false;
    std::lock_guard guard(mutex_);
    country_ = country;
    return true;
}

std::uint16_t Process::loadModule(std::string_view name, Thread& loader, std::uint16_t& outHandle) {
    std::lock_guard guard(modulesMutex_);
    for (const auto& loaded : modules_) {
        if (loaded.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), loaded.name.begin(), [](char a, char b) {
                return std::toupper(static_cast<unsigned char>(a)) ==
                       std::toupper(static_cast<unsigned char>(b));
            })) {
            outHandle = loaded.handle;
            return code::kOk;
        }
    }
    ModuleImage* image = kernel_.modules().find(name);
    if (image == nullptr) return code::kFileNotFound;

    auto initial = image->initialData();
    Selector data = segments_->allocate(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(initial.size())));
    // The code segment has one byte per ordinal, so that an entry's address
    // is code:ordinal; it can be called but not read.
    Selector code = segments_->allocate(kMaxSegmentSize, SegmentKind::ExecuteOnlyCode);
    if (data == 0 || code == 0) {
        if (data) segments_->free(data);
        if (code) segments_->free(code);
        return code::kNotEnoughMemory;
    }
    // The module's own from now: its load-time entry may already be asked
    // to free them.
    kernelSegments_.mark(data);
    kernelSegments_.mark(code);
    writeBytes(*segments_, FarPtr::make(data, 0), initial);

    // The handle is taken before the load-time entry runs, which may load
    // further modules of its own.
    const std::size_t index = nextModuleIndex_++;
    auto handle = static_cast<std::uint16_t>(kFirstModuleHandle + index * 8);
    auto instance = image->load({loader, handle, data, code, loader.stackPointer()});
    if (!instance) {
        kernelSegments_.unmark(data);
        kernelSegments_.unmark(code);
        segments_->free(data);
        segments_->free(code);
        return code::kInvalidFunction;  // the load-time entry refused
    }
    ModuleInstance* loaded = instance.get();
    modules_.push_back({std::string(image->name()), handle, code, image, std::move(instance)});
    if (index < kQuickModules) {
        quickModules_[index].code.store(code, std::memory_order_relaxed);
        quickModules_[index].instance.store(loaded, std::memory_order_release);
    }
    outHandle = handle;
    return code::kOk;
}

ModuleInstance* Process::loadedModule(std::uint16_t handle) {
    std::lock_guard guard(modulesMutex_);
    for (auto& loaded : modules_)
        if (loaded.handle == handle) return loaded.instance.get();
    return nullptr;
}

ModuleInstance* Process::moduleByCodeSegment(Selector code) {
    for (const QuickModule& quick : quickModules_) {
        ModuleInstance* m = quick.instance.load(std::memory_order_acquire);
        if (m != nullptr && quick.code.load(std::memory_order_relaxed) == code) return m;
    }
    std::lock_guard guard(modulesMutex_);
    for (auto& loaded : modules_)
        if (loaded.code == code) return loaded.instance.get();
    return nullptr;
}

std::optional<std::span<const std::uint8_t>> Process::resource(std::uint16_t module, std::uint16_t kind,
                                                                std::uint16_t id) {
    std::lock_guard guard(modulesMutex_);
    for (auto& loaded : modules_)
        if (loaded.handle == module) return loaded.image->resource(kind, id);
    return std::nullopt;
}

FarPtr Process::newSegment(std::uint32_t size) {
    Selector sel = segments_->allocate(size);
    return sel ? FarPtr::make(sel, 0) : FarPtr{};
}

FarPtr Process::newString(std::string_view text) {
    FarPtr at = newSegment(static_cast<std::uint32_t>(text.size() + 1));
    if (at.isNull()) return at;
    writeText(*segments_, at, text);
    return at;
}

}  // namespace qrx::zephos
