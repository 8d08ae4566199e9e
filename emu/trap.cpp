#include "emu/trap.h"

#include <cstdio>

namespace qrx::emu {

std::string trapName(std::uint16_t number) {
    switch (number) {
        case trap::kDivideError: return "divide error";
        case trap::kDebug: return "debug";
        case trap::kInvalidOpcode: return "invalid opcode";
        case trap::kInvalidTaskSegment: return "invalid task segment";
        case trap::kNotPresent: return "segment not present";
        case trap::kStackFault: return "stack fault";
        case trap::kGeneralProtection: return "general protection";
        default: return "processor exception";
    }
}

std::string ProgramEnd::describe() const {
    // The budget is tested first, so it wins if a trap is recorded too.
    if (budgetSpent) return "stopped: the budget of " + std::to_string(*budgetSpent) + " instructions is spent";
    if (!trap) return "exit " + std::to_string(resultCode);
    // The longest name, "invalid task segment", needs 46 bytes with the terminator; the
    // description has no fixed length and is appended to the string instead.
    char head[64];
    std::snprintf(head, sizeof head, "trap %04X (%s) at %04X:%04X", trap->number, trapName(trap->number).c_str(),
                  trap->cs, trap->ip);
    std::string text = head;
    if (!trap->description.empty()) text += ": " + trap->description;
    return text;
}

}  // namespace qrx::emu
