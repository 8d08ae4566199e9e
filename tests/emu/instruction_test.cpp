// The decoder behind the machine's checks: which memory an instruction
// touches, through which segment register, at the registers it runs with.
// Encodings and their addresses are typed from the processor's manual.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "emu/code_scan.h"
#include "emu/instruction.h"

namespace qrx::emu {
namespace {

using S = SegmentRegister;

// EAX=1 ECX=2 EDX=3 EBX=0x10000010 ESP=0xFFF0 EBP=0x20 ESI=0x100 EDI=0x80000200
GeneralRegisters registers() { return {{1, 2, 3, 0x10000010, 0xFFF0, 0x20, 0x100, 0x80000200}}; }

struct AccessCase {
    std::vector<std::uint8_t> bytes;
    std::size_t length;
    bool wide;  // a 32-bit offset the machine checks
    std::vector<MemoryAccess> accesses;
};

TEST(InstructionTest, OperandsAndTheirSegmentsAt16And32BitOffsets) {
    const AccessCase cases[] = {
        {{0x8A, 0x04}, 2, false, {{S::DS, 0x100}}},                        // mov al, [si]
        {{0x8B, 0x42, 0xFE}, 3, false, {{S::SS, 0x11E}}},                  // mov ax, [bp+si-2]
        {{0x89, 0x1E, 0x34, 0x12}, 4, false, {{S::DS, 0x1234}}},           // mov [1234], bx
        {{0x26, 0x88, 0x07}, 3, false, {{S::ES, 0x0010}}},                 // mov [es:bx], al (BX's low 16 bits)
        {{0x8B, 0x01}, 2, false, {{S::DS, 0x0210}}},                       // mov ax, [bx+di] wraps at 64 KB
        {{0x67, 0x8A, 0x03}, 3, true, {{S::DS, 0x10000010}}},              // mov al, [ebx]
        {{0x67, 0x8B, 0x45, 0x04}, 4, true, {{S::SS, 0x24}}},              // mov ax, [ebp+4]
        {{0x67, 0x8B, 0x04, 0x24}, 4, true, {{S::SS, 0xFFF0}}},            // mov ax, [esp]
        {{0x67, 0x8B, 0x04, 0x8E}, 4, true, {{S::DS, 0x108}}},             // mov ax, [esi+ecx*4]
        {{0x67, 0x8B, 0x05, 0x78, 0x56, 0x34, 0x12}, 7, true, {{S::DS, 0x12345678}}},  // mov ax, [12345678]
        {{0x67, 0x64, 0xC7, 0x40, 0x08, 0x34, 0x12}, 7, true, {{S::FS, 9}}},          // mov word [fs:eax+8], 1234
        {{0x67, 0xA0, 0x00, 0x00, 0x01, 0x00}, 6, true, {{S::DS, 0x10000}}},          // mov al, [10000]
        {{0x67, 0xA4}, 2, true, {{S::DS, 0x100}, {S::ES, 0x80000200}}},    // movsb
        {{0x67, 0xF3, 0xAA}, 3, true, {{S::ES, 0x80000200}}},              // rep stosb
        {{0x67, 0xD7}, 2, true, {{S::DS, 0x10000011}}},                    // xlat
        {{0x67, 0x0F, 0xA3, 0x03}, 4, true, {{S::DS, 0x10000010}}},        // bt [ebx], ax: bit 1
        {{0x67, 0x8D, 0x03}, 3, false, {}},                                // lea ax, [ebx]: no access
        {{0x67, 0x01, 0xD8}, 3, false, {}},                                // add ax, bx
        {{0x67, 0x90}, 2, false, {}},                                      // nop: the prefix alone is no access
        {{0x67, 0xE3, 0x10}, 3, false, {}},                                // jecxz
        {{0x67, 0xC3}, 2, false, {}},                                      // ret: the stack is SS:SP
        {{0x81, 0x07, 0x34, 0x12}, 4, false, {{S::DS, 0x0010}}},           // add word [bx], 1234
        {{0xF6, 0x07, 0x01}, 3, false, {{S::DS, 0x0010}}},                 // test byte [bx], 1
        {{0xF7, 0x17}, 2, false, {{S::DS, 0x0010}}},                       // not word [bx]
        {{0x9A, 0x00, 0x00, 0x08, 0x00}, 5, false, {}},                    // call far 0008:0000
        {{0x0F, 0xA2}, 2, false, {}},                                      // cpuid
        {{0xC2, 0x04, 0x00}, 3, false, {}},                                // ret 4
        {{0xC8, 0x04, 0x00, 0x01}, 4, false, {}},                          // enter 4, 1
        {{0x66, 0xEA, 0, 0, 0, 0, 0x08, 0}, 8, false, {}},                 // jmp far 0008:00000000
        {{0xE4, 0x60}, 2, false, {}},                                      // in al, 60
        {{0x0F, 0x31}, 2, false, {}},                                      // rdtsc
        {{0x66, 0x0F, 0x84, 0, 0, 0, 0}, 7, false, {}},                    // jz rel32
        {{0x0F, 0xC8}, 2, false, {}},                                      // bswap eax
        {{0x0F, 0xB6, 0x07}, 3, false, {{S::DS, 0x0010}}},                 // movzx ax, byte [bx]
        {{0x67, 0x0F, 0xF7, 0xC1}, 4, true, {{S::DS, 0x80000200}}},        // maskmovq mm0, mm1 at [edi]
        {{0x26, 0x67, 0x66, 0x0F, 0xF7, 0xC1}, 6, true, {{S::ES, 0x80000200}}},  // maskmovdqu at [es:edi]
        {{0x0F, 0xF7, 0xC1}, 3, false, {{S::DS, 0x0200}}},                 // maskmovq at [di]
        {{0x67, 0x0F, 0xF7, 0x03}, 4, true, {{S::DS, 0x10000010}}},        // the memory form reads [ebx]
    };
    for (const AccessCase& c : cases) {
        std::string hex;
        for (std::uint8_t b : c.bytes) hex += " " + std::to_string(b);
        SCOPED_TRACE(hex);
        const Instruction insn = decodeInstruction(c.bytes);
        ASSERT_TRUE(insn.decoded);
        EXPECT_EQ(insn.length, c.length);
        EXPECT_EQ(insn.wideAddressAccess(), c.wide);
        const auto got = memoryAccesses(insn, registers());
        ASSERT_EQ(got.size(), c.accesses.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].segment, c.accesses[i].segment) << i;
            EXPECT_EQ(got[i].offset, c.accesses[i].offset) << i;
        }
    }
    GeneralRegisters none = registers();
    none.r[1] = 0;  // ECX
    EXPECT_TRUE(memoryAccesses(decodeInstruction(std::vector<std::uint8_t>{0x67, 0xF3, 0xA4}), none).empty())
        << "a repeated move with no count touches nothing";
    EXPECT_FALSE(decodeInstruction(std::vector<std::uint8_t>{0x67, 0x8B, 0x05, 0x78}).decoded) << "cut short";
}

TEST(InstructionTest, StackUseAndRefusedEncodings) {
    for (std::vector<std::uint8_t> bytes : std::vector<std::vector<std::uint8_t>>{
             {0x50}, {0x1F}, {0xC3}, {0xCB}, {0xE8, 0, 0}, {0xFF, 0x37}, {0xC8, 4, 0, 0}, {0x0F, 0xA0}})
        EXPECT_TRUE(decodeInstruction(bytes).usesStack()) << int(bytes[0]);
    for (std::vector<std::uint8_t> bytes :
         std::vector<std::vector<std::uint8_t>>{{0x8B, 0x07}, {0xFF, 0x07}, {0xEB, 0}})
        EXPECT_FALSE(decodeInstruction(bytes).usesStack()) << int(bytes[0]);

    // Every byte may start an instruction: the one that begins inside
    // another is found too.
    const std::vector<std::uint8_t> code = {0x90, 0xFF, 0xDB, 0x66, 0xFF, 0xE8, 0xEC, 0x0F, 0x05,
                                            0x2E, 0x8A, 0x07, 0x67, 0x8A, 0x03, 0xFF, 0xD3};
    const CodeSites plain = scanCode(code, false);
    std::vector<std::uint32_t> refused;
    for (const auto& r : plain.refused) refused.push_back(r.offset);
    EXPECT_EQ(refused, (std::vector<std::uint32_t>{1, 3, 4, 6, 7}));
    ASSERT_EQ(plain.checked.size(), 1u);
    EXPECT_EQ(plain.checked[0], (std::pair<std::uint32_t, std::uint32_t>{12, 12}));
    // Every port instruction, each alone.
    for (std::uint8_t op : {0xE4, 0xE5, 0xE6, 0xE7, 0xEC, 0xED, 0xEE, 0xEF, 0x6C, 0x6D, 0x6E, 0x6F}) {
        const std::vector<std::uint8_t> port = {op, 0x60};
        const CodeSites sites = scanCode(port, false);
        ASSERT_FALSE(sites.refused.empty()) << int(op);
        EXPECT_EQ(sites.refused[0].offset, 0u) << int(op);
    }
    const std::vector<std::uint8_t> locked = {0xF0, 0x38, 0x07, 0xF0, 0x01, 0x07, 0xF0, 0xA6, 0xF0, 0x01, 0xC0,
                                              0xF0, 0x83, 0x3F, 0x01, 0xF0, 0x0F, 0xC7, 0x0F};
    refused.clear();
    for (const auto& r : scanCode(locked, false).refused) refused.push_back(r.offset);
    EXPECT_EQ(refused, (std::vector<std::uint32_t>{0, 6, 8, 11})) << "LOCK only on a read-modify-write of memory";
    // The system-call instructions, each alone, and LOCK 82 /0 (the old
    // form of 80 /0), which may be locked.
    for (std::vector<std::uint8_t> bytes : std::vector<std::vector<std::uint8_t>>{
             {0x0F, 0x05}, {0x0F, 0x07}, {0x0F, 0x34}, {0x0F, 0x35}}) {
        const CodeSites sites = scanCode(bytes, false);
        ASSERT_EQ(sites.refused.size(), 1u) << int(bytes[1]);
        EXPECT_EQ(sites.refused[0].offset, 0u);
    }
    EXPECT_TRUE(scanCode(std::vector<std::uint8_t>{0xF0, 0x82, 0x07, 0x01}, false).refused.empty());
    EXPECT_EQ(scanCode(std::vector<std::uint8_t>{0xF0, 0x82, 0x3F, 0x01}, false).refused.size(), 1u) << "LOCK CMP";

    // Through CS, in an execute-only segment: a masked store names CS
    // with two registers; a NOP with the prefix names nothing.
    EXPECT_TRUE(decodeInstruction(std::vector<std::uint8_t>{0x2E, 0x0F, 0xF7, 0xC1}).accessThroughCs());
    EXPECT_FALSE(decodeInstruction(std::vector<std::uint8_t>{0x2E, 0x90}).accessThroughCs());

    // A repeat prefix first: the site is where the instruction starts.
    for (std::uint8_t rep : {0xF2, 0xF3}) {
        const CodeSites sites = scanCode(std::vector<std::uint8_t>{rep, 0x67, 0xAA}, false);
        ASSERT_FALSE(sites.checked.empty()) << int(rep);
        EXPECT_EQ(sites.checked[0].first, 0u) << int(rep);
    }

    const CodeSites executeOnly = scanCode(code, true);
    ASSERT_EQ(executeOnly.checked.size(), 2u) << "the read through CS is checked too";
    EXPECT_EQ(executeOnly.checked[0], (std::pair<std::uint32_t, std::uint32_t>{9, 9}));
}

// Near transfers with a 32-bit operand size, whose targets the machine
// checks, and the displacement of each relative one.
TEST(InstructionTest, NearTransfersWithA32BitIpAndTheirDisplacements) {
    struct TransferCase {
        std::vector<std::uint8_t> bytes;
        bool wide;
        bool relative;
        std::int32_t displacement;
    };
    const TransferCase cases[] = {
        {{0x66, 0xE9, 0x00, 0x00, 0x01, 0x00}, true, true, 0x10000},  // jmp rel32
        {{0x66, 0xE8, 0xFE, 0xFF, 0xFF, 0xFF}, true, true, -2},       // call rel32
        {{0x66, 0xEB, 0x80}, true, true, -128},                       // jmp rel8
        {{0x66, 0x75, 0x7F}, true, true, 127},                        // jnz rel8
        {{0x66, 0xE2, 0x10}, true, true, 16},                         // loop
        {{0x66, 0xE3, 0x10}, true, true, 16},                         // jecxz
        {{0x66, 0x0F, 0x80, 0x10, 0x00, 0x00, 0x00}, true, true, 16},         // jo rel32
        {{0x66, 0x0F, 0x8F, 0x00, 0x00, 0x00, 0x80}, true, true, INT32_MIN},  // jg rel32
        {{0x66, 0xC3}, true, false, 0},                               // ret
        {{0x66, 0xC2, 0x04, 0x00}, true, false, 0},                   // ret 4
        {{0x66, 0xFF, 0xE3}, true, false, 0},                         // jmp ebx
        {{0x66, 0xFF, 0x17}, true, false, 0},                         // call dword [bx]
        {{0xE9, 0x00, 0x80}, false, true, -0x8000},                   // jmp rel16: IP wraps at 64 KB
        {{0x66, 0xFF, 0x2F}, false, false, 0},                        // jmp far [bx]
        {{0x66, 0xCB}, false, false, 0},                              // retf: the processor checks it
        {{0x66, 0xFF, 0x07}, false, false, 0},                        // inc dword [bx]
    };
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Instruction insn = decodeInstruction(c.bytes);
        ASSERT_TRUE(insn.decoded);
        EXPECT_EQ(insn.length, c.bytes.size());
        EXPECT_EQ(insn.wideNearTransfer(), c.wide);
        EXPECT_EQ(insn.relativeTransfer(), c.relative);
        EXPECT_EQ(insn.relative, c.displacement);
        if (c.wide) {
            const CodeSites sites = scanCode(c.bytes, false);
            ASSERT_EQ(sites.checked.size(), 1u) << "a checked site";
            EXPECT_EQ(sites.checked[0].first, 0u);
        }
    }
}

// The processor refuses an instruction longer than 15 bytes; the engine
// would run it, whatever it reaches.
TEST(InstructionTest, AnInstructionLongerThan15BytesIsRefused) {
    for (std::size_t prefixes : {14u, 15u, 40u}) {
        SCOPED_TRACE(prefixes);
        std::vector<std::uint8_t> code(prefixes, 0x3E);
        code.insert(code.end(), {0x67, 0x8A, 0x03});  // mov al, [ebx]
        const CodeSites sites = scanCode(code, false);
        const bool refused =
            std::any_of(sites.refused.begin(), sites.refused.end(), [](const auto& r) { return r.offset == 0; });
        EXPECT_EQ(refused, prefixes + 3 > 15);
    }
    std::vector<std::uint8_t> endless(64, 0x66);
    EXPECT_FALSE(scanCode(endless, false).refused.empty()) << "prefixes without an opcode";
}

}  // namespace
}  // namespace qrx::emu
