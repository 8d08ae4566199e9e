#include "emu/code_scan.h"

#include <algorithm>
#include <optional>

#include "emu/instruction.h"

#include "emu/trap.h"

namespace qrx::emu {

namespace {

std::optional<CodeSites::Refused> refusal(const Instruction& insn, std::uint32_t at) {
    const std::uint32_t op = insn.opcode;
    if (insn.tooLong())
        return CodeSites::Refused{at, trap::kGeneralProtection, "an instruction longer than 15 bytes"};
    if (insn.untranslatable())
        return CodeSites::Refused{at, trap::kInvalidOpcode, "a far call or jump through a register operand"};
    if (insn.lock && !insn.lockable())
        return CodeSites::Refused{at, trap::kInvalidOpcode, "LOCK on an instruction that cannot be locked"};
    // No gate of the interrupt table is open to ring 3.
    if (op == 0xCD) return CodeSites::Refused{at, trap::kGeneralProtection, "INT n without a gate for ring 3", true};
    if (op == 0xF1) return CodeSites::Refused{at, trap::kDebug, "ICEBP", true};
    if ((op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF) || (op >= 0x6C && op <= 0x6F))
        return CodeSites::Refused{at, trap::kGeneralProtection, "port access at privilege 3", true};
    if (op == 0x0F05 || op == 0x0F07)
        return CodeSites::Refused{at, trap::kInvalidOpcode, "SYSCALL or SYSRET, which this processor does not have"};
    if (op == 0x0F34 || op == 0x0F35)
        return CodeSites::Refused{at, trap::kGeneralProtection, "SYSENTER or SYSEXIT without a system entry", true};
    return std::nullopt;
}

// Whether an instruction starting with this byte can be one the scan
// looks for: a prefix (the 32-bit address or operand, CS, LOCK), or the
// opcode of a refused instruction. Most bytes are neither and need no decoding.
bool mayStartSite(std::uint8_t b) {
    switch (b) {
        case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: case 0x66: case 0x67:
        case 0xF0: case 0xF2: case 0xF3: case 0xFF: case 0x0F: case 0xCD: case 0xF1:
            return true;
        default:
            return (b >= 0xE4 && b <= 0xE7) || (b >= 0xEC && b <= 0xEF) || (b >= 0x6C && b <= 0x6F);
    }
}

}  // namespace

CodeSites scanCode(std::span<const std::uint8_t> bytes, bool executeOnly) {
    // Enough for any instruction with a run of prefixes that the processor
    // would refuse as too long.
    constexpr std::size_t kLookAhead = 2 * Instruction::kLongest + 2;
    CodeSites sites;
    for (std::uint32_t at = 0; at < bytes.size(); ++at) {
        if (!mayStartSite(bytes[at])) continue;
        const std::size_t window = std::min(kLookAhead, bytes.size() - at);
        const Instruction insn = decodeInstruction(bytes.subspan(at, window));
        if (!insn.decoded) {
            // Prefixes without end; one that does not fit faults on its
            // fetch past the segment's end.
            if (window == kLookAhead)
                sites.refused.push_back({at, trap::kGeneralProtection, "an instruction longer than 15 bytes"});
            continue;
        }
        if (auto refused = refusal(insn, at)) sites.refused.push_back(*refused);
        if (insn.wideAddressAccess() || insn.wideNearTransfer() || (executeOnly && insn.accessThroughCs())) {
            if (!sites.checked.empty() && sites.checked.back().second + 1 == at) sites.checked.back().second = at;
            else sites.checked.emplace_back(at, at);
        }
    }
    return sites;
}

}  // namespace qrx::emu
