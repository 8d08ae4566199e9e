// Strings and blocks that run past the end of their segment: the routine
// faults cleanly and the caller's memory is as it was; a walk that meets
// its answer before the limit returns it; a count of 0 touches nothing.
#include <gtest/gtest.h>

#include "tests/runtime/string_fixture.h"

namespace qrx {
namespace {

using namespace std::string_literals;
using Kind = ProtectionFault::Kind;

// Runs the routines against segments that end exactly where their data ends, so one byte too many
// is a fault. SetUp builds five such segments; snapshot joins their contents so that a faulting
// call can be checked for partial writes. The first test expects a fault of a given kind and an
// equal snapshot, the second expects an answer found before the limit, and the last two cover zero
// counts and a string at the very end of a full segment.
class StringFaults : public test::StringRoutineTest {
protected:
    void SetUp() override {
        // The base SetUp must run first, since the segments are allocated in the process it
        // prepares.
        StringRoutineTest::SetUp();
        open = segmentWith("abcdefgh");   // no terminator before the limit
        open2 = segmentWith("abcdefgh");
        readOnly = readOnlyString("ABC");
        small = segmentWith("####");
        room = segmentWith("ab\0###"s);
    }
    // One byte more than the text is allocated and only the text is copied, so the terminator is
    // the byte the allocation left there. The copy goes through the segment's base because the
    // segment is already of the read-only kind.
    FarPtr readOnlyString(std::string_view s) {
        Selector sel = main.process->segments().allocate(static_cast<std::uint32_t>(s.size() + 1),
                                                         zephos::SegmentKind::ReadOnlyData);
        std::memcpy(memory().segment(sel).base, s.data(), s.size());
        return FarPtr::make(sel, 0);
    }
    // Every segment the cases may write, as it is now.
    std::string snapshot() const {
        // The lengths cover each segment whole, so a change anywhere in them shows.
        return bytesAt(open, 8) + bytesAt(open2, 8) + bytesAt(readOnly, 4) + bytesAt(small, 4) + bytesAt(room, 6);
    }

    // The sizes decide the cases: open and open2 hold 8 bytes, readOnly and small 4, and room 6,
    // of which ab and its terminator take 3.
    FarPtr open, open2, readOnly, small, room;
};

TEST_F(StringFaults, ARoutineThatNeedsAByteOutsideItsSegmentFaultsAndChangesNothing) {
    struct Case {
        const char* what;
        std::uint16_t ordinal;
        std::initializer_list<Arg> args;
        Kind kind;
    };
    const FarPtr text = main.text("abcdef");
    // A fault depends on the bytes a routine needs, not only on those it returns. Appending xyzw
    // to room needs 2 + 4 + 1 = 7 bytes of 6. The counted copy of ab with n 5 fails in small
    // because the padding counts too. Ordinal 78 has to reach the terminator to know which match
    // is last, and ordinal 82 faults on an unterminated haystack even though a is its first byte.
    const Case cases[] = {
        {"length of an unterminated string", 70, {open}, Kind::PastLimit},
        {"compare equal to the limit", 64, {open, open2}, Kind::PastLimit},
        {"compare no case equal to the limit", 65, {open, main.text("ABCDEFGHI")}, Kind::PastLimit},
        {"counted compare past the limit", 73, {open, open2, 9}, Kind::PastLimit},
        {"counted no-case compare past the limit", 75, {open2, open, 20}, Kind::PastLimit},
        {"copy of an unterminated source", 66, {room, open}, Kind::PastLimit},
        {"copy into a short destination", 66, {small, text}, Kind::PastLimit},
        {"copy into a read-only destination", 66, {readOnly, main.text("x")}, Kind::ReadOnly},
        {"append past the destination's end", 62, {room, main.text("xyzw")}, Kind::PastLimit},
        {"append to an unterminated destination", 62, {open, main.text("x")}, Kind::PastLimit},
        {"counted append past the end", 72, {room, main.text("xyzw"), 4}, Kind::PastLimit},
        {"counted copy into a short destination", 74, {small, main.text("ab"), 5}, Kind::PastLimit},
        {"counted copy of an unterminated source", 74, {room, open, 9}, Kind::PastLimit},
        {"lower-case an unterminated string", 71, {open}, Kind::PastLimit},
        {"lower-case a read-only string", 71, {readOnly}, Kind::ReadOnly},
        {"reverse a read-only string", 79, {readOnly}, Kind::ReadOnly},
        {"fill an unterminated string", 80, {open, '*'}, Kind::PastLimit},
        {"counted fill past the limit", 76, {open, '*', 9}, Kind::PastLimit},
        {"upper-case an unterminated string", 84, {open}, Kind::PastLimit},
        {"upper-case a read-only string", 84, {readOnly}, Kind::ReadOnly},
        {"find a character that is not there", 63, {open, 'z'}, Kind::PastLimit},
        {"find the terminator", 63, {open, 0}, Kind::PastLimit},
        {"find the last character", 78, {open, 'a'}, Kind::PastLimit},
        {"substring in an unterminated haystack", 82, {open, main.text("a")}, Kind::PastLimit},
        {"unterminated needle", 82, {text, open}, Kind::PastLimit},
        {"span excluding to the limit", 67, {open, main.text("xyz")}, Kind::PastLimit},
        {"span including to the limit", 81, {open, main.text("hgfedcba")}, Kind::PastLimit},
        {"find any to the limit", 77, {open, main.text("xyz")}, Kind::PastLimit},
        {"unterminated set", 81, {text, open}, Kind::PastLimit},
        {"fill past the limit", 49, {open + 4, 'z', 5}, Kind::PastLimit},
        {"copy into a short block", 47, {small, open, 5}, Kind::PastLimit},
        {"copy from a short block", 47, {room, small, 5}, Kind::PastLimit},
        {"move past the limit", 48, {open + 1, open, 8}, Kind::PastLimit},
        {"compare equal to the limit", 46, {open, open2, 9}, Kind::PastLimit},
        {"find a byte that is not there", 45, {open, 'z', 9}, Kind::PastLimit},
        {"copy until a byte past the source", 44, {room, small, 'z', 5}, Kind::PastLimit},
        {"copy until a byte past the destination", 44, {small, open, 'h', 8}, Kind::PastLimit},
        {"copy between segments past a short source", 51, {open.selector(), 6, open2.selector(), 0, 4}, Kind::PastLimit},
        {"copy between segments into a short one", 51, {open.selector(), 0, small.selector(), 2, 3}, Kind::PastLimit},
        {"swap into a short block", 85, {open, small, 6}, Kind::PastLimit},
        {"swap from a short block", 85, {small, open, 6}, Kind::PastLimit},
        {"a null string", 70, {FarPtr{}}, Kind::NotPresent},
        {"a null block", 49, {FarPtr{}, 'z', 1}, Kind::NotPresent},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, so a failed comparison points to the case that wrote.
        const std::string before = snapshot();
        CallOutcome r = main.thread->call(main.library, c.ordinal, c.args);
        // Must stop the test on failure, because the next line reads the fault, which is there
        // only for a faulted call.
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted) << c.what << " (ordinal " << c.ordinal << ")";
        EXPECT_EQ(r.fault->kind(), c.kind) << c.what << ": " << r.faultText();
        // A copy that wrote four bytes into small and only then met the limit would fail here.
        EXPECT_EQ(snapshot(), before) << c.what << " wrote before it faulted";
    }
}

TEST_F(StringFaults, AWalkThatEndsBeforeTheLimitNeedsNoTerminator) {
    // Several counts are larger than the segments on purpose. A search of open for c with a count
    // of 100 succeeds at offset 2, and the copy up to b ends after two bytes, so neither gets near
    // the limit. A count of 8 may use all of an 8-byte segment with no terminator.
    struct Case {
        const char* what;
        std::uint16_t ordinal;
        std::initializer_list<Arg> args;
        std::uint32_t expected;  // DX:AX, or AX sign-extended for words
    };
    const Case cases[] = {
        {"find a character before the limit", 63, {open, 'c'}, (open + 2).raw()},
        {"compare that differs before the limit", 64, {open, main.text("abd")}, 0xFFFF},
        {"no-case compare that differs before the limit", 65, {open, main.text("ABD")}, 0xFFFF},
        {"counted compare within the limit", 73, {open, open2, 8}, 0},
        {"counted fill of the whole segment", 76, {open2, '*', 8}, open2.raw()},
        {"span including that stops early", 81, {open, main.text("ba")}, 2},
        {"find any that stops early", 77, {open, main.text("d")}, (open + 3).raw()},
        {"block search that finds early", 45, {open, 'c', 100}, (open + 2).raw()},
        {"block compare that differs early", 46, {open, main.text("abz"), 100}, 0xFFFF},
        {"copy until a byte met early", 44, {room, open, 'b', 100}, (room + 2).raw()},
    };
    for (const Case& c : cases) {
        CallOutcome r = main.thread->call(main.library, c.ordinal, c.args);
        ASSERT_TRUE(r.returned()) << c.what << ": " << r.faultText();
        // A far pointer with a nonzero selector is above 0xFFFF as a raw value, so the size of the
        // expected value tells the two kinds of result apart. For a word, DX is ignored.
        const bool word = c.expected <= 0xFFFF;
        EXPECT_EQ(word ? r.regs.ax : r.regs.dxax(), c.expected) << c.what;
    }
    EXPECT_EQ(bytesAt(open2, 8), "********");
}

TEST_F(StringFaults, ACountOfZeroTouchesNoMemory) {
    const FarPtr null;
    // Null is the expected result for two reasons: most of these routines return their
    // destination, which is null here, while ordinals 44 and 45 return null because nothing was
    // found.
    EXPECT_EQ(callPointer(47, {null, null, 0}), null);
    EXPECT_EQ(callPointer(48, {null, null, 0}), null);
    EXPECT_EQ(callPointer(49, {null, 'z', 0}), null);
    EXPECT_EQ(callPointer(44, {null, null, 'z', 0}), null);
    EXPECT_EQ(callPointer(45, {null, 'z', 0}), null);
    EXPECT_EQ(callWord(46, {null, null, 0}), 0);
    EXPECT_EQ(callWord(73, {null, null, 0}), 0);
    EXPECT_EQ(callWord(75, {null, null, 0}), 0);
    EXPECT_EQ(callPointer(74, {null, null, 0}), null);
    // With a count of 0 the append does not even look for the end of its destination.
    EXPECT_EQ(callPointer(72, {null, null, 0}), null);
    EXPECT_EQ(callPointer(76, {null, '*', 0}), null);
    EXPECT_TRUE(call(51, {0, 0, 0, 0, 0}).returned());
    // A count of 1 holds no whole pair, so it behaves like 0.
    EXPECT_TRUE(call(85, {null, null, 1}).returned());
}

TEST_F(StringFaults, AStringMayEndOnTheLastByteOfAFullSegment) {
    FarPtr seg = main.bytes(0x10000);
    FarPtr s = seg + 0xFFF0;
    // The 15 characters fill offsets 0xFFF0 to 0xFFFE, leaving 0xFFFF for the terminator.
    writeText(memory(), s, std::string(15, 'q'));
    EXPECT_EQ(callWord(70, {s}), 15);
    FarPtr dest = main.bytes(0x10000) + 0xFFF0;
    // Copies 16 bytes with the terminator, so the last write falls on the destination's last byte.
    EXPECT_EQ(callPointer(66, {dest, s}), dest);
    EXPECT_EQ(callWord(64, {dest, s}), 0);
    // One byte more and it would need offset 0x10000, which no string has.
    writeByte(memory(), seg + 0xFFFF, 'q');
    // The walk must fault at the end and not wrap to offset 0, unlike the copy between segments,
    // ordinal 51, whose offsets do wrap.
    EXPECT_EQ(call(70, {s}).status, CallOutcome::Status::Faulted);
}

}  // namespace
}  // namespace qrx
