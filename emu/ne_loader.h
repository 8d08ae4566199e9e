// Loads an NE program into an emulated process: makes its segments in the
// process's descriptor table, loads the modules it references (QRXNL001,
// ZEPHOS, any the kernel finds) and binds their slots, applies the
// relocations and gives the registers it starts with.
//
// Near-form imports (NEARPTR: an offset-only reference to an import) get a
// near slot each, appended to the code segment that holds the reference: a
// near call (call [cs:pointer]) lands on a near return there, and the
// routine finds its arguments above the near return address.
#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "emu/machine.h"
#include "emu/ne_image.h"

namespace qrx::zephos {
class Process;
class Thread;
}  // namespace qrx::zephos

namespace qrx::emu {

struct LoadedProgram {
    StartRegisters start;
    std::vector<Selector> segments;  // by segment number - 1
};

std::variant<LoadedProgram, std::string> loadNeProgram(Machine& machine, zephos::Process& process,
                                                       zephos::Thread& thread, const NeImage& image);

}  // namespace qrx::emu
