/*
 * Turns the bytes of one 16-bit x86 instruction into an Instruction and answers questions about it
 * from opcode tables. decodeInstruction walks prefixes, opcode, ModRM, SIB, displacement and
 * immediate in encoding order, and memoryAccesses later joins those fields with register values to
 * give segment and offset pairs. One opcode number covers every map: one-byte opcodes stay below
 * 0x100, two-byte ones start at 0x0F00 and three-byte ones at 0x0F0000, so a plain range test
 * cannot mix the maps. No state is kept between calls. The predicates do not check the decoded
 * flag, so a caller must look at it first.
 */
#include "emu/instruction.h"

namespace qrx::emu {

namespace {

// These are the processor's own register numbers, so the ModRM and SIB fields index the same array
// directly. EDX (2) needs no name here: it is reached only through such a field.
constexpr int kEax = 0, kEcx = 1, kEbx = 3, kEsp = 4, kEbp = 5, kEsi = 6, kEdi = 7;

std::optional<SegmentRegister> overrideOf(std::uint8_t b) {
    switch (b) {
        case 0x26: return SegmentRegister::ES;
        case 0x2E: return SegmentRegister::CS;
        case 0x36: return SegmentRegister::SS;
        case 0x3E: return SegmentRegister::DS;
        case 0x64: return SegmentRegister::FS;
        case 0x65: return SegmentRegister::GS;
        default: return std::nullopt;
    }
}

bool oneByteHasModrm(std::uint8_t op) {
    // Below 0x40 the arithmetic opcodes repeat in rows of eight: the first four take a ModRM byte,
    // the next two an immediate to AL or (E)AX, and the last two are segment pushes and pops,
    // prefixes or decimal adjusts.
    if (op < 0x40) return (op & 7) < 4;
    switch (op) {
        case 0x62: case 0x63: case 0x69: case 0x6B:
        case 0xC0: case 0xC1: case 0xC4: case 0xC5: case 0xC6: case 0xC7:
        case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        case 0xF6: case 0xF7: case 0xFE: case 0xFF:
            return true;
        default:
            return (op >= 0x80 && op <= 0x8F) || (op >= 0xD8 && op <= 0xDF);
    }
}

bool twoByteHasModrm(std::uint8_t op) {
    switch (op) {
        case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E:
        case 0x77: case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA:
            return false;
        // The default is reversed from the one-byte map: a two-byte opcode has a ModRM byte unless
        // it is listed here. A wrong answer shifts every later field and the length.
        default:
            if (op >= 0x30 && op <= 0x37) return false;
            if (op >= 0x80 && op <= 0x8F) return false;  // Jcc rel
            if (op >= 0xC8 && op <= 0xCF) return false;  // BSWAP
            return true;
    }
}

// ModRM forms that name memory without touching it: LEA, the hint NOPs
// and prefetches.
bool addressOnly(std::uint32_t opcode) {
    return opcode == 0x8D || opcode == 0x0F0D || (opcode >= 0x0F18 && opcode <= 0x0F1F);
}

bool isStringOpcode(std::uint32_t op) {
    return (op >= 0xA4 && op <= 0xA7) || (op >= 0xAA && op <= 0xAF) || (op >= 0x6C && op <= 0x6F);
}

// Bytes of immediate data and relative targets after the address form.
std::size_t immediateBytes(const Instruction& insn) {
    const std::size_t word = insn.operandSize32 ? 4 : 2;
    const std::uint32_t op = insn.opcode;
    // The ModRM reg field selects the operation in group opcodes, so the ModRM byte must already
    // be stored when this runs.
    const int reg = (insn.modrm >> 3) & 7;
    if (op < 0x40 && (op & 7) == 4) return 1;
    if (op < 0x40 && (op & 7) == 5) return word;
    if (op >= 0x70 && op <= 0x7F) return 1;
    if (op >= 0xB0 && op <= 0xB7) return 1;
    if (op >= 0xB8 && op <= 0xBF) return word;
    if (op >= 0xE0 && op <= 0xE7) return 1;
    if (op >= 0x0F80 && op <= 0x0F8F) return word;
    // Every opcode of the 0F 3A map carries one immediate byte; the 0F 38 map falls through to
    // none.
    if ((op & 0xFFFF00) == 0x0F3A00) return 1;
    switch (op) {
        case 0x6A: case 0x6B: case 0x80: case 0x82: case 0x83: case 0xA8: case 0xC0: case 0xC1:
        case 0xC6: case 0xCD: case 0xD4: case 0xD5: case 0xEB:
        case 0x0F70: case 0x0F71: case 0x0F72: case 0x0F73: case 0x0FA4: case 0x0FAC: case 0x0FBA:
        case 0x0FC2: case 0x0FC4: case 0x0FC5: case 0x0FC6: case 0x0F0F:
            return 1;
        case 0x68: case 0x69: case 0x81: case 0xA9: case 0xC7: case 0xE8: case 0xE9:
            return word;
        case 0xC2: case 0xCA: return 2;
        case 0xC8: return 3;
        // A direct far pointer is an offset of the operand size followed by a 2-byte selector: 4
        // bytes in plain 16-bit code, 6 after a 66 prefix.
        case 0x9A: case 0xEA: return word + 2;
        // In this group only TEST (/0 and /1) has an immediate; NOT, NEG, MUL, IMUL, DIV and IDIV
        // have none.
        case 0xF6: return reg < 2 ? 1 : 0;
        case 0xF7: return reg < 2 ? word : 0;
        default: return 0;
    }
}

}  // namespace

bool Instruction::untranslatable() const {
    // A far call or jump (FF /3, FF /5) names a register, not memory.
    if (opcode == 0xFF && registerForm()) {
        const int reg = (modrm >> 3) & 7;
        return reg == 3 || reg == 5;
    }
    return false;
}

bool Instruction::lockable() const {
    // With a register as destination there is no memory to lock, so this test comes before any
    // opcode is considered.
    if (!hasModrm || registerForm()) return false;
    const int reg = (modrm >> 3) & 7;
    const std::uint32_t op = opcode;
    // ADD, OR, ADC, SBB, AND, SUB, XOR with a memory destination (not CMP).
    if (op < 0x38 && (op & 7) < 2) return true;
    switch (op) {
        // /7 is CMP, which writes nothing back.
        case 0x80: case 0x81: case 0x82: case 0x83: return reg != 7;
        case 0x86: case 0x87: return true;                        // XCHG
        case 0xF6: case 0xF7: return reg == 2 || reg == 3;        // NOT, NEG
        case 0xFE: case 0xFF: return reg == 0 || reg == 1;        // INC, DEC
        case 0x0FAB: case 0x0FB3: case 0x0FBB: return true;       // BTS, BTR, BTC
        // /4 is BT, which only reads; /5 to /7 are BTS, BTR and BTC.
        case 0x0FBA: return reg >= 5;
        case 0x0FB0: case 0x0FB1: case 0x0FC0: case 0x0FC1: return true;  // CMPXCHG, XADD
        case 0x0FC7: return reg == 1;                             // CMPXCHG8B
        default: return false;
    }
}

bool Instruction::storesAtDi() const { return opcode == 0x0FF7; }

bool Instruction::wideAddressAccess() const {
    if (!addressSize32) return false;
    // MASKMOVQ and MASKMOVDQU name two registers and store at DS:(E)DI.
    if (storesAtDi()) return true;
    // This has to follow the storesAtDi test, because a register form is answered with false here.
    if (hasModrm) return !registerForm() && !addressOnly(opcode);
    return isStringOpcode(opcode) || opcode == 0xD7 || (opcode >= 0xA0 && opcode <= 0xA3);
}

bool Instruction::accessThroughCs() const {
    if (segmentOverride != SegmentRegister::CS) return false;
    if (storesAtDi()) return true;
    if (hasModrm) return !registerForm() && !addressOnly(opcode);
    // Only string instructions with a source at (E)SI are listed. STOS, SCAS and INS use ES:(E)DI
    // alone, and an override does not move that operand away from ES.
    return (opcode >= 0xA0 && opcode <= 0xA3) || opcode == 0xD7 || opcode == 0xA4 || opcode == 0xA5 ||
           opcode == 0xA6 || opcode == 0xA7 || opcode == 0xAC || opcode == 0xAD || opcode == 0x6E || opcode == 0x6F;
}

bool Instruction::relativeTransfer() const {
    // decodeInstruction relies on this list to fill in the relative field, so each opcode here
    // needs its 1, 2 or 4 byte target counted in immediateBytes.
    const std::uint32_t op = opcode;
    return (op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3) || op == 0xE8 || op == 0xE9 || op == 0xEB ||
           (op >= 0x0F80 && op <= 0x0F8F);
}

bool Instruction::wideNearTransfer() const {
    if (!operandSize32) return false;
    if (opcode == 0xFF) {
        // /2 is the near indirect call and /4 the near indirect jump; the far forms /3 and /5 load
        // CS as well and are not counted.
        const int reg = (modrm >> 3) & 7;
        return reg == 2 || reg == 4;
    }
    return relativeTransfer() || opcode == 0xC2 || opcode == 0xC3;
}

bool Instruction::usesStack() const {
    switch (opcode) {
        case 0x06: case 0x07: case 0x0E: case 0x16: case 0x17: case 0x1E: case 0x1F:
        case 0x60: case 0x61: case 0x68: case 0x6A: case 0x8F: case 0x9A: case 0x9C: case 0x9D:
        case 0xC2: case 0xC3: case 0xC8: case 0xC9: case 0xCA: case 0xCB:
        case 0xCC: case 0xCD: case 0xCE: case 0xCF: case 0xE8:
        case 0x0FA0: case 0x0FA1: case 0x0FA8: case 0x0FA9:
            return true;
        case 0xFF: {
            const int reg = (modrm >> 3) & 7;
            // /2 and /3 are calls, which push a return address, and /6 is PUSH; the jumps /4 and
            // /5 leave the stack alone.
            return reg == 2 || reg == 3 || reg == 6;
        }
        default:
            return opcode >= 0x50 && opcode <= 0x5F;
    }
}

Instruction decodeInstruction(std::span<const std::uint8_t> bytes) {
    Instruction insn;
    // Every complete decode ends here, with end just past the address form. If the immediate runs
    // beyond the bytes, the instruction goes back with decoded still false and length 0, though
    // fields read so far stay set.
    const auto finish = [&](Instruction& done, std::size_t end) -> Instruction& {
        const std::size_t immediate = immediateBytes(done);
        end += immediate;
        if (end > bytes.size()) return done;
        if (done.relativeTransfer()) {
            std::uint32_t rel = 0;
            // The target is the last item of the instruction, low byte first, and is sign-extended
            // from its own width. For EB FE, rel is 0xFE and relative becomes -2; with length 2
            // the jump goes back to its own start.
            for (std::size_t i = 0; i < immediate; ++i) rel |= std::uint32_t{bytes[end - immediate + i]} << (8 * i);
            done.relative = immediate == 1   ? static_cast<std::int8_t>(rel)
                            : immediate == 2 ? static_cast<std::int16_t>(rel)
                                             : static_cast<std::int32_t>(rel);
        }
        done.length = static_cast<std::uint8_t>(end);
        done.decoded = true;
        return done;
    };
    std::size_t at = 0;
    auto more = [&](std::size_t n) { return at + n <= bytes.size(); };
    // Prefixes, as many as there are: the engine does not stop at the
    // processor's 15 bytes (see tooLong).
    for (; more(1); ++at) {
        const std::uint8_t b = bytes[at];
        // The last segment override wins. Repeated 66 or 67 prefixes set the same flag again and
        // do not toggle back to 16 bits.
        if (auto seg = overrideOf(b)) insn.segmentOverride = seg;
        else if (b == 0x66) insn.operandSize32 = true;
        else if (b == 0x67) insn.addressSize32 = true;
        else if (b == 0xF2 || b == 0xF3) insn.rep = true;
        else if (b == 0xF0) insn.lock = true;
        else break;
    }
    // Reached with no bytes left when the input is empty or holds nothing but prefixes.
    if (!more(1)) return insn;
    std::uint8_t op = bytes[at++];
    if (op != 0x0F) {
        insn.opcode = op;
        insn.hasModrm = oneByteHasModrm(op);
    } else {
        if (!more(1)) return insn;
        op = bytes[at++];
        if (op == 0x38 || op == 0x3A) {
            if (!more(1)) return insn;
            insn.opcode = 0x0F0000u | std::uint32_t{op} << 8 | bytes[at++];
            insn.hasModrm = true;
        } else {
            insn.opcode = 0x0F00u | op;
            insn.hasModrm = twoByteHasModrm(op);
        }
    }
    // A0 to A3 have no ModRM byte: a bare offset follows, whose width is set by the address size
    // (67), not the operand size (66).
    if (insn.opcode >= 0xA0 && insn.opcode <= 0xA3) {
        const std::size_t n = insn.addressSize32 ? 4 : 2;
        if (!more(n)) return insn;
        for (std::size_t i = 0; i < n; ++i) insn.moffs |= std::uint32_t{bytes[at + i]} << (8 * i);
        return finish(insn, at + n);
    }
    if (!insn.hasModrm) return finish(insn, at);
    if (!more(1)) return insn;
    insn.modrm = bytes[at++];
    const int mod = insn.modrm >> 6, rm = insn.modrm & 7;
    std::size_t dispSize = 0;
    // A register form has neither SIB nor displacement, whatever the address size.
    if (mod == 3) return finish(insn, at);
    if (insn.addressSize32) {
        int base = rm;
        if (rm == 4) {
            if (!more(1)) return insn;
            insn.sib = bytes[at++];
            // With a SIB byte the base comes from it, so the test for base 5 below covers both rm
            // 5 and SIB base 5: at mod 0 each means a 4-byte displacement in place of EBP.
            base = insn.sib & 7;
        }
        if (mod == 1) dispSize = 1;
        else if (mod == 2 || (mod == 0 && base == 5)) dispSize = 4;
    } else {
        if (mod == 1) dispSize = 1;
        else if (mod == 2 || (mod == 0 && rm == 6)) dispSize = 2;
    }
    if (!more(dispSize)) return insn;
    std::uint32_t disp = 0;
    for (std::size_t i = 0; i < dispSize; ++i) disp |= std::uint32_t{bytes[at + i]} << (8 * i);
    // Short displacements are signed: 0xFC becomes -4, so [BP-4] adds 0xFFFFFFFC and the mask in
    // memoryAccesses wraps the sum to 16 bits.
    if (dispSize == 1) insn.displacement = static_cast<std::int8_t>(disp);
    else if (dispSize == 2) insn.displacement = static_cast<std::int16_t>(disp);
    else insn.displacement = static_cast<std::int32_t>(disp);
    return finish(insn, at + dispSize);
}

std::vector<MemoryAccess> memoryAccesses(const Instruction& insn, const GeneralRegisters& regs) {
    std::vector<MemoryAccess> out;
    if (!insn.decoded) return out;
    const auto& r = regs.r;
    const std::uint32_t mask = insn.addressSize32 ? 0xFFFFFFFFu : 0xFFFFu;
    const SegmentRegister data = insn.segmentOverride.value_or(SegmentRegister::DS);
    const std::uint32_t op = insn.opcode;

    if (isStringOpcode(op)) {
        // The address size also chooses the counter: CX under the 16-bit mask, ECX under the
        // 32-bit one.
        if (insn.rep && (r[kEcx] & mask) == 0) return out;
        const bool source = op == 0xA4 || op == 0xA5 || op == 0xA6 || op == 0xA7 || op == 0xAC || op == 0xAD ||
                            op == 0x6E || op == 0x6F;
        const bool destination = op != 0xAC && op != 0xAD && op != 0x6E && op != 0x6F;
        if (source) out.push_back({data, r[kEsi] & mask});
        // The destination is ES whatever the override says; only the source above follows it.
        if (destination) out.push_back({SegmentRegister::ES, r[kEdi] & mask});
        return out;
    }
    if (op == 0xD7) {
        // XLAT adds AL, unsigned, to (E)BX and wraps at the address size: BX FFF0 with AL 20 gives
        // 0010.
        out.push_back({data, (r[kEbx] + (r[kEax] & 0xFF)) & mask});
        return out;
    }
    if (op >= 0xA0 && op <= 0xA3) {
        out.push_back({data, insn.moffs & mask});
        return out;
    }
    // The memory form is undefined, but the engine reads its ModRM operand.
    if (insn.storesAtDi() && insn.registerForm()) {
        out.push_back({data, r[kEdi] & mask});
        return out;
    }
    if (!insn.hasModrm || insn.registerForm() || addressOnly(op)) return out;

    const int mod = insn.modrm >> 6, rm = insn.modrm & 7;
    std::uint32_t offset = static_cast<std::uint32_t>(insn.displacement);
    bool stackBased = false;
    if (insn.addressSize32) {
        if (rm == 4) {
            const int base = insn.sib & 7, index = (insn.sib >> 3) & 7, scale = insn.sib >> 6;
            // Index 4 means no index, so ESP can never be scaled.
            if (index != 4) offset += r[index] << scale;
            if (base == 5 && mod == 0) {
                // a displacement only
            } else {
                offset += r[base];
                // Only the base register selects SS by default; EBP used as an index leaves the
                // default at DS.
                stackBased = base == kEsp || base == kEbp;
            }
        } else if (!(rm == 5 && mod == 0)) {
            offset += r[rm];
            stackBased = rm == kEbp;
        }
    } else {
        // The eight fixed 16-bit pairs by rm: BX+SI, BX+DI, BP+SI, BP+DI, SI, DI, BP, BX, with -1
        // for an absent part. At mod 0, rm 6 is a bare displacement instead of BP and so defaults
        // to DS.
        static constexpr int kBase[8] = {kEbx, kEbx, kEbp, kEbp, -1, -1, kEbp, kEbx};
        static constexpr int kIndex[8] = {kEsi, kEdi, kEsi, kEdi, kEsi, kEdi, -1, -1};
        if (!(rm == 6 && mod == 0)) {
            if (kBase[rm] >= 0) offset += r[kBase[rm]] & 0xFFFF;
            if (kIndex[rm] >= 0) offset += r[kIndex[rm]] & 0xFFFF;
            stackBased = kBase[rm] == kEbp;
        }
    }
    // BT, BTS, BTR, BTC with a register bit offset reach beyond the operand.
    if (op == 0x0FA3 || op == 0x0FAB || op == 0x0FB3 || op == 0x0FBB) {
        const std::uint32_t reg = r[(insn.modrm >> 3) & 7];
        const std::int32_t bit = insn.operandSize32 ? static_cast<std::int32_t>(reg)
                                                    : static_cast<std::int16_t>(reg & 0xFFFF);
        const int unit = insn.operandSize32 ? 2 : 1;  // log2 of the operand's bytes
        // The signed bit offset moves the address by whole operands, rounding down. With 16-bit
        // operands, bit 35 gives 35 >> 4 = 2 units, or 4 bytes on, and bit -1 gives 2 bytes back.
        // The immediate form 0FBA is not adjusted.
        offset += static_cast<std::uint32_t>((bit >> (3 + unit)) * (1 << unit));
    }
    const SegmentRegister segment =
        insn.segmentOverride.value_or(stackBased ? SegmentRegister::SS : SegmentRegister::DS);
    // Masking comes last, so that base, index, displacement and bit offset wrap together as one
    // sum.
    out.push_back({segment, offset & mask});
    return out;
}

}  // namespace qrx::emu
