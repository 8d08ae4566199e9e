// The system area against a ring-3 program that forms any 32-bit offset
// (PROTECT.EXE): the tables, the task segment, the ring-0 code and stack
// and the page tables stay unchanged and every attempt ends in a trap,
// with the exact offset checks on and with them off (the page wall alone).
// And the host against a descriptor forged in guest memory: freeing,
// resizing and naming a trap decide from the machine's own record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emu/descriptors.h"
#include "emu/guest_segments.h"
#include "emu/machine_layout.h"
#include "frame/far_access.h"
#include "tests/emu/program_fixture.h"

namespace qrx::test {
namespace {

using emu::GuestMemory;
using emu::GuestSegments;

constexpr std::uint16_t kFreeIndex = 200;  // the entry case v writes, unused by the process
constexpr std::uint32_t kPageDirectory = GuestMemory::kSystemLinear + GuestMemory::kPagingOffset;

class SystemAreaTest : public ProgramFixture {
protected:
    void load(char letter, bool wideChecks = true) {
        start("PROTECT.EXE", std::string(1, letter));
        program->machine().setWideOffsetChecks(wideChecks);
    }
    GuestSegments& segments() { return *program->machine().segments(); }
    Selector segment(int number) { return program->loaded()->segments.at(number - 1); }
    std::uint32_t base(Selector sel) { return segments().descriptor(sel).base; }
    std::uint8_t* ldtEntry(Selector sel) {
        return segments().memory().host(GuestSegments::kLdtLinear + indexOfSelector(sel) * 8u);
    }
    emu::ProgramEnd run(std::uint32_t param) {
        writeLong(segments(), FarPtr::make(segment(2), 4), param);
        return program->run();
    }
    std::vector<std::uint8_t> systemArea() {
        const std::uint8_t* first = segments().memory().host(GuestMemory::kSystemLinear);
        std::vector<std::uint8_t> bytes(first, first + GuestMemory::kSystemSize);
        // The frame of the start's far return, which every run writes alike.
        const std::uint32_t frame = emu::layout::kStackOffset + emu::layout::kStackTop - 8;
        std::memset(bytes.data() + frame, 0, 8);
        return bytes;
    }
};

TEST_F(SystemAreaTest, NoOffsetARing3ProgramFormsReachesTheSystemArea) {
    struct Target {
        const char* name;
        std::uint32_t linear;
    };
    const Target targets[] = {
        {"its own descriptor", 0},
        {"a free descriptor", GuestSegments::kLdtLinear + kFreeIndex * 8u},
        {"the global table", emu::layout::kGdtLinear + 8},
        {"the task segment", emu::layout::kTssLinear + 2},
        {"the ring-0 code", emu::layout::kCodeLinear},
        {"the ring-0 stack", emu::layout::kStackLinear + 0x800},
        {"the page directory", kPageDirectory},
        {"the table entry of the local table's page", kPageDirectory + GuestMemory::kPage +
                                                           GuestSegments::kLdtLinear / GuestMemory::kPage * 4},
        {"the first address past the buffer", GuestMemory::kSystemLinear + GuestMemory::kSystemSize},
        {"past the last page table", std::uint32_t{GuestMemory::kPageTables} << 22},
    };
    // w writes a dword, g plants a call gate, v makes a flat selector and
    // writes the global table through it, Q stores with MASKMOVQ, r and m read.
    for (bool wideChecks : {true, false})
        for (char letter : {'w', 'g', 'v', 'Q', 'r', 'm'})
            for (const Target& t : targets) {
                SCOPED_TRACE(std::string(1, letter) + " at " + t.name + (wideChecks ? "" : ", offset checks off"));
                load(letter, wideChecks);
                const std::uint32_t linear =
                    t.linear != 0 ? t.linear : GuestSegments::kLdtLinear + indexOfSelector(segment(3)) * 8u;
                const std::vector<std::uint8_t> before = systemArea();
                const emu::ProgramEnd end = run(linear - base(segment(3)));
                ASSERT_TRUE(end.trap) << end.describe();
                EXPECT_EQ(end.trap->number, emu::trap::kGeneralProtection) << end.describe();
                EXPECT_EQ(end.trap->cs, segment(1)) << end.describe();
                const std::vector<std::uint8_t> after = systemArea();
                std::size_t changed = 0;
                while (changed < after.size() && after[changed] == before[changed]) ++changed;
                EXPECT_EQ(changed, after.size()) << "the system area changed at offset " << std::hex << changed << ": "
                                                 << end.describe();
            }
}

TEST_F(SystemAreaTest, TheProbesStoreWhereTheyMayWithOrWithoutTheOffsetCheck) {
    // The stores the attacks use do work inside their own segment: their
    // traps above come from the target, not from the probe.
    for (bool wideChecks : {true, false})
        for (char letter : {'w', 'g', 'Q'}) {
            SCOPED_TRACE(std::string(1, letter) + (wideChecks ? "" : ", offset checks off"));
            load(letter, wideChecks);
            const emu::ProgramEnd end = run(0x10);
            ASSERT_TRUE(end.exited()) << end.describe();
            EXPECT_NE(readLong(segments(), FarPtr::make(segment(3), 0x10)), 0u) << "nothing stored";
        }
}

TEST_F(SystemAreaTest, WithoutTheOffsetCheckAStorePastTheSegmentIsStillReportedAtItsInstruction) {
    // The guard page after the segment: the trap names the access as the
    // exact check would.
    for (bool wideChecks : {true, false}) {
        load('w', wideChecks);
        const emu::ProgramEnd end = run(0x100);
        ASSERT_TRUE(end.trap) << end.describe();
        EXPECT_NE(end.describe().find("ES:100 past the end of segment"), std::string::npos) << end.describe();
    }
    // The checks off are off indeed: a neighbour of the program, a user
    // page like its own, is then reachable; only the exact check keeps
    // the program's segments apart.
    load('w', false);
    const FarPtr neighbour = FarPtr::make(segment(2), 0x20);
    const emu::ProgramEnd reached = run(base(segment(2)) + 0x20 - base(segment(3)));
    EXPECT_TRUE(reached.exited()) << reached.describe();
    EXPECT_EQ(readLong(segments(), neighbour), 0x12345678u);

    load('r', false);
    const emu::ProgramEnd far = run(0xF0000000);
    ASSERT_TRUE(far.trap) << far.describe();
    EXPECT_EQ(far.trap->number, emu::trap::kGeneralProtection);
}

TEST_F(SystemAreaTest, OnlyTheSegmentsInUseAreUserPages) {
    load('b');
    GuestMemory& memory = segments().memory();
    constexpr std::uint32_t kUser = 0x04, kPresent = 0x01;
    for (std::uint32_t offset = 0; offset < GuestMemory::kSystemSize; offset += GuestMemory::kPage)
        ASSERT_EQ(memory.pageEntry(GuestMemory::kSystemLinear + offset) & kUser, 0u) << std::hex << offset;
    EXPECT_EQ(memory.pageEntry(GuestMemory::kSystemLinear) & kPresent, kPresent);
    EXPECT_EQ(memory.pageEntry(0), 0u) << "window 0, a null selector's";

    const Selector sel = segments().allocate(0x1800);
    const std::uint32_t window = GuestMemory::windowBase(indexOfSelector(sel));
    EXPECT_EQ(memory.pageEntry(window + 0x1000) & (kUser | kPresent), kUser | kPresent);
    EXPECT_EQ(memory.pageEntry(window + 0x2000), 0u) << "the guard page";
    ASSERT_EQ(segments().resize(sel, 0x3800), zephos::SegmentTable::Resize::Done);
    EXPECT_EQ(memory.pageEntry(window + 0x3000) & kUser, kUser);
    ASSERT_EQ(segments().resize(sel, 0x800), zephos::SegmentTable::Resize::Done);
    EXPECT_EQ(memory.pageEntry(window + 0x1000), 0u);
    EXPECT_EQ(memory.pageEntry(window) & kUser, kUser);
    ASSERT_TRUE(segments().free(sel));
    EXPECT_EQ(memory.pageEntry(window), 0u);
    EXPECT_EQ(run(0).resultCode, 0);
}

std::uint64_t forged(std::uint32_t base, std::uint32_t limit, std::uint8_t access) {
    return emu::encodeDescriptor({.base = base, .limit = limit, .access = access});
}

TEST_F(SystemAreaTest, AForgedDescriptorIsATrapOfTheProgramNotAHostRead) {
    const auto code = emu::accessFor(zephos::SegmentKind::ReadableCode);
    const auto data = emu::accessFor(zephos::SegmentKind::Data);
    {
        SCOPED_TRACE("a code descriptor moved far past the buffer, then freed");
        load('H');
        const Selector sel = segments().allocate(0x100, zephos::SegmentKind::ReadableCode);
        const std::uint64_t value = forged(0xF0000000, 0xFFFF, code);
        std::memcpy(ldtEntry(sel), &value, 8);
        const emu::ProgramEnd end = run(sel);
        ASSERT_TRUE(end.trap) << end.describe();
        EXPECT_EQ(end.trap->number, emu::trap::kGeneralProtection);
        EXPECT_NE(end.describe().find("changed behind the system"), std::string::npos) << end.describe();
        EXPECT_LT(segments().descriptor(sel).base, GuestMemory::kSystemLinear) << "the record stands";
        ASSERT_TRUE(segments().free(sel));
        std::uint64_t entry = 1;
        std::memcpy(&entry, ldtEntry(sel), 8);
        EXPECT_EQ(entry, 0u) << "freed from the record: the forged entry is gone";
    }
    {
        SCOPED_TRACE("a descriptor at the buffer's end, then grown");
        load('o');
        const Selector sel = segments().allocate(0x100);
        writeByte(segments(), FarPtr::make(sel, 0), 0x5A);
        const std::uint64_t value = forged(0x22012FFF, 0, data);
        std::memcpy(ldtEntry(sel), &value, 8);
        const emu::ProgramEnd end = run(sel);
        ASSERT_TRUE(end.trap) << end.describe();
        EXPECT_NE(end.describe().find("changed behind the system"), std::string::npos) << end.describe();
        const emu::Descriptor kept = segments().descriptor(sel);
        EXPECT_EQ(kept.limit, 0xFFu) << "not resized";
        EXPECT_EQ(*segments().memory().host(kept.base), 0x5A);
    }
    {
        SCOPED_TRACE("the program's own segment forged, then a fault in it named");
        load('a');
        const std::uint64_t value = forged(0xF0000000, 0xFFFF, data);
        std::memcpy(ldtEntry(segment(3)), &value, 8);
        const emu::ProgramEnd end = run(0);
        ASSERT_TRUE(end.trap) << end.describe();
        EXPECT_EQ(end.trap->number, emu::trap::kGeneralProtection) << end.describe();
    }
}

}  // namespace
}  // namespace qrx::test
