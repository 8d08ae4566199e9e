// Loads an NE program into an emulated process: makes its segments in the
// process's descriptor table, loads the modules it references (QRXNL001,
// ZEPHOS, any the kernel finds) and binds their slots, applies the
// relocations and gives the registers it starts with.
//
// Near-form imports (NEARPTR: an offset-only reference to an import) get a
// near slot each, appended to the code segment that holds the reference: a
// near call (call [cs:pointer]) lands on a near return there, and the
// routine finds its arguments above the near return address.
//
// The program starts at CS:IP and SS:SP from its header, with DS = ES = its
// automatic data segment, AX its environment segment, BX the command line's
// offset there and CX the data segment's size (0 for 64 KB). The header's
// stack and heap grow the automatic data segment (data, then stack, then
// heap); SP 0 there is the top of that stack. A segment that would pass
// 65,536 bytes (with the stack and heap, or a code segment's near slots) is
// refused, naming it by its number, and a refused load gives back every
// segment it made.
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
