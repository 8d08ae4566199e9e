// The huge-aware block routines over a huge block, compared with the same
// operation on a flat copy of it; and blocks that run past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/runtime/string_fixture.h"

namespace qrx {
namespace {

constexpr std::uint32_t kFull = 0x10000;

int sign(int v) { return (v > 0) - (v < 0); }

class HugeBlocks : public test::StringRoutineTest {
protected:
    void SetUp() override {
        StringRoutineTest::SetUp();
        first_ = hugeBlock({kFull, kFull, 4096});
        flat_.resize(2 * kFull + 4096);
        for (auto& b : flat_) b = static_cast<std::uint8_t>(rng_() % 7 == 0 ? 'x' : rng_());
        for (std::uint32_t k = 0; k < 3; ++k)
            writeBytes(memory(), FarPtr::make(static_cast<Selector>(first_ + 8 * k), 0),
                       std::span(flat_).subspan(k * kFull, k < 2 ? kFull : 4096));
    }

    // The far address of a position in the huge block.
    FarPtr at(std::uint32_t position) const {
        return FarPtr::make(static_cast<Selector>(first_ + (position >> 16) * HostHugeIncrement),
                            static_cast<std::uint16_t>(position));
    }
    std::vector<std::uint8_t> image() const {
        std::vector<std::uint8_t> all;
        for (std::uint32_t k = 0; k < 3; ++k) {
            auto part = readSpan(memory(), FarPtr::make(static_cast<Selector>(first_ + 8 * k), 0), k < 2 ? kFull : 4096);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    // A position near one of the boundaries, or anywhere, with room for n.
    std::uint32_t position(std::uint32_t n) {
        const std::uint32_t room = static_cast<std::uint32_t>(flat_.size()) - n;
        std::uint32_t p = rng_() % 2 ? kFull * (1 + rng_() % 2) - rng_() % 600 + 300 : rng_() % (room + 1);
        return std::min(p, room);
    }
    std::uint16_t count() { return static_cast<std::uint16_t>(rng_() % 4 == 0 ? rng_() % 65536 : rng_() % 1200); }

    Selector first_ = 0;
    std::vector<std::uint8_t> flat_;
    std::mt19937 rng_{4207};
};

TEST_F(HugeBlocks, EachRoutineMatchesTheFlatCopyAcrossSegmentBoundaries) {
    for (int i = 0; i < 400; ++i) {
        const std::uint16_t n = count();
        const std::uint32_t d = position(n), s = position(n);
        const std::uint8_t c = rng_() % 2 ? 'x' : static_cast<std::uint8_t>(rng_());
        SCOPED_TRACE("op " + std::to_string(i % 6) + " dest " + std::to_string(d) + " src " + std::to_string(s) +
                     " n " + std::to_string(n));
        switch (i % 6) {
        case 0:
            EXPECT_EQ(callPointer(49, {at(d), c, n}), at(d));
            std::memset(&flat_[d], c, n);
            break;
        case 1:
            EXPECT_EQ(callPointer(48, {at(d), at(s), n}), at(d));
            std::memmove(&flat_[d], &flat_[s], n);
            break;
        case 2:  // a forward byte copy, overlapping or not
            EXPECT_EQ(callPointer(47, {at(d), at(s), n}), at(d));
            for (std::uint32_t k = 0; k < n; ++k) flat_[d + k] = flat_[s + k];
            break;
        case 3: {
            const void* hit = std::memchr(&flat_[s], c, n);
            EXPECT_EQ(callPointer(45, {at(s), c, n}),
                      hit ? at(static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - flat_.data())) : FarPtr{});
            break;
        }
        case 4: {
            // Make the blocks equal for a long stretch first.
            const std::uint16_t same = static_cast<std::uint16_t>(rng_() % (n + 1));
            ASSERT_TRUE(call(48, {at(d), at(s), same}).returned());
            std::memmove(&flat_[d], &flat_[s], same);
            EXPECT_EQ(callWord(46, {at(d), at(s), n}), sign(std::memcmp(&flat_[d], &flat_[s], n)));
            break;
        }
        case 5: {
            // Overlaps are left to NlCopyBlock's case; memccpy's are undefined.
            if (d < s + n && s < d + n) break;
            std::uint32_t k = 0;
            bool met = false;
            while (k < n && !met) {
                met = flat_[s + k] == c;
                flat_[d + k] = flat_[s + k];
                ++k;
            }
            EXPECT_EQ(callPointer(44, {at(d), at(s), c, n}), met ? at(d + k) : FarPtr{});
            break;
        }
        }
        ASSERT_TRUE(image() == flat_) << "huge block differs from the flat copy";
    }
}

TEST_F(HugeBlocks, AFillAcrossTheBoundaryCoversBothSegments) {
    ASSERT_EQ(callPointer(49, {at(0xFFF0), 0x20, 0x20}), at(0xFFF0));
    EXPECT_EQ(bytesAt(at(0xFFF0), 16), std::string(16, ' '));
    EXPECT_EQ(bytesAt(at(kFull), 16), std::string(16, ' '));
    EXPECT_EQ(readByte(memory(), at(0xFFEF)), flat_[0xFFEF]);
    EXPECT_EQ(readByte(memory(), at(kFull + 16)), flat_[kFull + 16]);
}

TEST_F(HugeBlocks, AnOverlappingMoveUpStepsBackIntoThePreviousSegment) {
    // dest = src + 21 in the huge block, src in the first segment, dest in
    // the second: the copy runs from the last byte down.
    ASSERT_EQ(callPointer(48, {at(kFull + 5), at(kFull - 16), 64}), at(kFull + 5));
    std::memmove(&flat_[kFull + 5], &flat_[kFull - 16], 64);
    EXPECT_TRUE(image() == flat_);
    EXPECT_EQ(bytesAt(at(kFull + 5), 4), std::string(reinterpret_cast<const char*>(&flat_[kFull + 5]), 4));
}

TEST_F(HugeBlocks, CopyUntilByteReturnsTheAddressAfterCInTheNextSegment) {
    writeByte(memory(), at(kFull + 2), '!');
    // c lands on the last byte of the first segment of dest.
    EXPECT_EQ(callPointer(44, {at(kFull - 3), at(kFull), '!', 100}), at(kFull));
    EXPECT_EQ(bytesAt(at(kFull - 1), 1), "!");
}

TEST_F(HugeBlocks, ABlockPastTheHugeBlocksEndFaultsAndChangesNothing) {
    const std::uint32_t end = static_cast<std::uint32_t>(flat_.size());
    struct Case {
        std::uint16_t ordinal;
        std::initializer_list<Arg> args;
    } cases[] = {
        {49, {at(end - 10), 'z', 20}},
        {47, {at(end - 10), at(0), 20}},
        {47, {at(0), at(end - 10), 20}},
        {48, {at(end - 10), at(end - 30), 20}},
        {48, {at(end - 30), at(end - 10), 20}},
        {45, {at(end - 10), 0x1FF, 20}},
        {46, {at(end - 10), at(end - 10), 20}},
        {44, {at(0), at(end - 10), 0x1FF, 20}},
        {44, {at(end - 10), at(0), 0x1FF, 20}},
    };
    for (const Case& c : cases) {
        CallOutcome r = main.thread->call(main.library, c.ordinal, c.args);
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted) << "ordinal " << c.ordinal;
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
        EXPECT_TRUE(image() == flat_) << "ordinal " << c.ordinal << " changed the block";
    }
}

TEST_F(HugeBlocks, ABlockIntoAMissingNextSegmentFaultsAndChangesNothing) {
    // Two full segments and nothing after them.
    // A run is freed whole, so make room for three and take back two.
    const Selector room = hugeBlock({kFull, kFull, 16});
    ASSERT_TRUE(main.process->segments().free(room));
    const Selector sel = hugeBlock({kFull, kFull});
    ASSERT_EQ(sel, room);
    ASSERT_FALSE(memory().segment(static_cast<Selector>(sel + 16)).present);
    const FarPtr last = FarPtr::make(static_cast<Selector>(sel + 8), 0xFFF0);
    writeText(memory(), last, "0123456789abcdef");
    CallOutcome r = call(49, {last, 'z', 32});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::NotPresent);
    EXPECT_EQ(bytesAt(last, 16), "0123456789abcdef");
    // A search that finds its byte before the end needs nothing after it.
    EXPECT_EQ(callPointer(45, {last, 'f', 32}), last + 15);
    EXPECT_EQ(call(45, {last, 'z', 32}).status, CallOutcome::Status::Faulted);
}

}  // namespace
}  // namespace qrx
