#include "zephos/kernel.h"

#include <stdexcept>

#include "frame/host.h"
#include "zephos/file_system.h"
#include "zephos/host_signals.h"
#include "zephos/module_registry.h"
#include "zephos/ports.h"
#include "zephos/process.h"
#include "zephos/system_messages.h"

namespace qrx::zephos {

Kernel::Kernel(KernelConfig config)
    : config_(std::move(config)),
      clock_(config_.clock ? config_.clock : std::make_shared<SystemClock>()),
      files_(std::make_unique<FileSystem>(config_)),
      modules_(std::make_unique<ModuleRegistry>(config_.modulePath)),
      globalInfo_(new std::uint8_t[kGlobalInfoSize]()),
      speaker_(std::make_unique<Speaker>(config_.consoleFd)),
      ports_(std::make_unique<PortSpace>(*clock_, *speaker_)) {
    // A write at the Linux file-size limit is a failed write, not the end
    // of every process in this Linux process.
    takeFileSizeSignal();
    char boot = static_cast<char>(config_.bootDrive & ~0x20);
    globalInfo_[kGlobalInfoBootDrive] = static_cast<std::uint8_t>(boot - 'A' + 1);
}

Kernel::~Kernel() {
    // Children still running use their parents' kernel; they are waited
    // for as the processes go, before the devices and the file system.
    processes_.clear();
}

Process& Kernel::createProcess(ProcessSpec spec) {
    if (!isKnownCodePage(spec.country.codePage))
        throw std::invalid_argument("unknown code page " + std::to_string(spec.country.codePage));
    std::lock_guard guard(processesMutex_);
    auto id = static_cast<std::uint16_t>(processes_.size() + 1);
    processes_.push_back(std::make_unique<Process>(*this, id, std::move(spec)));
    return *processes_.back();
}

std::span<const std::uint8_t> Kernel::systemMessages() const {
    if (!config_.systemMessages.empty()) return config_.systemMessages;
    return builtInSystemMessages();
}

namespace {

std::string programKey(std::string_view name) {
    // The name after its last directory separator, in upper case.
    auto cut = name.find_last_of("\\/:");
    if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return key;
}

}  // namespace

void Kernel::registerProgram(std::string name, NativeProgram program) {
    std::lock_guard guard(programsMutex_);
    programs_[programKey(name)] = std::move(program);
}

std::optional<NativeProgram> Kernel::program(std::string_view name) {
    std::lock_guard guard(programsMutex_);
    auto it = programs_.find(programKey(name));
    if (it == programs_.end()) return std::nullopt;
    return it->second;
}

std::uint16_t Kernel::reserveProcessId() {
    std::lock_guard guard(processesMutex_);
    processes_.push_back(nullptr);
    return static_cast<std::uint16_t>(processes_.size());
}

}  // namespace qrx::zephos
