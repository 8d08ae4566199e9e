// Just enough of an x86 instruction decoder, for 16-bit code, to tell
// which memory an instruction touches and through which segment register:
// the prefixes, the opcode, the ModRM/SIB address form and the implicit
// operands (string instructions, XLAT, the stack). The machine uses it to
// check the instructions that the engine would let past a segment's limit
// (a 32-bit offset), to find the encodings the engine cannot translate, and
// to name the segment of a fault.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qrx::emu {

enum class SegmentRegister : std::uint8_t { ES, CS, SS, DS, FS, GS };

// The general registers, 32 bits wide, in the processor's order
// (EAX ECX EDX EBX ESP EBP ESI EDI).
struct GeneralRegisters {
    std::uint32_t r[8] = {};
};

struct Instruction {
    bool decoded = false;  // false: the bytes end before the instruction does
    std::uint8_t length = 0;
    bool operandSize32 = false;
    bool addressSize32 = false;
    bool rep = false;
    bool lock = false;
    std::optional<SegmentRegister> segmentOverride;
    std::uint32_t opcode = 0;  // 0xXX, 0x0FXX, 0x0F38XX or 0x0F3AXX
    bool hasModrm = false;
    std::uint8_t modrm = 0, sib = 0;
    std::int32_t displacement = 0;
    std::uint32_t moffs = 0;  // the offset of A0-A3
    std::int32_t relative = 0;  // the displacement of a relative jump or call

    static constexpr std::size_t kLongest = 15;  // the processor raises trap 13 beyond

    bool registerForm() const { return hasModrm && (modrm >> 6) == 3; }
    bool tooLong() const { return length > kLongest; }
    // The engine aborts the host process when it translates this encoding.
    bool untranslatable() const;
    // LOCK is allowed only on a read-modify-write of memory; elsewhere the
    // processor raises the invalid-opcode trap.
    bool lockable() const;
    // MASKMOVQ and MASKMOVDQU: a register form that stores at DS:(E)DI.
    bool storesAtDi() const;
    // An access whose offset the engine computes with 32 bits, and so does
    // not keep within 64 KB of the segment's base.
    bool wideAddressAccess() const;
    // A memory operand through a CS override: the engine does not refuse
    // reading an execute-only segment.
    bool accessThroughCs() const;
    // A near jump, call or return with a 32-bit operand size: the engine
    // does not wrap its target at 64 KB, nor check it against CS's limit.
    bool wideNearTransfer() const;
    // A relative jump or call: the target is IP + length + relative.
    bool relativeTransfer() const;
    // Whether it reads or writes the stack through SS:SP.
    bool usesStack() const;
};

// Decodes the instruction that starts at bytes[0].
Instruction decodeInstruction(std::span<const std::uint8_t> bytes);

struct MemoryAccess {
    SegmentRegister segment;
    std::uint32_t offset;  // the first byte's offset in the segment
};

// The memory operands of an instruction, at the registers it runs with:
// its ModRM operand, string operands, XLAT or a direct offset. Implicit
// stack accesses are not listed (see usesStack). A repeated string
// instruction with a zero count touches nothing.
std::vector<MemoryAccess> memoryAccesses(const Instruction& insn, const GeneralRegisters& regs);

}  // namespace qrx::emu
