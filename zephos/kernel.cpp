#include "zephos/kernel.h"

#include <stdexcept>

#include "frame/host.h"
#include "zephos/file_system.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/system_messages.h"

namespace qrx::zephos {

Kernel::Kernel(KernelConfig config)
    : config_(std::move(config)),
      clock_(config_.clock ? config_.clock : std::make_shared<SystemClock>()),
      files_(std::make_unique<FileSystem>(config_)),
      modules_(std::make_unique<ModuleRegistry>(config_.modulePath)),
      globalInfo_(new std::uint8_t[kGlobalInfoSize]()) {
    char boot = static_cast<char>(config_.bootDrive & ~0x20);
    globalInfo_[kGlobalInfoBootDrive] = static_cast<std::uint8_t>(boot - 'A' + 1);
}

Kernel::~Kernel() = default;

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

}  // namespace qrx::zephos
