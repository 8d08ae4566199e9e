// The kernel's huge blocks, in-place resizing and segment sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx {
namespace {

class SegmentServicesTest : public ::testing::Test {
protected:
    // The result word is cleared first, so a refused call that stores nothing gives 0 back and a
    // selector left by an earlier call cannot pass for a new one. The return code is checked here,
    // which lets callers test just the selector.
    Selector allocHuge(std::uint16_t full, std::uint16_t last, std::uint16_t expectedRc = 0) {
        writeWord(p.segments(), out, 0);
        EXPECT_EQ(t.HostAllocHuge(full, last, out, 0, 0), expectedRc) << full << "+" << last;
        return readWord(p.segments(), out);
    }
    // Reads the answer as 32 bits: a full segment has 0x10000 bytes, one more than a word can
    // express.
    std::uint32_t sizeOf(Selector sel) {
        EXPECT_EQ(t.HostQuerySegmentSize(sel, out), 0);
        return readLong(p.segments(), out);
    }

    zephos::Kernel kernel;
    zephos::Process& p = kernel.createProcess();
    zephos::Thread& t = p.mainThread();
    // Four bytes take either result the tests ask for, a selector word or a 32-bit size. It is
    // initialised last, since members are set up in declaration order and this one needs the
    // process; its segment is therefore already part of the counts the tests take.
    FarPtr out = p.newSegment(4);
};

TEST_F(SegmentServicesTest, AHugeBlockIsARunOfSelectorsFreedWholeByItsFirst) {
    const std::size_t before = p.segments().segmentsInUse();
    Selector first = allocHuge(3, 100);
    ASSERT_NE(first, 0);
    const std::uint32_t sizes[] = {0x10000, 0x10000, 0x10000, 100};
    for (int k = 0; k < 4; ++k) {
        const auto sel = static_cast<Selector>(first + k * HostHugeIncrement);
        EXPECT_EQ(sizeOf(sel), sizes[k]) << k;
        // Writing the last byte, offset 0xFFFF in a full segment and 99 in the last one, shows
        // that the storage reaches as far as the reported size.
        writeByte(p.segments(), FarPtr::make(sel, static_cast<std::uint16_t>(sizes[k] - 1)), 1);
    }
    EXPECT_FALSE(p.segments().segment(static_cast<Selector>(first + 4 * HostHugeIncrement)).present);
    // A segment inside the run cannot be freed or resized on its own.
    const auto second = static_cast<Selector>(first + HostHugeIncrement);
    EXPECT_EQ(t.HostFreeSegment(second), code::kAccessDenied);
    EXPECT_EQ(t.HostResizeSegment(16, second), code::kAccessDenied);
    EXPECT_EQ(t.HostResizeSegment(16, first), code::kAccessDenied);
    EXPECT_EQ(p.segments().segmentsInUse(), before + 4);
    EXPECT_EQ(t.HostFreeSegment(first), 0);
    EXPECT_EQ(p.segments().segmentsInUse(), before);
    // Full segments only, and a last segment only.
    EXPECT_EQ(sizeOf(allocHuge(2, 0)), 0x10000u);
    EXPECT_EQ(sizeOf(allocHuge(0, 7)), 7u);
}

TEST_F(SegmentServicesTest, SegmentsMadeFromFreedStorageAreZeroFilled) {
    // Full segments freed are kept and handed out again: never with the old bytes.
    for (int round = 0; round < 3; ++round) {
        Selector first = allocHuge(2, 10);
        ASSERT_NE(first, 0);
        for (int k = 0; k < 3; ++k) {
            const auto sel = static_cast<Selector>(first + k * HostHugeIncrement);
            auto bytes = writeSpan(p.segments(), FarPtr::make(sel, 0), p.segments().segment(sel).size);
            ASSERT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
                << "round " << round << " segment " << k;
            // Marks the storage before it is freed: bytes reused without clearing would show up as
            // 0x5A in the next round or in the single segment below.
            std::fill(bytes.begin(), bytes.end(), 0x5A);
        }
        ASSERT_EQ(t.HostFreeSegment(first), 0);
        FarPtr single = p.newSegment(0x10000);
        EXPECT_EQ(readByte(p.segments(), single + 0xFFFF), 0) << round;
        ASSERT_EQ(t.HostFreeSegment(single.selector()), 0);
    }
}

TEST_F(SegmentServicesTest, AHugeBlockIsRefusedCleanlyWhenNoRunIsFree) {
    // Fill the table, then free every other segment: many free slots, no
    // two of them together.
    std::vector<Selector> singles;
    // One-byte segments use up slots at little cost in memory; a selector of 0 ends the loop once
    // no more can be made.
    for (Selector s; (s = p.segments().allocate(1)) != 0;) singles.push_back(s);
    ASSERT_GT(singles.size(), 8000u);
    EXPECT_EQ(p.segments().map(std::shared_ptr<std::uint8_t[]>(new std::uint8_t[16]()), 16,
                               zephos::SegmentKind::ReadOnlyData),
              0);
    for (std::size_t i = 0; i < singles.size(); i += 2) ASSERT_TRUE(p.segments().free(singles[i]));
    const std::size_t inUse = p.segments().segmentsInUse();
    // Both requests come to two segments, one full and one of a byte or two full ones, and so need
    // two neighbouring slots.
    EXPECT_EQ(allocHuge(1, 1, code::kNotEnoughMemory), 0);
    EXPECT_EQ(allocHuge(2, 0, code::kNotEnoughMemory), 0);
    EXPECT_EQ(p.segments().segmentsInUse(), inUse);
    EXPECT_NE(allocHuge(1, 0), 0);  // one segment still fits
    EXPECT_EQ(p.segments().segmentsInUse(), inUse + 1);
}

TEST_F(SegmentServicesTest, ImpossibleHugeRequestsAreRefusedBeforeAnyAllocation) {
    const std::size_t inUse = p.segments().segmentsInUse();
    // No full segment and no last one leaves nothing to allocate, which is a bad parameter and not
    // a lack of memory.
    EXPECT_EQ(allocHuge(0, 0, code::kInvalidParameter), 0);
    EXPECT_EQ(allocHuge(0xFFFF, 0xFFFF, code::kNotEnoughMemory), 0);
    EXPECT_EQ(allocHuge(8191, 0, code::kNotEnoughMemory), 0);
    EXPECT_EQ(p.segments().segmentsInUse(), inUse);
    // The result pointer leads into the global info segment, where the caller cannot write. The
    // fault must not leave behind a segment whose selector nobody received, hence the count after
    // it.
    EXPECT_THROW(t.HostAllocHuge(1, 0, FarPtr::make(p.globalInfoSegment(), 0), 0, 0), ProtectionFault);
    EXPECT_EQ(p.segments().segmentsInUse(), inUse);
}

TEST_F(SegmentServicesTest, ASegmentShrinksAndGrowsBackInPlaceButNotPastItsStorage) {
    FarPtr block = p.newSegment(256);
    const Selector sel = block.selector();
    writeBytes(p.segments(), block, std::vector<std::uint8_t>(256, 0xAB));
    ASSERT_EQ(t.HostResizeSegment(16, sel), 0);
    EXPECT_EQ(sizeOf(sel), 16u);
    EXPECT_THROW(readByte(p.segments(), block + 16), ProtectionFault);
    EXPECT_EQ(readByte(p.segments(), block + 15), 0xAB);
    // Growing back: the bytes that return read as zero.
    ASSERT_EQ(t.HostResizeSegment(200, sel), 0);
    EXPECT_EQ(sizeOf(sel), 200u);
    EXPECT_EQ(readByte(p.segments(), block + 15), 0xAB);
    // This byte held 0xAB before the shrink. Reading 0 now shows that the cut-off contents do not
    // come back with the size.
    EXPECT_EQ(readByte(p.segments(), block + 16), 0);
    EXPECT_EQ(readByte(p.segments(), block + 199), 0);
    // Past the storage the segment was made with: refused, unchanged.
    EXPECT_EQ(t.HostResizeSegment(257, sel), code::kNotEnoughMemory);
    // Size 0 stands for 65536 bytes, far more than the 256 this segment was made with, so it fails
    // by the same rule as 257.
    EXPECT_EQ(t.HostResizeSegment(0, sel), code::kNotEnoughMemory);
    EXPECT_EQ(sizeOf(sel), 200u);
    // Size 0 is 64 KB.
    FarPtr big = p.newSegment(0x10000);
    // Shrunk to 1 first, so that the resize to 0 has to grow the segment back to 65536 bytes.
    ASSERT_EQ(t.HostResizeSegment(1, big.selector()), 0);
    ASSERT_EQ(t.HostResizeSegment(0, big.selector()), 0);
    EXPECT_EQ(sizeOf(big.selector()), 0x10000u);
}

TEST_F(SegmentServicesTest, OnlyThePlainDataSegmentsOfTheCallerAreResized) {
    const Selector refused[] = {t.stackPointer().selector(), t.dataSegment(), p.environmentSegment(),
                                p.globalInfoSegment(), 0, 0x7FFF};
    for (Selector sel : refused) {
        const SegmentView before = p.segments().segment(sel);
        EXPECT_EQ(t.HostResizeSegment(8, sel), code::kAccessDenied) << sel;
        EXPECT_EQ(p.segments().segment(sel).size, before.size) << sel;
    }
}

TEST_F(SegmentServicesTest, TheSizeQueryAnswersForEverySegmentInUse) {
    EXPECT_EQ(sizeOf(p.newSegment(1).selector()), 1u);
    EXPECT_EQ(sizeOf(p.newSegment(0x10000).selector()), 0x10000u);
    EXPECT_EQ(sizeOf(p.globalInfoSegment()), zephos::Kernel::kGlobalInfoSize);
    // A known value in the result shows that the refused queries below write nothing there.
    writeLong(p.segments(), out, 0x12345678);
    EXPECT_EQ(t.HostQuerySegmentSize(0, out), code::kAccessDenied);
    EXPECT_EQ(t.HostQuerySegmentSize(0x7FFF, out), code::kAccessDenied);
    EXPECT_EQ(readLong(p.segments(), out), 0x12345678u);
    // The environment segment can be queried; the fault comes from the result pointer, which leads
    // into a segment the caller cannot write.
    EXPECT_THROW(t.HostQuerySegmentSize(p.environmentSegment(), FarPtr::make(p.globalInfoSegment(), 0)),
                 ProtectionFault);
}

}  // namespace
}  // namespace qrx
