// The machine's decoder and code scan on outside bytes (a program's code):
// every offset decoded as the scan does, its operands computed at
// registers taken from the input, and the scan of the whole buffer in
// both kinds of code segment.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "emu/code_scan.h"
#include "emu/instruction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qrx::emu::GeneralRegisters regs;
    const std::size_t head = size < sizeof regs.r ? size : sizeof regs.r;
    std::memcpy(regs.r, data, head);
    const std::span<const std::uint8_t> code(data + head, size - head);
    for (std::size_t at = 0; at < code.size(); ++at) {
        const auto insn = qrx::emu::decodeInstruction(code.subspan(at, code.size() - at < 15 ? code.size() - at : 15));
        if (insn.decoded && (insn.length == 0 || insn.length > 15)) __builtin_trap();
        (void)insn.untranslatable();
        (void)insn.lockable();
        (void)insn.usesStack();
        for (const auto& access : qrx::emu::memoryAccesses(insn, regs))
            if (!insn.addressSize32 && access.offset > 0xFFFF) __builtin_trap();  // 16-bit offsets wrap
    }
    (void)qrx::emu::scanCode(code, false);
    (void)qrx::emu::scanCode(code, true);
    return 0;
}
