#include "emu/code_scan.h"

#include <algorithm>

#include "emu/instruction.h"

namespace qrx::emu {

CodeSites scanCode(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kLongestInstruction = 15;
    CodeSites sites;
    for (std::uint32_t at = 0; at < bytes.size(); ++at) {
        const Instruction insn =
            decodeInstruction(bytes.subspan(at, std::min(kLongestInstruction, bytes.size() - at)));
        // One that does not fit faults on its fetch past the segment's end.
        if (!insn.decoded) continue;
        if (insn.untranslatable()) sites.untranslatable.push_back(at);
        if (insn.wideAddressAccess()) {
            if (!sites.checked.empty() && sites.checked.back().second + 1 == at) sites.checked.back().second = at;
            else sites.checked.emplace_back(at, at);
        }
    }
    return sites;
}

}  // namespace qrx::emu
