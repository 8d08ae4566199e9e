// How an emulated process ends: by its own exit with a result code, or by
// a trap, the processor exception that the system raised for it (a fault
// in the program's code, or a fault that the library or the kernel met on
// the program's behalf). The parent (qrxnl run, a test) sees this record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qrx::emu {

namespace trap {
inline constexpr std::uint16_t kDivideError = 0;
inline constexpr std::uint16_t kDebug = 1;
inline constexpr std::uint16_t kInvalidOpcode = 6;
inline constexpr std::uint16_t kInvalidTaskSegment = 10;
inline constexpr std::uint16_t kNotPresent = 11;
inline constexpr std::uint16_t kStackFault = 12;
inline constexpr std::uint16_t kGeneralProtection = 13;
}  // namespace trap

struct Trap {
    std::uint16_t number = trap::kGeneralProtection;  // the processor's exception number
    std::uint16_t cs = 0, ip = 0;                     // the program's instruction (for a call: its return address)
    std::string description;
};

struct ProgramEnd {
    std::uint16_t resultCode = 0;  // meaningful when it exited
    std::optional<Trap> trap;
    // The machine's instruction budget ran out first: the budget.
    std::optional<std::uint64_t> budgetSpent;

    bool exited() const { return !trap && !budgetSpent; }
    // "trap 000D (general protection) at 0017:0005: ...", "exit 3" or
    // "stopped: the budget of 1000 instructions is spent".
    std::string describe() const;
};

std::string trapName(std::uint16_t number);

}  // namespace qrx::emu
