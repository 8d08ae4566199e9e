#include <gtest/gtest.h>

#include <vector>

#include "frame/far_access.h"
#include "probe/probe_data.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

constexpr std::uint16_t kReadableBytes = 173, kIsValidString = 177, kFormatStrings = 179;

class AddressUtilitiesTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }
    std::uint32_t readable(FarPtr at) {
        CallOutcome r = main.thread->call(main.library, kReadableBytes, {at});
        EXPECT_TRUE(r.returned()) << r.faultText();
        return r.regs.dxax();
    }
    std::uint16_t valid(FarPtr at) {
        CallOutcome r = main.thread->call(main.library, kIsValidString, {at});
        EXPECT_TRUE(r.returned()) << r.faultText();
        return r.regs.ax;
    }
    // NlFormatStrings as a 16-bit caller calls it: the output, the pattern
    // and then one text address per "%", pushed on the stack.
    CallOutcome format(FarPtr output, std::string_view pattern, const std::vector<std::string>& texts) {
        std::vector<FarPtr> pushed{output, main.text(pattern)};
        for (const std::string& t : texts) pushed.push_back(main.text(t));
        zephos::Thread& t = *main.thread;
        const FarPtr top = t.stackPointer();
        const FarPtr at = FarPtr::make(top.selector(), static_cast<std::uint16_t>(top.offset() - 4 * pushed.size()));
        for (std::size_t i = 0; i < pushed.size(); ++i)
            writeFar(main.process->segments(), at + static_cast<std::uint16_t>(4 * i), pushed[i]);
        t.setStackPointer(at);
        CallerRegisters regs{.ds = t.dataSegment(), .ss = at.selector(), .sp = at.offset()};
        CallOutcome r = main.process->module(main.library)->call(t, kFormatStrings, regs, at);
        t.setStackPointer(top);
        return r;
    }
    std::string formatted(std::string_view pattern, const std::vector<std::string>& texts) {
        FarPtr out = main.bytes(1024);
        CallOutcome r = format(out, pattern, texts);
        EXPECT_TRUE(r.returned()) << r.faultText();
        EXPECT_EQ(r.regs.dxax(), out.raw());
        return main.readString(out);
    }
    FarPtr defaultBuffer() const {
        return probe_data::at(*main.instance, probe_data::kDefaultFormatBuffer);
    }
};

TEST_F(AddressUtilitiesTest, ReadableBytesCountsToTheSegmentsEndAndNeverFaults) {
    FarPtr small = main.bytes(100), full = main.bytes(0x10000);
    struct Case { const char* what; FarPtr at; std::uint32_t expected; };
    const Case cases[] = {
        {"null", FarPtr{}, 0},
        {"offset 0", small, 100},
        {"the last byte", small + 99, 1},
        {"just past the end", small + 100, 0},
        {"far past the end", small + 0x8000, 0},
        {"offset 0 of a full segment", full, 0x10000},
        {"the last byte of a full segment", full + 0xFFFF, 1},
        {"a selector not in use", FarPtr::make(0x7FF7, 0), 0},
        {"execute-only code", FarPtr::make(main.instance->codeSegment(), 0), 0},
    };
    // An arbitrary mark: finding it unchanged afterwards shows that probing bad addresses records
    // no host error.
    main.instance->lastHostError = 9;
    for (const Case& c : cases) EXPECT_EQ(readable(c.at), c.expected) << c.what;
    EXPECT_EQ(main.instance->lastHostError, 9);
}

TEST_F(AddressUtilitiesTest, AStringIsValidWhenItsNulLiesWithinItsSegment) {
    FarPtr empty = main.text(""), plain = main.text("abc"), noNul = main.bytes(64);
    writeBytes(main.process->segments(), noNul, std::vector<std::uint8_t>(64, 'x'));
    // A full segment whose only NUL is its very last byte: the extent of
    // 65,536 must be searched whole, not read as a count of 0.
    FarPtr full = main.bytes(0x10000);
    // Writes one byte less than the segment holds. The last byte stays the zero it was allocated
    // with, and that is the string's only NUL.
    writeBytes(main.process->segments(), full, std::vector<std::uint8_t>(0xFFFF, 'y'));
    FarPtr fullNoNul = main.bytes(0x10000);
    writeBytes(main.process->segments(), fullNoNul, std::vector<std::uint8_t>(0x10000, 'y'));
    struct Case { const char* what; FarPtr at; std::uint16_t expected; };
    const Case cases[] = {
        {"null", FarPtr{}, 0},
        {"an empty string", empty, 1},
        {"a string", plain, 1},
        {"its last character", plain + 2, 1},
        {"no NUL before the segment's end", noNul, 0},
        {"past the segment", plain + 100, 0},
        {"a full segment ending in its NUL", full, 1},
        {"the last byte of a full segment, a NUL", full + 0xFFFF, 1},
        {"a full segment without a NUL", fullNoNul, 0},
        {"execute-only code", FarPtr::make(main.instance->codeSegment(), 0), 0},
    };
    main.instance->lastHostError = 9;
    for (const Case& c : cases) EXPECT_EQ(valid(c.at), c.expected) << c.what;
    EXPECT_EQ(main.instance->lastHostError, 9);
}

TEST_F(AddressUtilitiesTest, EachPercentTakesTheNextTextAndEveryOtherCharacterIsCopied) {
    struct Case { const char* pattern; std::vector<std::string> texts; const char* expected; };
    // There is no escape for a percent sign: "%%" takes two texts. A digit after the sign is plain
    // text too, so "%1" with "X" gives "X1".
    const Case cases[] = {
        {"no placeholder", {}, "no placeholder"},
        {"", {}, ""},
        {"%%", {"ab", "cd"}, "abcd"},
        {"[%]", {""}, "[]"},
        {"%1 and %2", {"X", "Y"}, "X1 and Y2"},
        {"%", {"only"}, "only"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatted(c.pattern, c.texts), c.expected) << c.pattern;
}

TEST_F(AddressUtilitiesTest, WithoutABufferTheDefaultOneIsUsedAndItsTextLastsUntilTheNextCall) {
    // The empty braces pass a null output address, which selects the default buffer. The second
    // call below must return the same address with its text replaced, so a caller who needs the
    // first text has to copy it before calling again.
    CallOutcome r = format({}, "a%c", {"b"});
    ASSERT_TRUE(r.returned()) << r.faultText();
    EXPECT_EQ(r.regs.dxax(), defaultBuffer().raw());
    EXPECT_EQ(main.readString(defaultBuffer()), "abc");
    r = format({}, "%", {"second"});
    EXPECT_EQ(r.regs.dxax(), defaultBuffer().raw());
    EXPECT_EQ(main.readString(defaultBuffer()), "second");
}

TEST_F(AddressUtilitiesTest, TheDefaultBufferIsCutAt261CharactersAndNothingAfterItChanges) {
    // The default buffer lies inside the library's data segment, so running past it would
    // overwrite other data without a fault. The 64 bytes behind it are therefore compared after
    // each call.
    const FarPtr after = defaultBuffer() + probe_data::kDefaultFormatBufferSize;
    const std::string before = main.read(after, 64);
    const std::string long1(200, 'p'), long2(200, 't');
    struct Case { std::string pattern; std::vector<std::string> texts; std::string expected; };
    // The limit counts literals and texts together: 200 + 61 = 261 in the second case and 250 + 11
    // = 261 in the third, where the trailing "zz" is lost. In the last case the literals use up
    // all the room and the text adds nothing.
    const Case cases[] = {
        {std::string(300, 'c'), {}, std::string(261, 'c')},
        {"%%", {long1, long2}, long1 + std::string(61, 't')},
        {std::string(250, 'c') + "%zz", {long1}, std::string(250, 'c') + std::string(11, 'p')},
        {std::string(261, 'c') + "%", {"more"}, std::string(261, 'c')},
    };
    for (const Case& c : cases) {
        CallOutcome r = format({}, c.pattern, c.texts);
        ASSERT_TRUE(r.returned()) << r.faultText();
        EXPECT_EQ(main.readString(defaultBuffer()), c.expected) << c.pattern.substr(0, 20);
        EXPECT_EQ(main.read(after, 64), before);
    }
}

TEST_F(AddressUtilitiesTest, ACallersBufferTooSmallFaultsAtItsSegmentsEnd) {
    FarPtr out = main.bytes(8);
    FarPtr next = main.bytes(8);
    writeText(main.process->segments(), next, "neighbor");
    EXPECT_EQ(format(out, "0123456789", {}).status, CallOutcome::Status::Faulted);
    EXPECT_EQ(format(out, "%", {"0123456789"}).status, CallOutcome::Status::Faulted);
    // The text itself is exactly eight characters and fills the buffer; it is the NUL that no
    // longer fits.
    EXPECT_EQ(format(out, "0123456%", {"x"}).status, CallOutcome::Status::Faulted);
    EXPECT_EQ(main.read(next, 8), "neighbor");
    // Exactly filling it, NUL included, is fine.
    ASSERT_TRUE(format(out, "0123%", {"456"}).returned());
    EXPECT_EQ(main.read(out, 8), std::string("0123456\0", 8));
}

TEST_F(AddressUtilitiesTest, AFullSegmentsLastBytesFaultInsteadOfWrappingToItsStart) {
    const FarPtr full = main.bytes(0x10000);
    writeText(main.process->segments(), full, "start");
    // Sixteen bytes remain before the segment's end: the ten digits fit, then six of the letters
    // at most. If the offset wrapped to 0 instead of faulting, the remaining letters would land on
    // "start".
    const FarPtr out = full + 0xFFF0;
    CallOutcome r = format(out, "%%", {"0123456789", "abcdefghijklmnopqrstuvwxyz"});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
    EXPECT_EQ(main.read(full, 5), "start");
}

// Characters copied from the pattern, not only texts, stop at a full
// segment's end: the last one and its NUL fit, the next faults there, and
// nothing is written at the segment's start.
TEST_F(AddressUtilitiesTest, LiteralCharactersAtAFullSegmentsEndFaultThereInsteadOfWrapping) {
    const FarPtr full = main.bytes(0x10000);
    const Memory& m = main.process->segments();
    struct Case {
        const char* pattern;
        std::vector<std::string> texts;
        bool faults;
        std::string_view last4;  // the segment's last four bytes afterwards
    };
    const Case cases[] = {
        {"abc", {}, false, std::string_view("abc\0", 4)},
        {"abcd", {}, true, std::string_view("abc\0", 4)},
        {"a%", {"bc"}, false, std::string_view("abc\0", 4)},
        {"%c", {"ab"}, false, std::string_view("abc\0", 4)},
        {"%cd", {"ab"}, true, std::string_view("abc\0", 4)},
        {"%d", {"abc"}, true, std::string_view("abc\0", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        writeText(m, full, "start");
        // The filler differs from every expected byte, so the text and the NUL found afterwards
        // must have been written by this call. Both ends are set afresh because the cases share
        // one segment.
        writeBytes(m, full + 0xFFFC, std::vector<std::uint8_t>(4, '#'));
        CallOutcome r = format(full + 0xFFFC, c.pattern, c.texts);
        if (c.faults) {
            ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
            EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
        } else {
            EXPECT_TRUE(r.returned()) << r.faultText();
        }
        // For "abcd" the last byte is expected to be a NUL and not "d": a call that faults here
        // still leaves the part that fitted as a terminated string.
        EXPECT_EQ(main.read(full + 0xFFFC, 4), c.last4);
        EXPECT_EQ(main.read(full, 6), std::string("start\0", 6));
    }
}

}  // namespace
}  // namespace qrx
