/*
 * Joins a machine, a kernel process and the NE loader into one runnable program. Both constructors
 * add the ZEPHOS module to the kernel's registry. load then parses a file, passes the image to
 * loadNeProgram and keeps the result in loaded_, from which run takes the start address for the
 * main thread.
 */
#include "emu/emulated_program.h"

#include "emu/zephos_module.h"
#include "frame/host_codes.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::emu {

EmulatedProgram::EmulatedProgram(zephos::Kernel& kernel, zephos::ProcessSpec spec)
    : machine_(std::make_unique<Machine>()) {
    kernel.modules().add(zephosModuleImage());
    // Set before createProcess, since the move on the next line gives spec away.
    spec.segments = machine_->segments();
    process_ = &kernel.createProcess(std::move(spec));
}

EmulatedProgram::EmulatedProgram(std::unique_ptr<Machine> machine, zephos::Process& process)
    : machine_(std::move(machine)), process_(&process) {
    process.kernel().modules().add(zephosModuleImage());
}

zephos::Thread& EmulatedProgram::thread() { return process_->mainThread(); }

std::optional<std::string> EmulatedProgram::load(std::span<const std::uint8_t> file) {
    auto parsed = parseNeImage(file);
    if (auto* error = std::get_if<std::string>(&parsed)) return "not a program: " + *error;
    auto loaded = loadNeProgram(*machine_, *process_, thread(), std::get<NeImage>(parsed));
    if (auto* error = std::get_if<std::string>(&loaded)) return *error;
    loaded_ = std::get<LoadedProgram>(std::move(loaded));
    return std::nullopt;
}

ProgramEnd EmulatedProgram::run() {
    // A failed load leaves loaded_ untouched, so a run without any successful load ends in this
    // trap.
    if (!loaded_) return ProgramEnd{0, Trap{trap::kGeneralProtection, 0, 0, "no program is loaded"}};
    return machine_->run(thread(), loaded_->start);
}

}  // namespace qrx::emu
