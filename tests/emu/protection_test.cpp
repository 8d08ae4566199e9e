// The processor's protection as a 16-bit program meets it (PROTECT.EXE):
// limits exact to the byte with 16- and 32-bit offsets, the tables and the
// neighbours out of reach, gates, untranslatable encodings, the stack and
// absent segments each ending the program with the processor's trap.
#include <gtest/gtest.h>

#include <cstring>

#include "emu/guest_segments.h"
#include "emu/machine_layout.h"
#include "frame/far_access.h"
#include "tests/emu/program_fixture.h"

namespace qrx::test {
namespace {

constexpr std::uint16_t kFreeIndex = 200;  // an LDT entry the program's process never uses
constexpr std::uint16_t kNone = 0xFFFF;     // the case exits 0

class ProtectionTest : public ProgramFixture {
protected:
    // Loads PROTECT.EXE for a case; `param` is the number the case uses.
    void load(char letter) { start("PROTECT.EXE", std::string(1, letter)); }
    emu::GuestSegments& segments() { return *program->machine().segments(); }
    Selector segment(int number) { return program->loaded()->segments.at(number - 1); }
    std::uint32_t base(Selector sel) { return segments().descriptor(sel).base; }
    std::uint8_t* ldtEntry(std::uint16_t index) {
        return segments().memory().host(emu::GuestSegments::kLdtLinear + index * 8u);
    }
    emu::ProgramEnd run(std::uint32_t param) {
        writeLong(segments(), FarPtr::make(segment(2), 4), param);
        return program->run();
    }
    // The 32-bit offset from the small segment (number 3) to a linear address.
    std::uint32_t offsetTo(std::uint32_t linear) { return linear - base(segment(3)); }
};

void expectEnd(const emu::ProgramEnd& end, std::uint16_t trap, const char* text = "") {
    if (trap == kNone) {
        ASSERT_TRUE(end.exited()) << end.describe();
        EXPECT_EQ(end.resultCode, 0);
        return;
    }
    ASSERT_FALSE(end.exited()) << "exited " << end.resultCode;
    ASSERT_TRUE(end.trap) << end.describe();
    EXPECT_EQ(end.trap->number, trap) << end.describe();
    EXPECT_NE(end.describe().find(text), std::string::npos) << end.describe();
}

struct Case {
    char letter;
    std::uint32_t param;
    std::uint16_t trap;
    const char* text;
};

TEST_F(ProtectionTest, LimitsHoldToTheByteWith16And32BitOffsets) {
    const Case cases[] = {
        {'a', 0, emu::trap::kGeneralProtection, "DS:200 past the end of segment"},
        {'b', 0, kNone, ""},
        {'c', 0, emu::trap::kGeneralProtection, "DS:100 past the end of segment"},
        {'d', 0, kNone, ""},
        {'r', 0xFF, kNone, ""},
        {'r', 0x100, emu::trap::kGeneralProtection, "ES:100 past the end of segment"},
        {'r', 0xFFFFFFFF, emu::trap::kGeneralProtection, "ES:FFFFFFFF past"},
        {'r', 0x10000FF, emu::trap::kGeneralProtection, "ES:10000FF past"},
        {'m', 0xFF, kNone, ""},
        {'m', 0x100, emu::trap::kGeneralProtection, "DS:100 past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + " " + std::to_string(c.param));
        load(c.letter);
        expectEnd(run(c.param), c.trap, c.text);
    }
}

// A store across the limit faults before it writes anything, with a 16- or
// a 32-bit offset.
TEST_F(ProtectionTest, AStoreAcrossTheLimitWritesNothing) {
    load('c');
    expectEnd(run(0), emu::trap::kGeneralProtection, "DS:100 past the end of segment");
    EXPECT_EQ(readByte(segments(), FarPtr::make(segment(3), 0xFF)), 0) << "the byte below the limit was written";
    load('w');
    expectEnd(run(0xFE), emu::trap::kGeneralProtection);
    EXPECT_EQ(readWord(segments(), FarPtr::make(segment(3), 0xFE)), 0) << "the bytes below the limit were written";
    load('d');
    expectEnd(run(0), kNone);
    EXPECT_EQ(readWord(segments(), FarPtr::make(segment(3), 0xFE)), 0x1234) << "the last two bytes";
}

TEST_F(ProtectionTest, A32BitOffsetReachesNeitherTheTablesNorANeighbour) {
    // Its own descriptor, read and rewritten.
    load('r');
    const std::uint16_t own = indexOfSelector(segment(3));
    expectEnd(run(offsetTo(emu::GuestSegments::kLdtLinear + own * 8u)), emu::trap::kGeneralProtection, "past the end");
    load('w');
    std::uint8_t before[8];
    std::memcpy(before, ldtEntry(indexOfSelector(segment(3))), 8);
    expectEnd(run(offsetTo(emu::GuestSegments::kLdtLinear + indexOfSelector(segment(3)) * 8u)),
              emu::trap::kGeneralProtection);
    EXPECT_EQ(std::memcmp(before, ldtEntry(indexOfSelector(segment(3))), 8), 0) << "the descriptor changed";

    // The neighbouring segment: the program's own data segment.
    load('w');
    const FarPtr neighbour = FarPtr::make(segment(2), 0x20);
    const std::uint32_t kept = readLong(segments(), neighbour);
    expectEnd(run(offsetTo(base(segment(2)) + 0x20)), emu::trap::kGeneralProtection);
    EXPECT_EQ(readLong(segments(), neighbour), kept) << "the neighbour was written";

    // A call gate planted in a free entry of the table.
    load('g');
    expectEnd(run(offsetTo(emu::GuestSegments::kLdtLinear + kFreeIndex * 8u)), emu::trap::kGeneralProtection);
    const std::uint8_t zero[8] = {};
    EXPECT_EQ(std::memcmp(ldtEntry(kFreeIndex), zero, 8), 0) << "a gate was planted";
}

// MASKMOVQ and MASKMOVDQU name two registers yet store at DS:(E)DI (here
// with an ES override): a 32-bit EDI must meet the same limit.
TEST_F(ProtectionTest, MaskedStoresWithA32BitOffsetMeetTheLimit) {
    struct MaskedCase {
        char letter;
        std::uint32_t size;  // bytes stored
    };
    for (const MaskedCase c : {MaskedCase{'q', 8}, MaskedCase{'j', 16}}) {
        SCOPED_TRACE(std::string(1, c.letter));
        const std::uint32_t last = 0x100 - c.size;
        load(c.letter);
        expectEnd(run(last), kNone);
        for (std::uint32_t i = 0; i < c.size; ++i)
            EXPECT_EQ(readByte(segments(), FarPtr::make(segment(3), static_cast<std::uint16_t>(last + i))), 0x11 + i)
                << i;

        load(c.letter);
        expectEnd(run(0x100), emu::trap::kGeneralProtection, "ES:100 past the end of segment");
        load(c.letter);
        const std::uint16_t own = indexOfSelector(segment(3));
        std::uint8_t before[8];
        std::memcpy(before, ldtEntry(own), 8);
        expectEnd(run(offsetTo(emu::GuestSegments::kLdtLinear + own * 8u)), emu::trap::kGeneralProtection,
                  "past the end");
        EXPECT_EQ(std::memcmp(before, ldtEntry(own), 8), 0) << "the descriptor changed";
    }
}

TEST_F(ProtectionTest, AGateTheTableHoldsTrapsInsteadOfEndingTheHost) {
    // A ring-3 call gate to the ring-0 code, as a program that could write
    // the table would plant it: the call needs the task segment's ring-0
    // stack, which is null.
    load('f');
    const std::uint8_t gate[8] = {0x00, 0x00, 0x08, 0x00, 0x00, 0xE4, 0x00, 0x00};
    std::memcpy(ldtEntry(kFreeIndex), gate, 8);
    expectEnd(run(selectorForIndex(kFreeIndex)), emu::trap::kInvalidTaskSegment);
    // The task segment itself is not ring 3's to call, nor, through a task
    // gate, one that is in use.
    load('f');
    expectEnd(run(0x20), emu::trap::kGeneralProtection);
    load('f');
    const std::uint8_t taskGate[8] = {0x00, 0x00, 0x20, 0x00, 0x00, 0xE5, 0x00, 0x00};
    std::memcpy(ldtEntry(kFreeIndex), taskGate, 8);
    expectEnd(run(selectorForIndex(kFreeIndex)), emu::trap::kGeneralProtection);
}

TEST_F(ProtectionTest, EachFaultEndsTheProgramWithTheProcessorsTrap) {
    const Case cases[] = {
        {'x', 0, emu::trap::kInvalidOpcode, "register operand"},
        {'y', 0, emu::trap::kInvalidOpcode, "register operand"},
        {'z', 0, emu::trap::kInvalidOpcode, "register operand"},
        {'l', 0, emu::trap::kInvalidOpcode, "LOCK on an instruction that cannot be locked"},
        {'s', 0, emu::trap::kStackFault, "SS:FFFE past the end"},
        {'t', 0, emu::trap::kStackFault, "SS:2000 past the end"},
        {'e', 0, emu::trap::kGeneralProtection, "CS:0: data access to an execute-only"},
        {'u', 0, emu::trap::kGeneralProtection, "FS:0 through a null selector"},
        {'i', 0, emu::trap::kGeneralProtection, "port access"},
        {'k', 0, emu::trap::kGeneralProtection, "ES:3000 past the end of segment"},
        {'n', 9, emu::trap::kGeneralProtection, "in ZEPHOS.9: "},
        {'n', 0, emu::trap::kGeneralProtection, "in ZEPHOS.0: "},
        {'h', 0, kNone, ""},  // LOCK 82 /0 is a locked ADD
        // The segment register's copy outlives the segment: no segment
        // holds what it reaches.
        {'F', 0, emu::trap::kGeneralProtection, "outside every segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        load(c.letter);
        expectEnd(run(c.param), c.trap, c.text);
    }
}

TEST_F(ProtectionTest, TrapsAreTheProcessorsOwn) {
    const Case cases[] = {
        {'I', 0, emu::trap::kGeneralProtection, "INT n without a gate"},
        {'B', 0, emu::trap::kDebug, ""},
        {'D', 0, emu::trap::kDivideError, ""},
        {'J', 0x12345, emu::trap::kGeneralProtection, "jump to IP 12345 past the end of code segment"},
        {'J', 0xFFFFFFFF, emu::trap::kGeneralProtection, "jump to IP FFFFFFFF past the end"},
        {'M', 0x10000, emu::trap::kGeneralProtection, "jump to IP 10000 past the end"},
        {'T', 0x20000, emu::trap::kGeneralProtection, "jump to IP 20000 past the end"},
        {'K', 0, emu::trap::kGeneralProtection, "jump to IP"},
        {'P', 0, emu::trap::kGeneralProtection, "jump to IP"},
        {'N', 0, 5, ""},  // BOUND, out of range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter));
        load(c.letter);
        expectEnd(run(c.param), c.trap, c.text);
    }
    // The first JZ is not taken: the trap is the second's.
    load('K');
    const emu::ProgramEnd jz = run(0);
    ASSERT_TRUE(jz.trap);
    const std::uint8_t* code = segments().segment(segment(1)).base;
    EXPECT_EQ(code[jz.trap->ip - 2], 0x31) << "at the JZ after XOR AX, AX: " << jz.describe();

    // LOOPE jumps with ZF set, LOOPNE with ZF clear (CX allowing both):
    // only a jump taken past the end traps.
    const struct {
        std::uint32_t param;  // bit 0: ZF, bit 1: LOOPNE
        bool taken;
    } loops[] = {{0b01, true}, {0b00, false}, {0b10, true}, {0b11, false}};
    for (const auto& l : loops) {
        SCOPED_TRACE(l.param);
        load('E');
        expectEnd(run(l.param), l.taken ? emu::trap::kGeneralProtection : kNone, "jump to IP");
    }

    // The LOOP is not taken: the trap is the JCXZ's.
    load('P');
    const emu::ProgramEnd jcxz = run(0);
    ASSERT_TRUE(jcxz.trap);
    EXPECT_EQ(code[jcxz.trap->ip], 0x66);
    EXPECT_EQ(code[jcxz.trap->ip + 1], 0xE3) << jcxz.describe();

    // The machine's stop address lies outside every segment of ring 3: a
    // jump there is a jump past the end, not a run that ended.
    load('J');
    program->machine().setInstructionBudget(100000);
    const std::uint32_t stop = emu::layout::kCodeLinear + emu::layout::kStopOffset;
    expectEnd(run(stop - base(segment(1))), emu::trap::kGeneralProtection, "past the end");
}

// At privilege 3 the processor takes an RPL 0-2 form of a ring-3 segment's
// selector for the segment: so do the machine's checks and the kernel's.
TEST_F(ProtectionTest, TheRpl0FormOfASelectorIsTheSegment) {
    load('R');
    expectEnd(run(0xFF), kNone);
    EXPECT_EQ(readByte(segments(), FarPtr::make(segment(3), 0xFF)), 1);
    EXPECT_EQ(written(1), "\x11\x12\x13\x14");
    load('R');
    expectEnd(run(0x100), emu::trap::kGeneralProtection, "ES:100 past the end of segment");
}

// A code segment's refused sites and checked hooks belong to its bytes:
// freed and replaced by one of the same size in the same slot, the machine
// forgets them and scans what is there now, without being told.
TEST_F(ProtectionTest, ACodeSegmentReusingASlotIsScannedAgain) {
    const std::vector<std::uint8_t> port = {0xE4, 0x60, 0xCB};              // in al, 60; retf
    // mov al, [es:ebx + 10000000h]; retf
    const std::vector<std::uint8_t> wide = {0x67, 0x26, 0x8A, 0x83, 0x00, 0x00, 0x00, 0x10, 0xCB};
    const std::vector<std::uint8_t> plain = {0x90, 0x90, 0xCB};              // nop; nop; retf
    struct ReuseCase {
        const std::vector<std::uint8_t>* before;
        const std::vector<std::uint8_t>* after;
        std::uint16_t trap;
        const char* text;
    };
    const ReuseCase cases[] = {
        {&port, &plain, kNone, ""},
        {&plain, &port, emu::trap::kGeneralProtection, "port access"},
        {&wide, &plain, kNone, ""},
        {&plain, &wide, emu::trap::kGeneralProtection, "past the end of segment"},
    };
    for (const ReuseCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(*c.before) + " then " + testing::PrintToString(*c.after));
        load('f');
        const Selector first = segments().allocate(0x100, zephos::SegmentKind::ReadableCode);
        std::memcpy(segments().segment(first).base, c.before->data(), c.before->size());
        program->machine().codeChanged(first);
        ASSERT_TRUE(segments().free(first));
        const Selector again = segments().allocate(0x100, zephos::SegmentKind::ReadableCode);
        ASSERT_EQ(again, first) << "the same slot";
        std::memcpy(segments().segment(again).base, c.after->data(), c.after->size());
        expectEnd(run(again), c.trap, c.text);
    }
}

// New bytes in a code segment are scanned again when the machine is told
// (codeChanged) and when the segment is resized (its bytes move to a new
// base): the refused port access is found where it is now, in the same
// machine that ran the old bytes.
TEST_F(ProtectionTest, ChangedOrResizedCodeIsScannedAgain) {
    const std::uint8_t port[] = {0xE4, 0x60, 0xCB};  // in al, 60; retf
    load('f');
    const Selector code = segments().allocate(0x100, zephos::SegmentKind::ReadableCode);
    segments().segment(code).base[0] = 0xCB;  // retf
    program->machine().codeChanged(code);
    expectEnd(run(code), kNone);
    std::memcpy(segments().segment(code).base, port, sizeof port);
    program->machine().codeChanged(code);
    expectEnd(run(code), emu::trap::kGeneralProtection, "port access at privilege 3");

    // The refused site moves with the bytes; the old end of the segment is
    // no end any more.
    ASSERT_EQ(segments().resize(code, 0x2100), zephos::SegmentTable::Resize::Done);
    ASSERT_EQ(segments().segment(code).base[0], 0xE4);
    expectEnd(run(code), emu::trap::kGeneralProtection, "port access at privilege 3");
    const std::uint8_t jump[] = {0xE9, 0xFD, 0x00};  // jmp near to 0x100: past the old end
    std::memcpy(segments().segment(code).base, jump, sizeof jump);
    segments().segment(code).base[0x100] = 0xCB;
    program->machine().codeChanged(code);
    expectEnd(run(code), kNone);
}

TEST_F(ProtectionTest, ASegmentThatIsNotPresentRaisesTrap11) {
    load('p');
    const Selector absent = segments().allocate(0x100);
    ldtEntry(indexOfSelector(absent))[5] &= 0x7F;
    expectEnd(run(absent), emu::trap::kNotPresent);
    load('p');
    expectEnd(run(segments().allocate(0x100)), kNone);
}

// A store through ES into a segment that allows none is refused by the
// processor (nothing in the code scan looks at a 16-bit store through ES),
// and the byte stays as it was; a data segment takes it.
TEST_F(ProtectionTest, AStoreIntoAReadOnlyOrCodeSegmentIsTrap13AndWritesNothing) {
    const struct {
        zephos::SegmentKind kind;
        std::uint16_t trap;
    } cases[] = {
        {zephos::SegmentKind::ReadOnlyData, emu::trap::kGeneralProtection},
        {zephos::SegmentKind::ReadableCode, emu::trap::kGeneralProtection},
        {zephos::SegmentKind::Data, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        load('W');
        const Selector target = segments().allocate(0x100, c.kind);
        ASSERT_NE(target, 0);
        expectEnd(run(target), c.trap, c.trap == kNone ? "" : "write to a read-only or code segment");
        EXPECT_EQ(segments().segment(target).base[0], c.trap == kNone ? 0x5A : 0);
    }
}

TEST_F(ProtectionTest, ABudgetEndsARunawayProgram) {
    load('b');
    program->machine().setInstructionBudget(5);
    const emu::ProgramEnd end = run(0);
    EXPECT_FALSE(end.exited());
    EXPECT_FALSE(end.trap) << end.describe();
    ASSERT_TRUE(end.budgetSpent);
    EXPECT_EQ(*end.budgetSpent, 5u);
    EXPECT_NE(end.describe().find("budget of 5 instructions"), std::string::npos) << end.describe();
    load('b');
    program->machine().setInstructionBudget(100000);
    expectEnd(run(0), kNone);
}

}  // namespace
}  // namespace qrx::test
