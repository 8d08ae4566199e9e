// The storage behind the stand-in kernel's segments: zero-filled at every
// size, whether it is new from the heap, mapped from the system or a spare
// taken again after a free; and every segment's storage released when the
// table ends, wherever in the table it lay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "zephos/segment_table.h"

namespace qrx {
namespace {

using zephos::SegmentKind;
using zephos::SegmentTable;

bool allZero(const SegmentView& view) {
    return std::all_of(view.base, view.base + view.size, [](std::uint8_t b) { return b == 0; });
}

// Either side of the size from which storage is mapped rather than taken
// from the heap, and the largest, whose storage is kept for reuse.
constexpr std::uint32_t kSizes[] = {1, 100, 0xEFFF, 0xF000, 0xF001, 0xFFF0, 0x10000};

TEST(SegmentStorageTest, EverySegmentStartsZeroAndSoDoesItsReuse) {
    SegmentTable table;
    for (int round = 0; round < 3; ++round) {
        std::vector<Selector> made;
        for (std::uint32_t size : kSizes) {
            const Selector sel = table.allocate(size);
            ASSERT_NE(sel, 0) << size;
            const SegmentView view = table.segment(sel);
            ASSERT_TRUE(view.present && view.writable) << size;
            ASSERT_EQ(view.size, size);
            EXPECT_TRUE(allZero(view)) << "round " << round << ", " << size << " bytes";
            // Dirtied whole, so that storage handed out again shows it.
            std::memset(view.base, 0xA5, view.size);
            made.push_back(sel);
        }
        for (Selector sel : made) ASSERT_TRUE(table.free(sel));
    }
    // A huge run after 64 KB segments were freed: spares and new storage
    // mixed, every segment of it zero.
    const std::uint32_t huge[] = {0x10000, 0x10000, 0x10000, 0x10000, 0x100};
    const Selector first = table.allocateRun(huge);
    ASSERT_NE(first, 0);
    for (std::size_t k = 0; k < std::size(huge); ++k) {
        const SegmentView view = table.segment(static_cast<Selector>(first + k * HostHugeIncrement));
        ASSERT_EQ(view.size, huge[k]);
        EXPECT_TRUE(allZero(view)) << "segment " << k << " of the run";
    }
}

TEST(SegmentStorageTest, TheTableReleasesTheStorageOfEverySlotItUsed) {
    auto low = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[16]());
    auto high = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[16]());
    auto freed = std::shared_ptr<std::uint8_t[]>(new std::uint8_t[16]());
    {
        SegmentTable table;
        ASSERT_NE(table.map(low, 16, SegmentKind::ReadOnlyData), 0);
        std::vector<Selector> between;
        for (int i = 0; i < 40; ++i) between.push_back(table.allocate(0x10000));
        const Selector gone = table.map(freed, 16, SegmentKind::Data);
        // The last slot filled is the highest, after others freed below it.
        ASSERT_NE(table.map(high, 16, SegmentKind::Data), 0);
        ASSERT_TRUE(table.free(gone));
        for (std::size_t i = 0; i < between.size(); i += 2) ASSERT_TRUE(table.free(between[i]));
        EXPECT_EQ(freed.use_count(), 1) << "a freed segment no reader sees is released at once";
        EXPECT_EQ(low.use_count(), 2);
        EXPECT_EQ(high.use_count(), 2);
    }
    EXPECT_EQ(low.use_count(), 1);
    EXPECT_EQ(high.use_count(), 1) << "the segment in the highest slot used outlived its table";
}

}  // namespace
}  // namespace qrx
