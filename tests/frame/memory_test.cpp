/*
 * Checks 16-bit selector:offset memory: how far pointers are packed and stored, the byte copy, and
 * the segment table that hands out selectors and answers for their limits and rights. A table is
 * itself a Memory, so the access functions take it with a far pointer, check the pointer's
 * segment, and read or write or throw a ProtectionFault. readableBytes answers the same question
 * with a count, 0 where an access would fault. The segment tests build tables of their own, so no
 * selector carries over from one test to another.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame/call_context.h"
#include "frame/far_access.h"
#include "zephos/segment_table.h"

namespace qrx {
namespace {

using zephos::SegmentKind;
using zephos::SegmentTable;

// The double word 0x1234ABCD is stored little-endian: its low word, the offset 0xABCD, lands at
// byte 0 and the selector 0x1234 at byte 2.
TEST(FarPtrTest, SelectorHighOffsetLowStoredOffsetFirst) {
    SegmentTable table;
    Selector sel = table.allocate(8);
    FarPtr p = FarPtr::make(0x1234, 0xABCD);
    EXPECT_EQ(p.raw(), 0x1234ABCDu);
    writeFar(table, FarPtr::make(sel, 0), p);
    EXPECT_EQ(readWord(table, FarPtr::make(sel, 0)), 0xABCD);
    EXPECT_EQ(readWord(table, FarPtr::make(sel, 2)), 0x1234);
    EXPECT_TRUE(FarPtr{}.isNull());
    // 0xFFFF + 2 is 0x10001; 16 bits keep the 1, and the carry is dropped instead of reaching
    // selector 7.
    EXPECT_EQ(FarPtr::make(7, 0xFFFF) + 2, FarPtr::make(7, 1));  // offsets wrap in their segment
}

// Every length through each of the short copy's block sizes and past them:
// the copied bytes equal the source, and no byte beside them is written.
TEST(CopyBytesTest, CopiesExactlyTheBytesAskedForAtEveryLength) {
    std::uint8_t from[100];
    // 7 is odd, so these 100 values all differ modulo 256 and a copy shifted by a byte shows. None
    // equals the fill 0xEE either: i * 7 + 1 first gives it at i = 107.
    for (int i = 0; i < 100; ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (std::size_t n = 0; n <= 80; ++n) {
        std::uint8_t to[100];
        std::memset(to, 0xEE, sizeof to);
        // Starting at 8 and at 3 sets the two sides at different distances from the start of their
        // arrays. The longest copy, 80 bytes, ends with to[87] and leaves 12 guard bytes behind
        // it; its last source byte is from[82].
        copyBytes(to + 8, from + 3, n);
        for (std::size_t i = 0; i < sizeof to; ++i) {
            const bool inside = i >= 8 && i < 8 + n;
            ASSERT_EQ(to[i], inside ? from[3 + i - 8] : 0xEE) << "length " << n << ", byte " << i;
        }
    }
}

TEST(SegmentTableTest, SelectorsAreTableSelectorsAndHugeRunsAreConsecutive) {
    SegmentTable table;
    Selector a = table.allocate(16);
    // In an x86 selector bits 0-1 are the requested privilege level and bit 2 chooses the local
    // table, so low bits of 7 mean ring 3 and the process's own table.
    EXPECT_EQ(a & 7, 7);
    const std::uint32_t sizes[] = {0x10000, 0x10000, 0x100};
    // One selector stands for the whole run of 0x20100 bytes. Segment k is reached by adding k
    // times HostHugeIncrement, which works only if the selectors are evenly spaced.
    Selector huge = table.allocateRun(sizes);
    ASSERT_NE(huge, 0);
    for (int k = 0; k < 3; ++k) {
        SegmentView seg = table.segment(static_cast<Selector>(huge + k * HostHugeIncrement));
        EXPECT_TRUE(seg.present) << k;
        EXPECT_EQ(seg.size, sizes[k]) << k;
    }
    EXPECT_EQ(HostHugeIncrement, 1 << HostHugeShift);
    // A 16-bit offset spans at most 0x10000 bytes. An empty segment and one a byte larger than
    // that are both refused with the null selector, not with an exception.
    EXPECT_EQ(table.allocate(0), 0);
    EXPECT_EQ(table.allocate(0x10001), 0);
}

// A memory that answers only through its look-up, as an emulator's does.
class DescribedOnly final : public Memory {
public:
    explicit DescribedOnly(const SegmentTable& table) : table_(table) {}

private:
    SegmentView describe(Selector selector) const noexcept override { return table_.segment(selector); }
    // Not owned: the table must outlive this object. In the test below it is declared first, so it
    // is destroyed last.
    const SegmentTable& table_;
};

struct AccessCase {
    const char* what;
    SegmentKind kind;
    std::uint32_t size;
    std::uint16_t offset;
    std::uint32_t length;
    bool write;
    // Empty when the access must succeed.
    std::optional<ProtectionFault::Kind> fault;
};

TEST(SegmentTableTest, AccessIsCheckedAgainstLimitAndRights) {
    // The rows also fix the order of the checks. A length of 0 still needs the right to read or
    // write, though it may sit exactly at the limit. Where limit and rights are both broken, the
    // limit is reported: 8 + 9 = 17 is past 16, so the read-only segment gives PastLimit. An end
    // computed in 32 bits would miss the wrapping row, since 1 + 0xFFFFFFFF comes to 0.
    const AccessCase cases[] = {
        {"read inside", SegmentKind::Data, 16, 0, 16, false, std::nullopt},
        {"last byte", SegmentKind::Data, 16, 15, 1, true, std::nullopt},
        {"one past the limit", SegmentKind::Data, 16, 15, 2, false, ProtectionFault::Kind::PastLimit},
        {"offset past the limit", SegmentKind::Data, 16, 16, 1, false, ProtectionFault::Kind::PastLimit},
        {"full 64 KB", SegmentKind::Data, 0x10000, 0, 0x10000, true, std::nullopt},
        {"write to read-only", SegmentKind::ReadOnlyData, 16, 0, 1, true, ProtectionFault::Kind::ReadOnly},
        {"read of execute-only", SegmentKind::ExecuteOnlyCode, 16, 0, 1, false, ProtectionFault::Kind::NotReadable},
        {"read of readable code", SegmentKind::ReadableCode, 16, 0, 1, false, std::nullopt},
        {"write to code", SegmentKind::ReadableCode, 16, 0, 1, true, ProtectionFault::Kind::ReadOnly},
        {"nothing, at the end", SegmentKind::Data, 16, 16, 0, false, std::nullopt},
        {"nothing, of execute-only", SegmentKind::ExecuteOnlyCode, 16, 0, 0, false, ProtectionFault::Kind::NotReadable},
        {"nothing, to read-only", SegmentKind::ReadOnlyData, 16, 0, 0, true, ProtectionFault::Kind::ReadOnly},
        {"a length that wraps 32 bits", SegmentKind::Data, 16, 1, 0xFFFFFFFF, true, ProtectionFault::Kind::PastLimit},
        {"past the limit and read-only", SegmentKind::ReadOnlyData, 16, 8, 9, true, ProtectionFault::Kind::PastLimit},
    };
    for (const auto& c : cases) {
        SegmentTable table;
        DescribedOnly described(table);
        // Making a pointer checks nothing, so an offset past the limit is fine here and the fault
        // has to come from the access.
        FarPtr at = FarPtr::make(table.allocate(c.size, c.kind), c.offset);
        // The same answers whether the descriptors are read in place or
        // through a memory's look-up.
        for (const Memory* memory : {static_cast<const Memory*>(&table), static_cast<const Memory*>(&described)}) {
            std::optional<ProtectionFault::Kind> got;
            try {
                // The returned spans are dropped: asking for one runs the check, and the test
                // touches none of the bytes.
                if (c.write) writeSpan(*memory, at, c.length);
                else readSpan(*memory, at, c.length);
            } catch (const ProtectionFault& f) {
                got = f.kind();
            }
            EXPECT_EQ(got, c.fault) << c.what << (memory == &table ? " (in place)" : " (looked up)");
        }
    }
}

TEST(SegmentTableTest, FreedAndUnknownSelectorsFaultAndNullIsNeverPresent) {
    SegmentTable table;
    Selector sel = table.allocate(4);
    ASSERT_TRUE(table.free(sel));
    EXPECT_FALSE(table.free(sel));
    // In order: the null selector, null with privilege bits set, the selector just freed, one this
    // table never handed out, and the freed selector with its table bit cleared.
    for (Selector bad : {Selector{0}, Selector{3}, sel, Selector{0xFFFF}, Selector(sel & ~4)}) {
        EXPECT_THROW(readByte(table, FarPtr::make(bad, 0)), ProtectionFault) << bad;
        // A zero-length read touches no byte, yet the segment must still be present.
        EXPECT_THROW(readSpan(table, FarPtr::make(bad, 0), 0), ProtectionFault) << bad << ", nothing read";
        EXPECT_EQ(readableBytes(table, FarPtr::make(bad, 0)), 0u) << bad;
    }
}

// The processor lets ring 3 use the RPL 0-2 forms of its selectors as the
// segment; the global-table form is never one of the process's.
TEST(SegmentTableTest, TheRplFormsOfASelectorAreItsSegment) {
    SegmentTable table;
    const Selector sel = table.allocate(0x20);
    for (Selector rpl : {Selector(sel & ~3), Selector((sel & ~3) | 1), Selector((sel & ~3) | 2)}) {
        // The low bytes of the three forms differ in their last two bits, so each pass writes a
        // new value and a leftover from the pass before cannot satisfy the read through sel.
        writeByte(table, FarPtr::make(rpl, 0x1F), static_cast<std::uint8_t>(rpl));
        EXPECT_EQ(readByte(table, FarPtr::make(sel, 0x1F)), static_cast<std::uint8_t>(rpl)) << rpl;
        EXPECT_EQ(readableBytes(table, FarPtr::make(rpl, 0)), 0x20u) << rpl;
    }
    // Both forms clear bit 2, the table bit; the first drops the privilege bits too, the second
    // keeps them.
    for (Selector global : {Selector(sel & ~7), Selector(sel & ~4)}) {
        EXPECT_EQ(readableBytes(table, FarPtr::make(global, 0)), 0u) << global;
        EXPECT_THROW(readByte(table, FarPtr::make(global, 0)), ProtectionFault) << global;
    }
    // Freeing and resizing follow the same rule as access: the global form is refused, the RPL 0
    // form acts on the segment. The successful free comes last because it ends sel in all its
    // forms.
    EXPECT_FALSE(table.free(sel & ~7));
    EXPECT_EQ(table.resize(sel & ~7, 0x10), SegmentTable::Resize::NotResizable);
    EXPECT_EQ(table.resize(sel & ~3, 0x10), SegmentTable::Resize::Done);
    EXPECT_TRUE(table.free(sel & ~3));
    EXPECT_THROW(readByte(table, FarPtr::make(sel, 0)), ProtectionFault);
}

TEST(SegmentTableTest, AResizedSegmentKeepsItsRightsAtItsNewLimit) {
    SegmentTable table;
    const Selector data = table.allocate(0x100), constant = table.allocate(0x100, SegmentKind::ReadOnlyData);
    for (Selector sel : {data, constant}) {
        // Shrinks from 0x100 to 0x10, then grows to 0x80, testing the last byte inside and the
        // first outside each time. The limit must follow both ways, not stay at the largest size
        // the segment once had.
        ASSERT_EQ(table.resize(sel, 0x10), SegmentTable::Resize::Done);
        EXPECT_EQ(readSpan(table, FarPtr::make(sel, 0), 0x10).size(), 0x10u);
        EXPECT_THROW(readSpan(table, FarPtr::make(sel, 0), 0x11), ProtectionFault);
        ASSERT_EQ(table.resize(sel, 0x80), SegmentTable::Resize::Done);
        EXPECT_EQ(readByte(table, FarPtr::make(sel, 0x7F)), 0);
        EXPECT_THROW(readByte(table, FarPtr::make(sel, 0x80)), ProtectionFault);
    }
    // The data segment accepts a write in its regrown part, so the fault on the other one comes
    // from its rights and not from the resize.
    writeByte(table, FarPtr::make(data, 0x7F), 1);
    EXPECT_THROW(writeByte(table, FarPtr::make(constant, 0), 1), ProtectionFault) << "still read-only";
}

TEST(SegmentTableTest, ReadableBytesAnswersWithoutFaulting) {
    SegmentTable table;
    Selector full = table.allocate(0x10000), small = table.allocate(10);
    Selector code = table.allocate(10, SegmentKind::ExecuteOnlyCode);
    // The count is that from the offset to the limit: 0x10000 for a full segment, which needs more
    // than 16 bits, and 10 - 9 = 1 at the last byte of the small one.
    EXPECT_EQ(readableBytes(table, FarPtr::make(full, 0)), 0x10000u);
    EXPECT_EQ(readableBytes(table, FarPtr::make(small, 9)), 1u);
    EXPECT_EQ(readableBytes(table, FarPtr::make(small, 10)), 0u);
    EXPECT_EQ(readableBytes(table, FarPtr::make(code, 0)), 0u);
    EXPECT_EQ(readableBytes(table, FarPtr{}), 0u);
}

TEST(SegmentTableTest, AStringMustEndInsideItsSegment) {
    SegmentTable table;
    Selector sel = table.allocate(4);
    // Four characters fill the segment, leaving no room for a zero byte, so the scan for the end
    // runs into the limit.
    writeText(table, FarPtr::make(sel, 0), "abcd");
    EXPECT_THROW(readString(table, FarPtr::make(sel, 0)), ProtectionFault);
    // The zero replaces the 'd', so the string from offset 1 is "bc".
    writeByte(table, FarPtr::make(sel, 3), 0);
    EXPECT_EQ(readString(table, FarPtr::make(sel, 1)), "bc");
}

// A string that cannot be read faults on its first byte, or on every byte
// to one past its segment when it has no end there.
TEST(SegmentTableTest, AStringsFaultNamesItsKindWhereAndHowManyBytes) {
    SegmentTable table;
    const Selector data = table.allocate(4), code = table.allocate(4, SegmentKind::ExecuteOnlyCode);
    const Selector gone = table.allocate(4);
    ASSERT_TRUE(table.free(gone));
    writeText(table, FarPtr::make(data, 0), "abcd");
    struct Case {
        const char* what;
        FarPtr at;
        ProtectionFault::Kind kind;
        // The bytes the fault reports. With no end inside, a string at offset 1 of a 4-byte
        // segment covers offsets 1, 2, 3 and 4, the last being the one past the limit: 4 bytes.
        std::uint32_t length;
    };
    const Case cases[] = {
        {"not present", FarPtr::make(gone, 1), ProtectionFault::Kind::NotPresent, 1},
        {"execute-only", FarPtr::make(code, 1), ProtectionFault::Kind::NotReadable, 1},
        {"offset past the limit", FarPtr::make(data, 4), ProtectionFault::Kind::PastLimit, 1},
        {"no end inside", FarPtr::make(data, 1), ProtectionFault::Kind::PastLimit, 4},
    };
    for (const Case& c : cases) {
        try {
            readString(table, c.at);
            // Reached only when nothing was thrown. ADD_FAILURE records the miss and lets the
            // remaining cases run.
            ADD_FAILURE() << c.what << ": no fault";
        } catch (const ProtectionFault& f) {
            EXPECT_EQ(f.kind(), c.kind) << c.what;
            // The address is where the string starts, not where the scan ran out.
            EXPECT_EQ(f.address(), c.at) << c.what;
            EXPECT_EQ(f.length(), c.length) << c.what;
        }
    }
}

}  // namespace
}  // namespace qrx
