// The emulated process's segments: the descriptor the processor reads from
// its local descriptor table is the kernel's view of the selector.
#include <gtest/gtest.h>

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "emu/guest_segments.h"
#include "frame/far_access.h"

namespace qrx::emu {
namespace {

using zephos::SegmentKind;

// Copies the raw 8-byte descriptor out of the emulated table, where a selector's index times 8 is
// its place. Byte 0 lands in the low bits of the result, so the shifts in the tests follow the
// processor's own field layout.
std::uint64_t ldtEntry(GuestSegments& segments, Selector sel) {
    std::uint64_t entry = 0;
    std::memcpy(&entry, segments.memory().host(GuestSegments::kLdtLinear + indexOfSelector(sel) * 8u), 8);
    return entry;
}

// Reads a byte as the processor would: through the page table entry of
// its linear address into the engine's physical memory.
uc_err engineRead(GuestSegments& segments, std::uint32_t linear, std::uint8_t& byte) {
    const std::uint32_t entry = segments.memory().pageEntry(linear);
    if ((entry & 1) == 0) return UC_ERR_READ_UNMAPPED;
    return uc_mem_read(segments.memory().engine(), (entry & ~0xFFFu) | (linear & 0xFFF), &byte, 1);
}

// Takes the descriptor apart field by field for each kind, then asks segment() for the same
// selector, so the table's bytes and the kernel's view are held to the same facts.
TEST(GuestSegmentsTest, EachKindIsARing3DescriptorInTheTableOverItsOwnWindow) {
    GuestSegments segments;
    struct Case {
        SegmentKind kind;
        // All four values have the present bit, privilege 3 and the accessed bit set; they differ
        // only in the type bits for code and for writable data or readable code.
        std::uint8_t access;  // as the processor reads it
        bool code, readable, writable;
    } cases[] = {
        {SegmentKind::Data, 0xF3, false, true, true},
        {SegmentKind::ReadOnlyData, 0xF1, false, true, false},
        {SegmentKind::ExecuteOnlyCode, 0xF9, true, false, false},
        {SegmentKind::ReadableCode, 0xFB, true, true, false},
    };
    for (const Case& c : cases) {
        const Selector sel = segments.allocate(0x1234, c.kind);
        ASSERT_NE(sel, 0);
        EXPECT_EQ(sel & 7, 7) << "a local-table selector at privilege 3";
        const std::uint64_t raw = ldtEntry(segments, sel);
        // The limit is the last valid offset, one below the size: 0x1234 bytes give 0x1233.
        EXPECT_EQ(raw & 0xFFFF, 0x1233u) << "limit";
        EXPECT_EQ((raw >> 40) & 0xFF, c.access) << "access byte";
        EXPECT_EQ((raw >> 52) & 0xF, 0u) << "16-bit, byte granular";
        // A descriptor splits its base: the low 24 bits sit at bits 16 to 39 and the top 8 at bits
        // 56 to 63.
        const std::uint32_t base = static_cast<std::uint32_t>(((raw >> 16) & 0xFFFFFF) | ((raw >> 56) << 24));
        // 0x1234 bytes need two 4 KB pages, 0x2000, so the segment starts 0xDCC bytes into its
        // window and its last byte is the last of the second page.
        EXPECT_EQ(base + 0x1234, GuestMemory::windowBase(indexOfSelector(sel)) + 0x2000)
            << "in its own window, ending where its last page ends";
        const SegmentView view = segments.segment(sel);
        EXPECT_TRUE(view.present);
        EXPECT_EQ(view.size, 0x1234u);
        // The view's base is a host pointer to the very storage the emulated processor addresses,
        // not a copy of it.
        EXPECT_EQ(view.base, segments.memory().host(base));
        EXPECT_EQ(view.code, c.code);
        EXPECT_EQ(view.readable, c.readable);
        EXPECT_EQ(view.writable, c.writable);
    }
}

TEST(GuestSegmentsTest, AChangedTableEntryGivesTheHostNoViewAndTheRecordStands) {
    GuestSegments segments;
    const Selector sel = segments.allocate(0x100);
    // Someone rewrites the descriptor in the table (as the processor would
    // see it): the host sees no segment rather than another one, notes it,
    // and keeps its own record.
    std::uint8_t* entry = segments.memory().host(GuestSegments::kLdtLinear + indexOfSelector(sel) * 8u);
    std::uint8_t original[8];
    std::memcpy(original, entry, 8);
    const std::uint64_t record = segments.entryRecord(sel);
    EXPECT_EQ(record, ldtEntry(segments, sel));
    EXPECT_TRUE(segments.entryHolds(sel, record));
    entry[0] = 0x0F;                        // limit 0x0F
    // A view kept from the record no longer holds; noting is describe's.
    EXPECT_FALSE(segments.entryHolds(sel, record));
    EXPECT_EQ(segments.entryRecord(sel), record) << "the record stands";
    EXPECT_EQ(segments.takeTampered(), 0);
    EXPECT_FALSE(segments.segment(sel).present);
    EXPECT_THROW(readByte(segments, FarPtr::make(sel, 0)), ProtectionFault);
    EXPECT_EQ(segments.takeTampered(), sel);
    EXPECT_EQ(segments.takeTampered(), 0) << "noted once";
    EXPECT_EQ(segments.descriptor(sel).limit, 0xFFu);
    EXPECT_EQ(segments.resize(sel, 0x200), zephos::SegmentTable::Resize::NotResizable);
    std::memcpy(entry, original, 8);
    EXPECT_EQ(segments.segment(sel).size, 0x100u) << "the entry put back";
    EXPECT_EQ(segments.resize(sel, 0), zephos::SegmentTable::Resize::NotResizable);
    EXPECT_EQ(segments.resize(sel, 0x10001), zephos::SegmentTable::Resize::NotResizable);
    EXPECT_EQ(segments.resize(sel, 1), zephos::SegmentTable::Resize::Done);
    EXPECT_EQ(segments.resize(sel, 0x200), zephos::SegmentTable::Resize::Done);

    // A forged base far past the buffer: the free follows the record.
    entry = segments.memory().host(GuestSegments::kLdtLinear + indexOfSelector(sel) * 8u);
    entry[7] = 0xF0;
    EXPECT_TRUE(segments.free(sel));
    EXPECT_EQ(segments.takeTampered(), sel);
    EXPECT_EQ(ldtEntry(segments, sel), 0u);
    EXPECT_EQ(segments.segmentsInUse(), 0u);
    EXPECT_EQ(segments.resize(sel, 0x100), zephos::SegmentTable::Resize::NotResizable) << "freed";

    // A run: a changed entry inside it is noted too.
    const std::uint32_t sizes[] = {0x100, 0x100};
    const Selector run = segments.allocateRun(sizes, SegmentKind::Data);
    segments.memory().host(GuestSegments::kLdtLinear + indexOfSelector(run + 8) * 8u)[7] = 0xF0;
    EXPECT_TRUE(segments.free(run));
    EXPECT_EQ(segments.takeTampered(), run + 8);
    EXPECT_EQ(segments.memory().pageEntry(0xFFFFF000), 0u) << "no table entry outside the buffer";
}

// Follows one table through a run's allocation, its release, reuse of its first index, resizing
// and mapping; the steps build on each other, so their order matters.
TEST(GuestSegmentsTest, RunsAreConsecutiveAndFreedSegmentsComeBackZeroed) {
    GuestSegments segments;
    const std::uint32_t sizes[] = {0x10000, 0x10000, 0x20};
    const Selector first = segments.allocateRun(sizes, SegmentKind::Data);
    ASSERT_NE(first, 0);
    // Adding 8 to a selector raises its index by one and leaves the table and privilege bits
    // alone, so first + 8 and first + 16 name the run's second and third segments.
    EXPECT_EQ(segments.segment(first + 8).size, 0x10000u);
    EXPECT_EQ(segments.segment(first + 16).size, 0x20u);
    EXPECT_EQ(segments.segmentsInUse(), 3u);

    writeByte(segments, FarPtr::make(first + 16, 0x1F), 0xAB);
    EXPECT_THROW(writeByte(segments, FarPtr::make(first + 16, 0x20), 1), ProtectionFault);
    EXPECT_FALSE(segments.free(first + 16)) << "a run is freed by its first selector only";
    EXPECT_EQ(segments.resize(first + 16, 0x10), zephos::SegmentTable::Resize::NotResizable);
    ASSERT_TRUE(segments.free(first));
    EXPECT_FALSE(segments.free(first));
    EXPECT_EQ(segments.segmentsInUse(), 0u);
    // Freeing the first selector clears the descriptors of the whole run, down to the third one.
    EXPECT_EQ(ldtEntry(segments, first + 16), 0u);
    EXPECT_FALSE(segments.segment(first + 16).present);

    const Selector again = segments.allocate(0x20);
    EXPECT_EQ(again, first) << "the lowest free index";
    EXPECT_EQ(readByte(segments, FarPtr::make(again, 0x1F)), 0);

    // Resizing rewrites the limit in place; bytes that come back read as zero.
    writeByte(segments, FarPtr::make(again, 0x10), 0xCD);
    // The shrink puts offset 0x10, where 0xCD was just written, one past the new limit. Growing
    // again must show zero there, not the old byte.
    ASSERT_EQ(segments.resize(again, 0x10), zephos::SegmentTable::Resize::Done);
    EXPECT_EQ(ldtEntry(segments, again) & 0xFFFF, 0x0Fu);
    EXPECT_THROW(readByte(segments, FarPtr::make(again, 0x10)), ProtectionFault);
    ASSERT_EQ(segments.resize(again, 0x3000), zephos::SegmentTable::Resize::Done);
    EXPECT_EQ(readByte(segments, FarPtr::make(again, 0x10)), 0);
    writeByte(segments, FarPtr::make(again, 0x2FFF), 1);  // the grown pages are there

    // Mapped storage is copied into guest memory, read-only as asked.
    const Selector mapped =
        segments.map(std::shared_ptr<std::uint8_t[]>(new std::uint8_t[3]{1, 2, 3}), 3, SegmentKind::ReadOnlyData);
    ASSERT_NE(mapped, 0);
    EXPECT_EQ(readByte(segments, FarPtr::make(mapped, 2)), 3);
    EXPECT_THROW(writeByte(segments, FarPtr::make(mapped, 0), 9), ProtectionFault);
}

TEST(GuestSegmentsTest, AResizeMovesTheBytesSoTheSegmentStillEndsAtItsPagesEnd) {
    GuestSegments segments;
    const Selector sel = segments.allocate(0x100);
    for (std::uint16_t i = 0; i < 0x100; ++i)
        writeByte(segments, FarPtr::make(sel, i), static_cast<std::uint8_t>(i ^ 0x5A));
    const std::uint32_t window = GuestMemory::windowBase(indexOfSelector(sel));
    std::uint8_t probe = 0;
    for (std::uint32_t size : {0x3000u, 0x80u, 0x1000u}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(segments.resize(sel, size), zephos::SegmentTable::Resize::Done);
        const std::uint32_t base = segments.descriptor(sel).base;
        EXPECT_EQ(base + size, window + GuestMemory::pages(size));
        for (std::uint16_t i = 0; i < std::min<std::uint32_t>(size, 0x80); ++i)
            ASSERT_EQ(readByte(segments, FarPtr::make(sel, i)), static_cast<std::uint8_t>(i ^ 0x5A)) << i;
        // The processor sees the segment's pages and nothing after them.
        EXPECT_EQ(engineRead(segments, base, probe), UC_ERR_OK);
        EXPECT_EQ(probe, 0x5A) << "the first byte, as the host wrote it";
        EXPECT_EQ(engineRead(segments, base + size - 1, probe), UC_ERR_OK);
        EXPECT_NE(engineRead(segments, base + size, probe), UC_ERR_OK);
    }
    EXPECT_EQ(readByte(segments, FarPtr::make(sel, 0x80)), 0) << "bytes that come back read as zero";
    EXPECT_EQ(readByte(segments, FarPtr::make(sel, 0xFFF)), 0);

    // Growing to the whole window leaves the next window's segment alone.
    const Selector next = segments.allocate(0x10000);
    ASSERT_EQ(indexOfSelector(next), indexOfSelector(sel) + 1);
    for (std::uint32_t i = 0; i < 0x4000; i += 0x100) writeByte(segments, FarPtr::make(next, i), 0xA5);
    ASSERT_EQ(segments.resize(sel, 0x10000), zephos::SegmentTable::Resize::Done);
    for (std::uint32_t i = 0; i < 0x4000; i += 0x100) ASSERT_EQ(readByte(segments, FarPtr::make(next, i)), 0xA5) << i;
}

// With index 1 in use, no run of every other index fits: the allocation
// fails whole, and the segment there stays as it was.
TEST(GuestSegmentsTest, ARunTheTableCannotHoldIsRefused) {
    GuestSegments segments;
    const Selector first = segments.allocate(0x10);
    ASSERT_EQ(first, selectorForIndex(1));
    writeByte(segments, FarPtr::make(first, 0xF), 0x5A);
    const std::vector<std::uint32_t> sizes(GuestMemory::kWindows - 1, 0x10);
    EXPECT_EQ(segments.allocateRun(sizes, SegmentKind::Data), 0);
    EXPECT_EQ(segments.segmentsInUse(), 1u);
    EXPECT_EQ(readByte(segments, FarPtr::make(first, 0xF)), 0x5A);
}

// A run's length lives at its first index only while the run does: an
// index that was a run's first and is now inside another run frees nothing.
TEST(GuestSegmentsTest, AFreedRunLeavesNoLengthBehind) {
    GuestSegments segments;
    const std::uint32_t two[] = {0x10, 0x10}, three[] = {0x10, 0x10, 0x10};
    const Selector single = segments.allocate(0x10);
    const Selector run = segments.allocateRun(two, SegmentKind::Data);
    ASSERT_EQ(run, single + 8);
    ASSERT_TRUE(segments.free(single));
    ASSERT_TRUE(segments.free(run));
    const Selector big = segments.allocateRun(three, SegmentKind::Data);
    ASSERT_EQ(big, single) << "the lowest free run";
    EXPECT_FALSE(segments.free(run)) << "inside the new run";
    EXPECT_EQ(segments.segmentsInUse(), 3u);
    EXPECT_TRUE(segments.segment(run + 8).present);
}

// The processor takes an RPL 0-2 form of a ring-3 segment's selector for the
// segment; a selector of the global table is never one of the process's.
TEST(GuestSegmentsTest, TheRplFormsOfASelectorNameItsSegmentAndTheGlobalFormNothing) {
    GuestSegments segments;
    const Selector sel = segments.allocate(0x100);
    const Selector global = sel & ~Selector{4};
    EXPECT_FALSE(segments.segment(global).present);
    EXPECT_EQ(segments.entryRecord(global), 0u);
    EXPECT_FALSE(segments.entryHolds(global, segments.entryRecord(sel)));
    EXPECT_FALSE(segments.entryHolds(global, 0)) << "no entry of the process";
    EXPECT_FALSE(segments.free(global));
    EXPECT_EQ(segments.resize(global, 0x10), zephos::SegmentTable::Resize::NotResizable);
    EXPECT_EQ(segments.segmentsInUse(), 1u);
    for (Selector rpl : {Selector(sel & ~3), Selector((sel & ~3) | 1), Selector((sel & ~3) | 2)}) {
        SCOPED_TRACE(rpl);
        EXPECT_EQ(segments.segment(rpl).size, segments.segment(sel).size);
        writeByte(segments, FarPtr::make(rpl, 0xFF), static_cast<std::uint8_t>(rpl));
        EXPECT_EQ(readByte(segments, FarPtr::make(sel, 0xFF)), static_cast<std::uint8_t>(rpl));
    }
    EXPECT_EQ(segments.resize(sel & ~3, 0x80), zephos::SegmentTable::Resize::Done);
    EXPECT_TRUE(segments.free(sel & ~3));
    EXPECT_EQ(segments.segmentsInUse(), 0u);
}

// Allocation costs the same however many segments live (the engine maps
// nothing for one) and stops with a refusal (the kernel's want of memory)
// when the table is full; a run larger than the free table is refused
// before anything is mapped; what is freed can be had again, and the
// processor still reads the host's bytes.
TEST(GuestSegmentsTest, AllocationCostIsFlatAndStopsWhereTheTableEnds) {
    using Clock = std::chrono::steady_clock;
    GuestSegments segments;
    // More segments than the table has windows: refused at once, with
    // nothing mapped.
    const std::vector<std::uint32_t> tooMany(GuestMemory::kWindows, 0x10000);
    const auto asked = Clock::now();
    EXPECT_EQ(segments.allocateRun(tooMany, zephos::SegmentKind::Data), 0);
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(100));
    EXPECT_EQ(segments.segmentsInUse(), 0u);
    // A huge block of 0x1F000000 bytes and one (7,937 segments) is had
    // quickly and given back whole.
    const std::vector<std::uint32_t> huge(0x1F01, 0x10000);
    const auto hugeAsked = Clock::now();
    const Selector block = segments.allocateRun(huge, zephos::SegmentKind::Data);
    ASSERT_NE(block, 0);
    writeByte(segments, FarPtr::make(static_cast<Selector>(block + 0x1F00 * 8), 0xFFFF), 0x77);
    ASSERT_TRUE(segments.free(block));
    EXPECT_LT(Clock::now() - hugeAsked, std::chrono::seconds(2));
    EXPECT_EQ(segments.segmentsInUse(), 0u);

    // The last allocations cost about what the first did.
    std::vector<Selector> live;
    std::vector<Clock::duration> cost;
    const auto begin = Clock::now();
    for (;;) {
        const auto one = Clock::now();
        const Selector sel = segments.allocate(0x10);
        if (sel == 0) break;
        cost.push_back(Clock::now() - one);
        live.push_back(sel);
        ASSERT_LE(live.size(), GuestMemory::kWindows);
    }
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(live.size(), GuestMemory::kWindows - 1u) << "every window but the null selector's";
    EXPECT_EQ(segments.segmentsInUse(), live.size());
    auto sum = [&](std::size_t from) {
        Clock::duration total{};
        for (std::size_t i = from; i < from + 1024; ++i) total += cost[i];
        return total;
    };
    // Generous against a loaded machine; the engine's own map grew
    // quadratically (some 80 times slower at 3,072 than at 512).
    EXPECT_LT(sum(cost.size() - 1024), 4 * sum(512) + std::chrono::milliseconds(50));
    // Growth within the window needs nothing of the engine either.
    EXPECT_EQ(segments.resize(live.back(), 0x2000), zephos::SegmentTable::Resize::Done);
    EXPECT_EQ(segments.resize(live.back(), 0x800), zephos::SegmentTable::Resize::Done);

    // Two freed give room for two, not for a run of three.
    ASSERT_TRUE(segments.free(live[10]));
    ASSERT_TRUE(segments.free(live[11]));
    const std::uint32_t three[] = {0x10000, 0x10000, 0x10};
    EXPECT_EQ(segments.allocateRun(three, zephos::SegmentKind::Data), 0);
    const std::uint32_t two[] = {0x10000, 0x10};
    const Selector run = segments.allocateRun(two, zephos::SegmentKind::Data);
    ASSERT_NE(run, 0);
    writeByte(segments, FarPtr::make(run, 0xFFFF), 0x5A);
    EXPECT_EQ(readByte(segments, FarPtr::make(run, 0xFFFF)), 0x5A);
    std::uint8_t probe = 0;
    EXPECT_EQ(engineRead(segments, segments.linear(run) + 0xFFFF, probe), UC_ERR_OK);
    EXPECT_EQ(probe, 0x5A);
    EXPECT_EQ(segments.allocate(0x10), 0);
    // A run placed above a single free window leaves that window to be had.
    ASSERT_TRUE(segments.free(live[5]));
    ASSERT_TRUE(segments.free(live[20]));
    ASSERT_TRUE(segments.free(live[21]));
    const Selector above = segments.allocateRun(two, zephos::SegmentKind::Data);
    EXPECT_EQ(above, live[20]);
    EXPECT_EQ(segments.allocate(0x10), live[5]);
    // A freed run gives its windows back whole.
    ASSERT_TRUE(segments.free(run));
    for (int i = 0; i < 2; ++i) EXPECT_NE(segments.allocate(0x10), 0) << i;
}

TEST(GuestSegmentsTest, NullSystemAndGlobalSelectorsAreNeverSegments) {
    GuestSegments segments;
    // Selectors 0 and 7 both have index 0, and 0x08 has the table bit clear, which points it at
    // the global table. 0x0F and 0x0FFF do name local entries, but nothing has been allocated
    // here.
    for (Selector sel : {Selector{0}, Selector{7}, Selector{0x08}, Selector{0x0F}, Selector{0x0FFF}})
        EXPECT_FALSE(segments.segment(sel).present) << sel;
    EXPECT_FALSE(segments.free(7));
}

}  // namespace
}  // namespace qrx::emu
