// The memory services against the stand-in kernel: through their ordinals,
// and through a decorated kernel for refusals and for memory handed out
// dirty, which the library must zero itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/far_access.h"
#include "frame/frame.h"
#include "frame/host_codes.h"
#include "runtime/memory_services.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

// Drives the library's segment and huge-block allocation, freeing, resizing, string duplication
// and near-block size by two routes. Calls by ordinal go through the thread to its own kernel and
// give results as registers. Direct calls take a CallContext built over TestHost, which can
// refuse, count or dirty the kernel calls beneath them. Both routes use the same library instance,
// so the last recorded host error is shared between them within a test. Results are then checked
// from outside the library, through segment sizes, presence, contents and the number of segments
// in use.
constexpr std::uint16_t kAllocZeroed = 9, kFreeSegment = 18, kAllocHuge = 21, kFreeHuge = 22,
                        kAllocSegment = 43, kResizeSegment = 55, kDuplicateString = 68, kNearBlockSize = 164;

// A kernel whose refusals are chosen by the test, which counts the calls
// and can hand out segments full of 0xAA instead of zeros.
class TestHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    // Zero forwards the call to the wrapped kernel. Any other value is returned as the kernel's
    // code without forwarding, so a refused allocation creates no segment and leaves the out
    // pointer unwritten.
    std::uint16_t allocRefusal = 0, hugeRefusal = 0, queryRefusal = 0, resizeRefusal = 0;
    bool dirty = false;
    // Calls are counted on entry, before a refusal is decided, so these include calls that fail. A
    // count of 0 therefore proves that the library did not ask at all.
    int frees = 0, resizes = 0, hugeAllocations = 0;

    std::uint16_t HostAllocSegment(std::uint16_t size, FarPtr out, std::uint16_t flags) override {
        EXPECT_EQ(flags, 0);
        if (allocRefusal) return allocRefusal;
        std::uint16_t rc = HostDecorator::HostAllocSegment(size, out, flags);
        // The selector is read back from where the kernel stored it, so this may run only after
        // success.
        if (rc == 0 && dirty) soil(readWord(memory(), out), 1);
        return rc;
    }
    std::uint16_t HostAllocHuge(std::uint16_t full, std::uint16_t last, FarPtr out, std::uint16_t r1,
                                std::uint16_t r2) override {
        ++hugeAllocations;
        EXPECT_EQ(r1, 0);
        EXPECT_EQ(r2, 0);
        if (hugeRefusal) return hugeRefusal;
        std::uint16_t rc = HostDecorator::HostAllocHuge(full, last, out, r1, r2);
        // A non-zero last adds one partial segment to the full ones: 30000 elements of 3 bytes ask
        // for full 1 and last 24465, so two segments are soiled. With last 0 there is no further
        // segment to touch.
        if (rc == 0 && dirty) soil(readWord(memory(), out), full + (last != 0 ? 1 : 0));
        return rc;
    }
    std::uint16_t HostQuerySegmentSize(Selector s, FarPtr out) override {
        return queryRefusal ? queryRefusal : HostDecorator::HostQuerySegmentSize(s, out);
    }
    std::uint16_t HostResizeSegment(std::uint16_t size, Selector s) override {
        ++resizes;
        return resizeRefusal ? resizeRefusal : HostDecorator::HostResizeSegment(size, s);
    }
    std::uint16_t HostFreeSegment(Selector s) override {
        ++frees;
        return HostDecorator::HostFreeSegment(s);
    }

private:
    // Overwrites count consecutive segments with 0xAA, each over its own size, stepping the
    // selector by HostHugeIncrement. The partial last segment of a huge block is thus filled just
    // to its end.
    void soil(Selector first, int count) {
        for (int k = 0; k < count; ++k) {
            const auto sel = static_cast<Selector>(first + k * HostHugeIncrement);
            auto bytes = writeSpan(memory(), FarPtr::make(sel, 0), memory().segment(sel).size);
            std::fill(bytes.begin(), bytes.end(), 0xAA);
        }
    }
};

class MemoryServicesTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }

    // Calls by ordinal and expects a normal return. The check is an EXPECT because a gtest ASSERT
    // cannot be used in a function that returns a value, so a faulted outcome still reaches the
    // caller. Tests that want a fault use main.thread->call directly.
    CallOutcome call(std::uint16_t ordinal, std::initializer_list<zephos::Thread::Arg> args) {
        CallOutcome r = main.thread->call(main.library, ordinal, args);
        EXPECT_TRUE(r.returned()) << ordinal << ": " << r.faultText();
        return r;
    }
    // Far pointers come back with the selector in DX and the offset in AX.
    FarPtr pointer(std::uint16_t ordinal, std::initializer_list<zephos::Thread::Arg> args) {
        CallOutcome r = call(ordinal, args);
        return FarPtr::make(r.regs.dx, r.regs.ax);
    }
    // Puts a chosen host under the library while keeping main's instance, which is why lastError()
    // sees what calls made through this context record.
    CallContext context(Host& host) { return CallContext(host, *main.instance, main.thread->stackPointer()); }

    const zephos::SegmentSpace& segments() const { return main.process->segments(); }
    // Needs 32 bits: a full segment is 0x10000 bytes, one more than a 16-bit word can hold.
    std::uint32_t sizeOf(Selector sel) const { return segments().segment(sel).size; }
    bool present(Selector sel) const { return segments().segment(sel).present; }
    // The first byte of the segment that is not zero, or nullopt.
    std::optional<std::uint32_t> firstNonZero(Selector sel) const {
        auto bytes = readSpan(segments(), FarPtr::make(sel, 0), sizeOf(sel));
        auto it = std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
        if (it == bytes.end()) return std::nullopt;
        return static_cast<std::uint32_t>(it - bytes.begin());
    }
    // Writes first, first + 1 and so on, wrapping after 0xFF. Neighbouring bytes differ, so a copy
    // that starts at the wrong offset shows up in a comparison, which a constant fill would hide.
    void fill(FarPtr at, std::uint32_t length, std::uint8_t first) const {
        auto bytes = writeSpan(segments(), at, length);
        for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    std::uint16_t lastError() const { return NlLastHostError(*main.instance); }
};

// One array request and the layout expected for it. offset is where element 0 lies in the first
// segment, full counts the 64 KB segments, and last is the size of the partial segment after them,
// 0 if there is none. When allocated is false the other three are not looked at.
struct HugeCase {
    std::uint32_t count;
    std::uint16_t size;
    bool allocated;
    std::uint16_t offset, full;
    std::uint32_t last;
};

TEST_F(MemoryServicesTest, HugeArraysAreLaidOutByTheirSizeAndPlacedSoNoElementStraddles) {
    const HugeCase cases[] = {
        {100000, 3, false, 0, 0, 0},       // 300000 bytes, size not a power of two
        {100000, 4, true, 0, 6, 6784},     // 400000 bytes
        {30000, 3, true, 1, 1, 24465},     // 90000 bytes at 65536 mod 3: element 21845 opens segment 2
        {21846, 3, true, 1, 1, 3},         // just past 64 KB
        {43690, 3, true, 1, 1, 65535},     // the last segment exactly full
        {2, 65535, true, 1, 1, 65535},
        {3, 43690, false, 0, 0, 0},        // the placed last segment would pass 64 KB
        {32768, 2, true, 0, 1, 0},         // exactly 64 KB
        {65536, 2, true, 0, 2, 0},         // exactly 128 KB
        {65537, 2, true, 0, 2, 2},
        {131073, 1, true, 0, 2, 1},
        {1, 65535, true, 0, 0, 65535},
        {7, 1, true, 0, 0, 7},
        {0, 5, false, 0, 0, 0},
        {5, 0, false, 0, 0, 0},
        {0xFFFFFFFF, 0xFFFF, false, 0, 0, 0},  // the product passes 32 bits
        {0x80000000, 2, false, 0, 0, 0},       // exactly 2^32
        {0x7FFFFFFF, 2, false, 0, 0, 0},       // fits, but the kernel has no run that long
        {0xFFFFFFFF, 1, false, 0, 0, 0},
    };
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
        // Taken anew for each case: a refused request must leave the count unchanged, and an
        // allocated one must return to it once freed, so a leaked segment is caught in the case
        // that leaked it.
        const std::size_t before = segments().segmentsInUse();
        FarPtr p = pointer(kAllocHuge, {c.count, c.size});
        if (!c.allocated) {
            EXPECT_TRUE(p.isNull());
            EXPECT_EQ(segments().segmentsInUse(), before);
            continue;
        }
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.offset(), c.offset);
        Selector sel = p.selector();
        // The selector advances with k, so after the loop it names the segment behind the full
        // ones. For 100000 x 4 that is six steps on, where the 6784-byte remainder lies.
        for (std::uint16_t k = 0; k < c.full; ++k, sel = static_cast<Selector>(sel + HostHugeIncrement))
            EXPECT_EQ(sizeOf(sel), 0x10000u) << "segment " << k;
        if (c.last != 0) {
            EXPECT_EQ(sizeOf(sel), c.last);
        }
        EXPECT_EQ(segments().segmentsInUse(), before + c.full + (c.last != 0 ? 1 : 0));
        // p may carry a non-zero offset, as 30000 x 3 does with offset 1, and the whole run must
        // still be freed.
        EXPECT_EQ(call(kFreeHuge, {p}).regs.ax, 0);
        EXPECT_EQ(segments().segmentsInUse(), before);
    }
    EXPECT_EQ(lastError(), 0);  // refusals are never recorded
}

TEST_F(MemoryServicesTest, AnArrayWithoutALayoutNeverReachesTheKernel) {
    TestHost host(*main.thread);
    CallContext ctx = context(host);
    // These cover a zero product, an array of odd-sized elements that is too long, a placement
    // that does not fit, and products past 32 bits. 0x80000000 x 2 is exactly 2^32, which would
    // look like 0 if it were multiplied in 32 bits.
    const std::pair<std::uint32_t, std::uint16_t> impossible[] = {
        {0, 5}, {5, 0}, {100000, 3}, {3, 43690}, {0xFFFFFFFF, 0xFFFF}, {0x80000000, 2}};
    for (auto [count, size] : impossible) EXPECT_TRUE(NlAllocHuge(ctx, count, size).isNull()) << count << " x " << size;
    EXPECT_EQ(host.hugeAllocations, 0);
    // A request that can be laid out must raise the counter, which shows that the 0 above was not
    // due to a counter that does not work.
    EXPECT_FALSE(NlAllocHuge(ctx, 10, 3).isNull());
    EXPECT_EQ(host.hugeAllocations, 1);
}

TEST_F(MemoryServicesTest, ThePlacementCoversTheArrayExactlyForEveryElementSize) {
    // For every element size, counts around 64 KB, 128 KB and 2^32 bytes,
    // against 64-bit arithmetic: the layout exists exactly when the rules
    // allow it, holds offset + total bytes, and no element crosses 64 KB.
    for (std::uint32_t size = 1; size <= 0xFFFF; ++size) {
        // A power of two shares no bits with its predecessor: 8 & 7 is 0, while 6 & 5 is 4. The
        // loop starts at 1, so zero is not tested here.
        const bool powerOfTwo = (size & (size - 1)) == 0;
        const std::uint64_t bounds[] = {0x10000, 0x20000, 0x100000000};
        std::vector<std::uint64_t> counts = {0, 1, 0xFFFFFFFF};
        // For size 3 and the 64 KB bound this gives counts 21844, 21845 and 21846, or 65532, 65535
        // and 65538 bytes. The subtraction cannot wrap, since the smallest bound exceeds the
        // largest size and the quotient is at least 1.
        for (std::uint64_t bound : bounds)
            for (std::uint64_t n : {bound / size - 1, bound / size, bound / size + 1})
                if (n <= 0xFFFFFFFF) counts.push_back(n);
        for (std::uint64_t count : counts) {
            // Cannot overflow: a 32-bit count times a size below 65536 stays under 2^48.
            const std::uint64_t total = count * size;
            const auto layout = planHugeBlock(static_cast<std::uint32_t>(count), static_cast<std::uint16_t>(size));
            // The offset is what remains of 64 KB after whole elements, so the first segment ends
            // with a complete one. Size 3 leaves 65536 % 3 = 1. Arrays below 64 KB fit in one
            // segment and start at 0.
            const std::uint64_t offset = (!powerOfTwo && total >= 0x10000) ? 0x10000 % size : 0;
            // Sizes that are not a power of two get two segments at most, and the second must stay
            // under 64 KB, hence the limit 0x1FFFF. 43690 x 3 is 131070 bytes plus offset 1, just
            // allowed. 3 x 43690 has the same total but offset 21846, and is refused.
            const bool possible = total != 0 && total <= 0xFFFFFFFF && (powerOfTwo || total <= 0x20000) &&
                                  (powerOfTwo || total < 0x10000 || total + offset <= 0x1FFFF);
            ASSERT_EQ(layout.has_value(), possible) << count << " x " << size;
            if (!layout) continue;
            ASSERT_EQ(layout->offset, offset) << count << " x " << size;
            ASSERT_EQ(std::uint64_t{layout->fullSegments} * 0x10000 + layout->lastSize, offset + total)
                << count << " x " << size;
            // Over several segments, the first one ends on an element boundary
            // (a power-of-two size divides 64 KB, so every later one does too).
            if (offset + total > 0x10000) {
                // With 30000 x 3 the first segment has 65536 - 1 = 65535 bytes for elements, which
                // is exactly 21845 of them.
                ASSERT_EQ((0x10000 - offset) % size, 0u) << count << " x " << size;
            }
        }
    }
}

TEST_F(MemoryServicesTest, TheLibraryZeroesEveryByteOfWhatTheKernelHandsOut) {
    TestHost host(*main.thread);
    // Without this a kernel that hands out zeroed segments could hide a missing fill in the
    // library.
    host.dirty = true;
    CallContext ctx = context(host);
    FarPtr huge = NlAllocHuge(ctx, 100000, 4);
    ASSERT_FALSE(huge.isNull());
    // 400000 bytes take six full segments and a partial one. Checking all seven shows that the
    // zeroing follows the selector from segment to segment and covers the shorter last one.
    for (int k = 0; k < 7; ++k) {
        const auto sel = static_cast<Selector>(huge.selector() + k * HostHugeIncrement);
        EXPECT_EQ(firstNonZero(sel), std::nullopt) << "segment " << k;
    }
    // Placed arrays: the bytes before the offset are zeroed too.
    FarPtr placed = NlAllocHuge(ctx, 30000, 3);
    ASSERT_EQ(placed.offset(), 1);
    EXPECT_EQ(firstNonZero(placed.selector()), std::nullopt);
    EXPECT_EQ(firstNonZero(static_cast<Selector>(placed.selector() + HostHugeIncrement)), std::nullopt);
    // 255 x 257 is 65535 bytes, the largest non-zero product that is still allocated here, so an
    // off-by-one in the fill length would leave 0xAA at the end.
    FarPtr zeroed = NlAllocZeroed(ctx, 255, 257);
    ASSERT_FALSE(zeroed.isNull());
    EXPECT_EQ(sizeOf(zeroed.selector()), 65535u);
    EXPECT_EQ(firstNonZero(zeroed.selector()), std::nullopt);
}

TEST_F(MemoryServicesTest, ZeroedArraysStayBelowSixtyFourKilobytes) {
    struct Case { std::uint16_t count, size; std::uint32_t bytes; };  // 0: null
    // 256 x 256 and 0x8000 x 2 are both exactly 65536, which a 16-bit product would turn into 0.
    // They must be refused and not mistaken for the real zero product of 0 x 5, which does get a
    // segment.
    const Case cases[] = {
        {256, 256, 0}, {255, 257, 65535}, {1, 1, 1}, {0xFFFF, 0xFFFF, 0}, {0x8000, 2, 0},
        {0, 5, 0x10000},  // a product of 0 asks the kernel for size 0, which is 64 KB
    };
    for (const Case& c : cases) {
        FarPtr p = pointer(kAllocZeroed, {c.count, c.size});
        EXPECT_EQ(p.isNull(), c.bytes == 0) << c.count << " x " << c.size;
        if (c.bytes == 0) continue;
        EXPECT_EQ(p.offset(), 0);
        EXPECT_EQ(sizeOf(p.selector()), c.bytes) << c.count << " x " << c.size;
    }
    // The null results above come from the size limit, not from a kernel refusal, so no error may
    // be recorded.
    EXPECT_EQ(lastError(), 0);
}

TEST_F(MemoryServicesTest, RefusedAllocationsReturnNullAndRecordOnlyWhereTheyShould) {
    TestHost host(*main.thread);
    host.allocRefusal = code::kNotEnoughMemory;
    // Differs from the code set for plain segments, so a recorded error would show which of the
    // two refusals it came from.
    host.hugeRefusal = code::kInvalidParameter;
    CallContext ctx = context(host);
    const std::size_t before = segments().segmentsInUse();
    EXPECT_TRUE(NlAllocHuge(ctx, 10, 10).isNull());
    EXPECT_EQ(lastError(), 0);
    EXPECT_TRUE(NlAllocSegment(ctx, 16).isNull());
    EXPECT_EQ(lastError(), code::kNotEnoughMemory);
    // The code changes before each remaining call because a recorded error stays until it is
    // replaced. With one code throughout, a call that recorded nothing would still pass on the
    // value left by the one before.
    host.allocRefusal = code::kAccessDenied;
    EXPECT_TRUE(NlAllocZeroed(ctx, 4, 4).isNull());
    EXPECT_EQ(lastError(), code::kAccessDenied);
    host.allocRefusal = code::kInvalidHandle;
    EXPECT_TRUE(NlDuplicateString(ctx, main.text("copy me")).isNull());
    EXPECT_EQ(lastError(), code::kInvalidHandle);
    EXPECT_EQ(segments().segmentsInUse(), before + 1);  // the text made here
}

TEST_F(MemoryServicesTest, SegmentBlocksAreWholeSegmentsFreedByAnyPointerIntoThem) {
    FarPtr p = pointer(kAllocSegment, {std::uint16_t{100}});
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.offset(), 0);
    EXPECT_EQ(sizeOf(p.selector()), 100u);
    EXPECT_EQ(sizeOf(pointer(kAllocSegment, {std::uint16_t{0}}).selector()), 0x10000u);
    // The block starts at offset 0, so this pointer lies inside it; freeing goes by the selector
    // alone.
    EXPECT_EQ(call(kFreeSegment, {p + 60}).regs.ax, 0);
    EXPECT_FALSE(present(p.selector()));
    // The kernel's refusals come back unrecorded.
    EXPECT_EQ(call(kFreeSegment, {p}).regs.ax, code::kAccessDenied);
    // The stack segment was not handed out by the allocator under test, and the kernel refuses it
    // with the same code as a segment already freed.
    EXPECT_EQ(call(kFreeSegment, {main.thread->stackPointer()}).regs.ax, code::kAccessDenied);
    EXPECT_EQ(lastError(), 0);
}

TEST_F(MemoryServicesTest, FreeingNullAsksNothingButFreeingANullHugeBlockAsksTheKernel) {
    TestHost host(*main.thread);
    CallContext ctx = context(host);
    EXPECT_EQ(NlFreeSegment(ctx, FarPtr{}), 0);
    EXPECT_EQ(host.frees, 0);
    // Unlike the plain free, the null selector is passed on, and the kernel's refusal is the
    // return value. The counter includes that refused call.
    EXPECT_EQ(NlFreeHuge(ctx, FarPtr{}), code::kAccessDenied);
    EXPECT_EQ(host.frees, 1);
    // A huge block goes whole, by the selector of any pointer into its first segment.
    FarPtr huge = NlAllocHuge(ctx, 40000, 3);
    ASSERT_FALSE(huge.isNull());
    // 40000 x 3 is 120000 bytes placed at offset 1, so the block has two segments. Adding 100
    // stays in the first one, whose selector releases both.
    EXPECT_EQ(NlFreeHuge(ctx, huge + 100), 0);
    EXPECT_FALSE(present(huge.selector()));
    EXPECT_FALSE(present(static_cast<Selector>(huge.selector() + HostHugeIncrement)));
    EXPECT_EQ(lastError(), 0);
}

TEST_F(MemoryServicesTest, ResizingInPlaceReturnsTheCallersOwnPointer) {
    FarPtr block = main.bytes(200);
    fill(block, 200, 1);
    FarPtr inside = block + 10;
    // The result keeps offset 10, whereas a resize that has to move the block returns offset 0 of
    // a new segment. A caller can compare the two pointers to learn whether its block moved.
    EXPECT_EQ(pointer(kResizeSegment, {inside, std::uint16_t{50}}), inside);
    EXPECT_EQ(sizeOf(block.selector()), 50u);
    EXPECT_EQ(main.read(block, 50), [] { std::string s; for (int i = 0; i < 50; ++i) s += char(1 + i); return s; }());
    EXPECT_EQ(pointer(kResizeSegment, {inside, std::uint16_t{150}}), inside);  // back within its storage
    EXPECT_EQ(sizeOf(block.selector()), 150u);
}

TEST_F(MemoryServicesTest, ResizingByMovingKeepsTheBytesBothBlocksHoldAndFreesTheOld) {
    // kept is the smaller of the old and new sizes in bytes. newBytes is separate from size
    // because a 16-bit size of 0 stands for 0x10000 bytes. hostMoves makes the kernel refuse to
    // resize in place even where it could.
    struct Case { std::uint32_t old; std::uint16_t size; std::uint32_t newBytes, kept; bool hostMoves; };
    const Case cases[] = {
        {100, 300, 300, 100, false},        // grows past its storage: the kernel refuses in place
        {100, 0, 0x10000, 100, false},      // 0 is 64 KB, and the whole block is kept
        {300, 100, 100, 100, true},         // a kernel that never resizes: shrinking moves too
        {0x10000, 0x8000, 0x8000, 0x8000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.old << " to " << c.size);
        TestHost host(*main.thread);
        if (c.hostMoves) host.resizeRefusal = code::kNotEnoughMemory;
        CallContext ctx = context(host);
        FarPtr block = main.bytes(c.old);
        fill(block, c.old, 7);
        // The pointer is 4 bytes into the block, yet the checks below expect the old byte 0 at new
        // offset 0: the copy has to start at the beginning of the segment, not at the pointer
        // passed in.
        FarPtr moved = NlResizeSegment(ctx, block + 4, c.size);
        ASSERT_FALSE(moved.isNull());
        EXPECT_NE(moved.selector(), block.selector());
        EXPECT_EQ(moved.offset(), 0);
        EXPECT_FALSE(present(block.selector()));
        ASSERT_EQ(sizeOf(moved.selector()), c.newBytes);
        auto bytes = readSpan(segments(), moved, c.newBytes);
        for (std::uint32_t i = 0; i < c.kept; ++i) ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(7 + i)) << i;
        for (std::uint32_t i = c.kept; i < c.newBytes; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }
    // In each case the kernel first refused to resize in place. That refusal is just the cue to
    // move, so a resize that succeeds in the end leaves no error behind.
    EXPECT_EQ(lastError(), 0);
}

TEST_F(MemoryServicesTest, AFailedResizeLeavesTheBlockAsItWas) {
    TestHost host(*main.thread);
    CallContext ctx = context(host);
    FarPtr block = main.bytes(100);
    fill(block, 100, 3);
    const std::string before = main.read(block, 100);
    // The size query refused: recorded, nothing else asked.
    host.queryRefusal = code::kInvalidHandle;
    EXPECT_TRUE(NlResizeSegment(ctx, block, 50).isNull());
    EXPECT_EQ(lastError(), code::kInvalidHandle);
    EXPECT_EQ(host.resizes, 0);
    // The move's allocation refused: recorded by the allocation.
    host.queryRefusal = 0;
    host.allocRefusal = code::kNotEnoughMemory;
    // 1000 bytes do not fit in the storage of a 100-byte block, so the resize in place fails and
    // the library goes on to allocate, which is refused here.
    EXPECT_TRUE(NlResizeSegment(ctx, block, 1000).isNull());
    EXPECT_EQ(lastError(), code::kNotEnoughMemory);
    // The old block may be freed only after its replacement exists and holds the bytes. Freeing it
    // earlier would lose the caller's data on this path.
    EXPECT_EQ(host.frees, 0);
    ASSERT_TRUE(present(block.selector()));
    EXPECT_EQ(sizeOf(block.selector()), 100u);
    EXPECT_EQ(main.read(block, 100), before);
}

TEST_F(MemoryServicesTest, DuplicatesAreExactCopiesEachInASegmentOfItsOwn) {
    // The lengths include both extremes: an empty string still needs one byte for its terminator,
    // and 65535 characters plus the terminator fill a segment of exactly 65536 bytes.
    for (std::string text : {std::string("Quorix"), std::string(), std::string(65535, 'x')}) {
        FarPtr original = main.text(text);
        FarPtr a = pointer(kDuplicateString, {original});
        FarPtr b = pointer(kDuplicateString, {original});
        ASSERT_FALSE(a.isNull());
        ASSERT_FALSE(b.isNull());
        EXPECT_NE(a.selector(), b.selector());
        EXPECT_EQ(a.offset(), 0);
        EXPECT_EQ(sizeOf(a.selector()), text.size() + 1);
        EXPECT_EQ(main.read(a, static_cast<std::uint32_t>(text.size() + 1)), text + '\0');
    }
    // A string without its terminator inside its segment faults before any allocation.
    FarPtr unterminated = main.bytes(8);
    // Writes 'a' to 'h' over all 8 bytes, so the search for a terminator runs into the segment's
    // limit.
    fill(unterminated, 8, 'a');
    // Counted after the source block is made, so any increase could only come from the call
    // itself.
    const std::size_t before = segments().segmentsInUse();
    CallOutcome r = main.thread->call(main.library, kDuplicateString, {unterminated});
    EXPECT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(segments().segmentsInUse(), before);
}

TEST_F(MemoryServicesTest, TheNearBlockSizeIsTheWordBeforeTheOffsetInTheCallersDataSegment) {
    const FarPtr ds = FarPtr::make(main.thread->dataSegment(), 0);
    struct Case { std::uint16_t offset, word, result; };
    // The low bit of the stored word is not part of the size and is cleared: 0x0031 gives 0x0030,
    // while the even 0x0040 comes back as it is.
    const Case cases[] = {{0x1000, 0x0031, 0x0030}, {0x0002, 0xFFFF, 0xFFFE}, {0x2000, 0x0040, 0x0040},
                          {0x0000, 0x1235, 0x1234} /* the word at 0xFFFE: offsets wrap */};
    for (const Case& c : cases) {
        // The cast wraps the subtraction to 16 bits, so offset 0 reaches the word at 0xFFFE, whose
        // two bytes are the last of the 64 KB segment.
        writeWord(segments(), ds + static_cast<std::uint16_t>(c.offset - 2), c.word);
        EXPECT_EQ(call(kNearBlockSize, {c.offset}).regs.ax, c.result) << c.offset;
    }
    // The word before offset 1 would run past the segment's end.
    CallOutcome r = main.thread->call(main.library, kNearBlockSize, {std::uint16_t{1}});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
}

// Without a processor to ask, a near pointer lies in the DS the registers
// hold, whether or not they are marked partial.
TEST_F(MemoryServicesTest, ANearPointerWithoutAProcessorLiesInTheRegistersDataSegment) {
    const FarPtr stack = main.thread->stackPointer();
    for (bool partial : {false, true}) {
        SCOPED_TRACE(partial);
        const CallerRegisters registers{.ds = main.thread->dataSegment(), .ss = stack.selector(),
                                        .sp = stack.offset(), .partial = partial};
        // This local hides the fixture's call() for the rest of the loop body, so calls by ordinal
        // are not available under that name here.
        CallContext call(*main.thread, *main.instance, registers, stack);
        EXPECT_EQ(call.nearPointer(0x10).raw(), FarPtr::make(main.thread->dataSegment(), 0x10).raw());
    }
}

}  // namespace
}  // namespace qrx
