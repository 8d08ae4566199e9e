// One 16-bit program in a fresh process of a kernel, on its own emulated
// processor: the process's segments are the machine's, so the kernel, the
// library and the program share bytes and descriptors. Load, then run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "emu/machine.h"
#include "emu/ne_loader.h"
#include "zephos/kernel.h"

namespace qrx::emu {

class EmulatedProgram {
public:
    // Registers ZEPHOS, the machine's own module, with the kernel's module
    // registry and creates the process (spec.segments is replaced by the
    // machine's). The other modules the program binds (the library, ...)
    // are the registry's, added by whoever assembles the process.
    EmulatedProgram(zephos::Kernel& kernel, zephos::ProcessSpec spec);
    // A process already made on the machine's segments (ProcessSpec::segments
    // was machine->segments()); registers ZEPHOS with its kernel.
    EmulatedProgram(std::unique_ptr<Machine> machine, zephos::Process& process);

    Machine& machine() { return *machine_; }
    zephos::Process& process() { return *process_; }
    zephos::Thread& thread();

    // Parses and loads an NE file; an error says why it cannot run.
    std::optional<std::string> load(std::span<const std::uint8_t> file);
    ProgramEnd run();
    // The loaded program's segments and start, once load succeeded.
    const std::optional<LoadedProgram>& loaded() const { return loaded_; }

private:
    std::unique_ptr<Machine> machine_;
    zephos::Process* process_;
    std::optional<LoadedProgram> loaded_;
};

}  // namespace qrx::emu
