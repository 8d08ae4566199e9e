// NlProbeV and NlProbe against a stand-in for QRXPSI16 that keeps all of
// the request it receives. The layouts are checked byte by byte at offsets
// written here as numbers, so that the request's own layout header is not
// its own oracle.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "probe/probe_data.h"
#include "tests/support/capturing_problem_module.h"
#include "tests/support/library_fixture.h"
#include "zephos/module_registry.h"

namespace qrx {
namespace {

constexpr std::uint16_t kNlProbe = 172, kNlProbeV = 178;

// Values laid out as a caller's argument area: addresses of 4 bytes, the
// length of "x" of 2, one after another.
struct Values {
    std::vector<std::uint8_t> bytes;
    // Appends the address low byte first and returns the object, so that a chain of calls reads in
    // the order in which the format's letters take their values.
    Values& p(FarPtr a) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(a.raw() >> (8 * i)));
        return *this;
    }
    // Low byte first and without padding: 600 (0x0258) becomes 58 02, and an address that follows
    // starts right after it.
    Values& w(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
};

// The expected request: zeros, with fields put at their offsets.
struct Expected {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(1168, 0);
    Expected& byte(std::uint16_t at, std::uint8_t v) {
        // The checked at() throws for an offset beyond the 1168 bytes, so a mistyped offset fails
        // the test instead of writing outside the vector.
        bytes.at(at) = v;
        return *this;
    }
    Expected& word(std::uint16_t at, std::uint16_t v) { return byte(at, v & 0xFF).byte(at + 1, v >> 8); }
    // Offset word first, then the selector, each low byte first: 1234:5678 at 0 gives the bytes 78
    // 56 34 12.
    Expected& far(std::uint16_t at, FarPtr a) { return word(at, a.offset()).word(at + 2, a.selector()); }
    // Writes no terminator. The NUL after a text comes from the zeros the vector starts with, so a
    // shorter text put over a longer one would keep the longer one's tail.
    Expected& text(std::uint16_t at, std::string_view s) {
        for (char c : s) byte(at++, static_cast<std::uint8_t>(c));
        return *this;
    }
};

// Compares just the length both vectors share, so a difference in size has to be checked
// separately, as expectRequest does.
std::string dumpDifferences(const std::vector<std::uint8_t>& want, const std::vector<std::uint8_t>& got) {
    std::string out;
    char line[96];
    for (std::size_t i = 0; i < want.size() && i < got.size(); ++i)
        if (want[i] != got[i]) {
            std::snprintf(line, sizeof line, "  offset %4zu (0x%03zX): want %02X got %02X\n", i, i, want[i], got[i]);
            out += line;
        }
    return out;
}

class ProbeRequestTest : public test::LibraryFixture {
protected:
    // The module is registered with the kernel that boot() has just made. A test that boots again
    // therefore starts with a kernel that does not know the module.
    void SetUp() override {
        boot();
        kernel->modules().add(module);
    }

    std::int32_t probeV(std::string_view format, const Values& values = {}) {
        FarPtr f = main.text(format);
        // At least one byte is allocated, so that a format without values still has a valid area
        // address to pass.
        FarPtr area = main.bytes(std::max<std::size_t>(1, values.bytes.size()));
        writeBytes(main.process->segments(), area, values.bytes);
        CallOutcome r = main.thread->call(main.library, kNlProbeV, {f, area});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. After a fault the result below means nothing, but the test is
        // already marked as failed.
        EXPECT_TRUE(r.returned()) << format << ": " << r.faultText();
        return static_cast<std::int32_t>(r.regs.dxax());
    }

    // NlProbe as a 16-bit caller calls it: the format's address and the
    // values pushed on the stack after it.
    CallOutcome probe(std::string_view format, const Values& values) {
        // Builds the stack image from its lowest address up: the format's address in the first 4
        // bytes, then the values. For "xEp" with a word and three addresses that is 4 + 14 = 18
        // bytes.
        Values pushed;
        pushed.p(main.text(format));
        pushed.bytes.insert(pushed.bytes.end(), values.bytes.begin(), values.bytes.end());
        zephos::Thread& t = *main.thread;
        const FarPtr top = t.stackPointer();
        // The stack grows down, so the block starts its own size below the current top and ends
        // exactly there.
        const FarPtr at = FarPtr::make(top.selector(), static_cast<std::uint16_t>(top.offset() - pushed.bytes.size()));
        writeBytes(main.process->segments(), at, pushed.bytes);
        // The thread's stack pointer has to lie below the arguments before the call, or whatever
        // the library puts on the stack would overwrite them.
        t.setStackPointer(at);
        CallerRegisters regs{.ds = t.dataSegment(), .es = t.dataSegment(), .ss = at.selector(), .sp = at.offset()};
        CallOutcome r = main.process->module(main.library)->call(t, kNlProbe, regs, at);
        // Puts back the old top whether the call returned or faulted, so that the arguments do not
        // use up stack for later calls.
        t.setStackPointer(top);
        return r;
    }

    FarPtr item(std::uint16_t offset) const { return probe_data::at(*main.instance, offset); }
    FarPtr originator() const { return item(probe_data::kDefaultOriginator); }
    FarPtr requestTag() const { return item(probe_data::kRequestTag); }
    FarPtr plusMark() const { return item(probe_data::kPlusMarkDatum); }

    // The request as received, against the expectation, every byte.
    void expectRequest(const Expected& want) {
        test::CapturedRequest got = module.last();
        // The size comes first because dumpDifferences is silent about bytes that one side lacks.
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(got.bytes.size(), 1168u);
        EXPECT_EQ(got.bytes, want.bytes) << dumpDifferences(want.bytes, got.bytes);
    }
    // The table of a request: slot 5 is always the request tag, slot 4 the
    // originator given.
    Expected withTable(FarPtr slot4) {
        Expected e;
        // The table has six slots of 4 bytes and ends the request: 1144 + 6 * 4 = 1168. Slots 0 to
        // 3 stay null until a test adds the records it expects.
        e.far(1144 + 16, slot4).far(1144 + 20, requestTag());
        return e;
    }

    test::CapturingProblemModule module;
};

TEST_F(ProbeRequestTest, PAloneSendsTheTableWithOnlyTheOriginatorAndTheRequestTag) {
    EXPECT_EQ(probeV("p", Values{}.p({})), 7);
    expectRequest(withTable(originator()));
    test::CapturedRequest got = module.last();
    EXPECT_EQ(got.originator, "????????");
    EXPECT_EQ(got.requestTag, "PXQRX");
    EXPECT_TRUE(got.probeData.isNull());
    // The block lives in the calling thread's frame, below its stack pointer.
    EXPECT_EQ(got.table.selector(), main.thread->stackPointer().selector());
    EXPECT_LT(got.table.offset(), main.thread->stackPointer().offset());
}

TEST_F(ProbeRequestTest, EveryLetterFillsItsRecordAtItsOffset) {
    const FarPtr a1 = FarPtr::make(0x1111, 0x0001), a2 = FarPtr::make(0x1111, 0x0002), a3 = FarPtr::make(0x1111, 0x0003);
    const FarPtr d1 = FarPtr::make(0x2222, 0x0001), d2 = FarPtr::make(0x2222, 0x0002);
    const FarPtr e1 = FarPtr::make(0x3333, 0x0001), e2 = FarPtr::make(0x3333, 0x0002);
    const FarPtr i1 = FarPtr::make(0x4444, 0x0001), i2 = FarPtr::make(0x4444, 0x0002);
    const FarPtr who = main.text("CONSOLE"), data = FarPtr::make(0x5555, 0x0005);
    FarPtr bytes = main.text("abc");
    // One value for each read the format makes, in its order. The g at the front has no entry here
    // because it fills its record without taking a value.
    Values v;
    v.p(a1).p(a2).p(a3)                                  // A+
        .p(d1).p(d2)                                     // d
        .p(e1).p(e2)                                     // E e
        .p(main.text("0042e")).p(i1).p(i2)               // M2
        .p(main.text("hello"))                           // s
        .w(3).p(bytes)                                   // x
        .p(main.text("WXYZ"))                            // z
        .p(main.text("ORIGINATOR"))                      // O
        .p(who)                                          // o
        .p(data);                                        // p
    EXPECT_EQ(probeV("gA+dEeM2sxzOop", v), 7);

    // Records inside the request point at each other by far address, so the expected pointers are
    // worked out from where the block lay during this call.
    const FarPtr base = module.last().address(0);
    auto at = [&](std::uint16_t offset) { return base + offset; };
    Expected e = withTable(who);
    // "0042e" gives the number 42 and the type 'E'; the word at 952 is 1 for M. Items start at
    // 1004 and take 14 bytes each, with the mark at +0, the mark's address at +1 and the two
    // addresses at +6 and +10, so item 1 starts at 1018 and its addresses lie at 1024 and 1028.
    e.far(0, data)
        .text(4, "GA")                                       // GaRecord
        .text(29, "SS").text(31, "hello")                     // SsRecord
        .word(151, 4).text(153, "WXYZ")                       // DataRecord: z replaced x's "abc"
        .text(665, "ER").far(667, e1).far(671, e2).far(675, at(29)).far(679, at(151))
        .text(683, "HSM001.MSG")                              // MessageFileName
        .text(943, "MG").far(945, at(683)).word(949, 42).byte(951, 'E').word(952, 1).byte(954, 2)
        .far(955, i1).far(959, i2)
        .text(995, "DS").byte(997, 'A').far(998, a1).word(1002, 2)
        .byte(1004, 1).far(1005, plusMark()).far(1010, a2).far(1014, a3)  // item 0, marked
        .far(1024, d1).far(1028, d2)                                       // item 1
        .far(1144, at(4)).far(1148, at(943)).far(1152, at(995)).far(1156, at(665));
    expectRequest(e);
    EXPECT_EQ(module.last().probeData, data);
    // O stored its text in the library's own item, cut to 8 characters and a NUL, while the o
    // after it put the caller's address in slot 4 and left the item alone.
    EXPECT_EQ(main.read(originator(), 9), std::string("ORIGINAT\0", 9));
    EXPECT_EQ(main.read(plusMark(), 3), std::string("\xFF\x37\x00", 3));
}

TEST_F(ProbeRequestTest, TheMessageTextGivesTheNumberTheTypeAndTheFile) {
    struct Case { const char* text; std::uint16_t number; char type; const char* file; };
    const Case cases[] = {
        {"123w", 123, 'W', "HSM001.MSG"}, {"123W", 123, 'W', "QRX.MSG"}, {"123", 123, ' ', "QRX.MSG"},
        {" \t-3", 65533, ' ', "QRX.MSG"}, {"70000", 70000 & 0xFFFF, ' ', "QRX.MSG"}, {"XYZ", 0, ' ', "QRX.MSG"}, {"none", 0, 'E', "HSM001.MSG"},
        {"5 Ix", 5, 'I', "QRX.MSG"}, {"5 Iw", 5, 'W', "HSM001.MSG"}, {"5 EI", 5, 'E', "QRX.MSG"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(probeV("mp", Values{}.p(main.text(c.text)).p({})), 7) << c.text;
        test::CapturedRequest got = module.last();
        EXPECT_EQ(got.word(943), 0x474D) << c.text;  // "MG"
        EXPECT_EQ(got.word(949), c.number) << c.text;
        EXPECT_EQ(got.byte(951), static_cast<std::uint8_t>(c.type)) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got.bytes[683])), c.file) << c.text;
        // The lower-case m leaves this word at 0, where M sets it to 1.
        EXPECT_EQ(got.word(952), 0) << c.text;
    }
}

TEST_F(ProbeRequestTest, AnInsertionDigitIsConsumedAndOnlyOneDigitCounts) {
    const FarPtr i1 = FarPtr::make(0x4444, 1), pd = FarPtr::make(0x6666, 6);
    // "m0": no insertion read; the p finds its own value next.
    probeV("m0p", Values{}.p(main.text("1")).p(pd));
    EXPECT_EQ(module.last().byte(954), 0);
    EXPECT_EQ(module.last().probeData, pd);
    // "m12": one insertion, and the "2" is skipped as a character of no letter.
    probeV("m12p", Values{}.p(main.text("1")).p(i1).p(pd));
    // Had the 2 counted as well, pd would have been taken as an insertion and p would have found
    // no value left.
    EXPECT_EQ(module.last().byte(954), 1);
    EXPECT_EQ(module.last().far(955), i1);
    EXPECT_EQ(module.last().probeData, pd);
}

TEST_F(ProbeRequestTest, ASecondMessageLetterReplacesButKeepsDisplayAndLaterInsertions) {
    const FarPtr i1 = FarPtr::make(0x4444, 1), i2 = FarPtr::make(0x4444, 2), j1 = FarPtr::make(0x7777, 1);
    probeV("M2m1p", Values{}.p(main.text("7w")).p(i1).p(i2).p(main.text("8E")).p(j1).p({}));
    test::CapturedRequest got = module.last();
    EXPECT_EQ(got.word(949), 8);
    EXPECT_EQ(got.byte(951), 'E');
    // The 1 comes from the earlier M, since the m after it does not clear the word.
    EXPECT_EQ(got.word(952), 1);
    // The count falls back to 1, so i2 is still in its place at 959 but no longer belongs to the
    // counted insertions.
    EXPECT_EQ(got.byte(954), 1);
    EXPECT_EQ(got.far(955), j1);
    EXPECT_EQ(got.far(959), i2);
    // The file name is copied as a string over the longer one before it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got.bytes[683]), 11), std::string("QRX.MSG\0SG\0", 11));
}

TEST_F(ProbeRequestTest, DataIsCutAt512AndALaterCopyReplacesOnlyTheLength) {
    std::string big(600, 'q');
    // Marks the last byte that fits. Index 511 lands at 153 + 511 = 664, directly before the ER
    // record at 665.
    big[511] = 'L';
    FarPtr bytes = main.text(big);
    probeV("xp", Values{}.w(600).p(bytes).p({}));
    EXPECT_EQ(module.last().word(151), 512);
    EXPECT_EQ(module.last().byte(153 + 511), 'L');

    // The second copy overwrites two bytes and the length. The q's behind them stay, so a reader
    // has to go by the length.
    probeV("xxp", Values{}.w(600).p(bytes).w(2).p(main.text("AB")).p({}));
    test::CapturedRequest got = module.last();
    EXPECT_EQ(got.word(151), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got.bytes[153]), 4), "ABqq");

    // A length of 0 with a null address does not fault, and the ER record and its table slot are
    // still filled in.
    probeV("xp", Values{}.w(0).p({}).p({}));
    got = module.last();
    EXPECT_EQ(got.word(151), 0);
    EXPECT_EQ(got.word(665), 0x5245);  // "ER"
    EXPECT_EQ(got.far(679), got.address(151));
    EXPECT_EQ(got.far(1156), got.address(665));

    probeV("zp", Values{}.p(main.text(std::string(700, 'z'))).p({}));
    EXPECT_EQ(module.last().word(151), 512);
}

TEST_F(ProbeRequestTest, TextsAreCutAtTheirFields) {
    probeV("sp", Values{}.p(main.text(std::string(200, 's'))).p({}));
    test::CapturedRequest got = module.last();
    // The text field runs from 31 to 150: 119 characters and a NUL, after which the DataRecord
    // begins at 151.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got.bytes[31])), std::string(119, 's'));
    EXPECT_EQ(got.byte(31 + 119), 0);
    EXPECT_EQ(got.byte(31 + 120), 0);  // DataRecord starts untouched
    EXPECT_EQ(probeV("O", Values{}.p(main.text("ABCDEFGHIJKL"))), 0);
    EXPECT_EQ(main.read(originator(), 9), std::string("ABCDEFGH\0", 9));
    // A shorter name also clears what the longer one left behind, so all nine bytes are compared.
    EXPECT_EQ(probeV("O", Values{}.p(main.text("AB"))), 0);
    EXPECT_EQ(main.read(originator(), 9), std::string("AB\0\0\0\0\0\0\0", 9));
}

TEST_F(ProbeRequestTest, TheItemListHoldsTenAndLaterItemLettersConsumeTheirValues) {
    Values v;
    // Each d takes two addresses. The first one's offset is twice the index, so the item of the
    // tenth d, index 9, is recognised by offset 18.
    for (int i = 0; i < 11; ++i) v.p(FarPtr::make(0x100, static_cast<std::uint16_t>(2 * i))).p(FarPtr::make(0x100, 1));
    const FarPtr e1 = FarPtr::make(0x3333, 1), kind = FarPtr::make(0x9999, 9);
    v.p(kind).p(FarPtr::make(0x9999, 1)).p(FarPtr::make(0x9999, 2));  // the A after the list is full
    v.p(e1);
    EXPECT_EQ(probeV("dddddddddddA+Ep", v.p({})), 7);
    test::CapturedRequest got = module.last();
    EXPECT_EQ(got.word(1002), 10);
    EXPECT_EQ(got.byte(997), 'A');                 // the full A still sets Kind
    EXPECT_TRUE(got.far(998).isNull());            // but no KindAddress: it added no item
    // The tenth item starts at 1004 + 9 * 14 = 1130 and ends at 1144, where the table begins. An
    // eleventh would overwrite the slots.
    EXPECT_EQ(got.far(1004 + 9 * 14 + 6), FarPtr::make(0x100, 18));  // the tenth d's item
    EXPECT_EQ(got.byte(1004 + 9 * 14), 0);          // the "+" marked nothing
    EXPECT_EQ(got.far(667), e1) << "E finds its own value after the full A's three";
}

TEST_F(ProbeRequestTest, AWithoutPlusLeavesTheItemUnmarked) {
    // Three null addresses for A and one for p. The item is counted although its addresses are
    // null.
    probeV("Ap", Values{}.p({}).p({}).p({}).p({}));
    test::CapturedRequest got = module.last();
    EXPECT_EQ(got.word(995), 0x5344);  // "DS"
    EXPECT_EQ(got.word(1002), 1);
    EXPECT_EQ(got.byte(1004), 0);
    EXPECT_TRUE(got.far(1005).isNull());
    EXPECT_EQ(got.far(1152), got.address(995));
}

TEST_F(ProbeRequestTest, CharactersOfNoLetterAreSkippedWithoutTakingAValue) {
    const FarPtr pd = FarPtr::make(0x6666, 6);
    EXPECT_EQ(probeV("Bq+9 p", Values{}.p(pd)), 7);
    EXPECT_EQ(module.last().probeData, pd);
    expectRequest(withTable(originator()).far(0, pd));
}

TEST_F(ProbeRequestTest, WithoutPNothingIsBoundOrSentButTheOriginatorChanges) {
    EXPECT_EQ(probeV(""), 0);
    EXPECT_EQ(main.read(originator(), 9), std::string("????????\0", 9));
    // The g and the s prepare records that are never sent, while O takes effect at once because it
    // writes to the library's data and not to the request.
    EXPECT_EQ(probeV("gsO", Values{}.p(main.text("x")).p(main.text("NEW"))), 0);
    EXPECT_EQ(module.loads, 0);
    EXPECT_EQ(module.calls, 0);
    // A null address given to o selects the default originator item, which still holds the NEW
    // stored by the call before.
    EXPECT_EQ(probeV("op", Values{}.p({}).p({})), 7);
    EXPECT_EQ(module.last().originator, "NEW");
    EXPECT_EQ(module.last().far(1160), originator());
}

TEST_F(ProbeRequestTest, OThenPSendsTheNewOriginator) {
    probeV("Op", Values{}.p(main.text("LOGFMT")).p({}));
    EXPECT_EQ(module.last().originator, "LOGFMT");
}

TEST_F(ProbeRequestTest, TheModulesResultComesBackUnchanged) {
    // The values include -1, which is also what a failed binding returns, so the result alone does
    // not tell a caller which of the two happened.
    for (std::int32_t result : {0x12345678, 0, -1, -2, 1}) {
        module.result = result;
        EXPECT_EQ(probeV("p", Values{}.p({})), result);
    }
}

TEST_F(ProbeRequestTest, NlProbeTakesItsValuesFromTheStackAfterTheFormat) {
    const FarPtr pd = FarPtr::make(0x6666, 6), e1 = FarPtr::make(0x3333, 1);
    // The word for x is followed directly by addresses, so E and p find theirs only if the stack
    // is read without padding.
    CallOutcome r = probe("xEp", Values{}.w(2).p(main.text("hi")).p(e1).p(pd));
    ASSERT_TRUE(r.returned()) << r.faultText();
    EXPECT_EQ(static_cast<std::int32_t>(r.regs.dxax()), 7);
    test::CapturedRequest got = module.last();
    EXPECT_EQ(got.probeData, pd);
    EXPECT_EQ(got.far(667), e1);
    EXPECT_EQ(got.word(151), 2);
}

TEST_F(ProbeRequestTest, WhenBindingFailsTheResultIsMinusOneAndALaterReportBinds) {
    boot();  // a kernel that has no QRXPSI16 yet
    // A recognisable value, to show that the failed attempt to load the module leaves the caller's
    // last error as it was.
    main.instance->lastHostError = 33;
    EXPECT_EQ(probeV("p", Values{}.p({})), -1);
    EXPECT_EQ(main.instance->lastHostError, 33);
    kernel->modules().add(module);
    // The failure is not remembered: the next p tries to bind again and succeeds.
    EXPECT_EQ(probeV("p", Values{}.p({})), 7);
    EXPECT_EQ(module.loads, 1);
}

TEST_F(ProbeRequestTest, ABadAddressReadThroughFaultsAndSendsNothing) {
    const FarPtr bad = FarPtr::make(0x7FF7, 0);
    // Four bytes with no NUL among them, so reading a text from here, or five bytes of data, runs
    // past the segment's end.
    FarPtr unterminated = main.bytes(4);
    writeText(main.process->segments(), unterminated, "ABCD");
    struct Case { const char* format; Values values; };
    const Case cases[] = {
        {"sp", Values{}.p(bad).p({})},  {"mp", Values{}.p(bad).p({})},
        {"Op", Values{}.p(bad).p({})},  {"xp", Values{}.w(4).p(bad).p({})},
        {"zp", Values{}.p(bad).p({})},  {"xp", Values{}.w(5).p(unterminated).p({})},
        {"zp", Values{}.p(unterminated).p({})},
    };
    for (const Case& c : cases) {
        FarPtr area = main.bytes(static_cast<std::uint32_t>(c.values.bytes.size()));
        writeBytes(main.process->segments(), area, c.values.bytes);
        // Calls the entry directly because probeV expects the call to return and would report the
        // fault as a failure.
        CallOutcome r = main.thread->call(main.library, kNlProbeV, {main.text(c.format), area});
        EXPECT_EQ(r.status, CallOutcome::Status::Faulted) << c.format;
    }
    // A format without its terminator, and an argument area that ends early.
    CallOutcome r = main.thread->call(main.library, kNlProbeV, {unterminated, main.bytes(16)});
    EXPECT_EQ(r.status, CallOutcome::Status::Faulted);
    // E takes bytes 0 to 3 of the area, and p needs bytes 4 to 7 of which just two exist.
    r = main.thread->call(main.library, kNlProbeV, {main.text("Ep"), main.bytes(6)});
    EXPECT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(module.calls, 0);
    // The originator is unchanged even after the "Op" case, whose O faulted while reading its
    // text.
    EXPECT_EQ(main.read(originator(), 9), std::string("????????\0", 9));
}

// A format and an argument area that end on a full segment's last byte are
// read as they are; a step past it faults at the limit. Offset 0 of each
// segment holds what a walk that wrapped there would find: the end of the
// format, and an address that is not the one given.
TEST_F(ProbeRequestTest, AFullSegmentsLastBytesAreReadAndNothingPastThemWraps) {
    const Memory& m = main.process->segments();
    const FarPtr formats = main.bytes(0x10000), values = main.bytes(0x10000);
    const FarPtr given = FarPtr::make(0x1234, 0x5678), wrapped = FarPtr::make(0x0BAD, 0x0BAD);
    writeFar(m, values, wrapped);
    writeFar(m, values + 0xFFFC, given);
    // The three values fill the end exactly: the length at 0xFFF6, the data address at 0xFFF8 and
    // p's address at 0xFFFC to 0xFFFF.
    writeWord(m, values + 0xFFF6, 0);  // "x": a length of 0 and the address of no bytes
    writeFar(m, values + 0xFFF8, given);
    struct Case {
        const char* what;
        std::uint16_t formatAt;
        std::string_view format;  // written at formatAt, its NUL not included
        std::uint16_t valuesAt;
        bool faults;
    };
    const Case cases[] = {
        {"a format whose NUL is the last byte", 0xFFFE, std::string_view("p\0", 2), 0xFFFC, false},
        {"a word and two addresses ending on the last byte", 0xFFFD, std::string_view("xp\0", 3), 0xFFF6, false},
        {"an address one byte past the end", 0xFFFE, std::string_view("p\0", 2), 0xFFFD, true},
        {"an address at the last byte", 0xFFFE, std::string_view("p\0", 2), 0xFFFF, true},
        {"a format without its NUL in the segment", 0xFFFF, "p", 0xFFFC, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a NUL at offset 0, so a format walk that wrapped would end there quietly and the
        // missing fault would show.
        writeBytes(m, formats, std::vector<std::uint8_t>(1, 0));
        writeText(m, formats + c.formatAt, c.format);
        const int before = module.calls;
        CallOutcome r = main.thread->call(main.library, kNlProbeV, {formats + c.formatAt, values + c.valuesAt});
        if (c.faults) {
            ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
            EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
            EXPECT_EQ(r.fault->address().offset(), 0xFFFF) << "the fault names the segment's last byte";
            EXPECT_EQ(module.calls, before) << "nothing sent";
        } else {
            ASSERT_TRUE(r.returned()) << r.faultText();
            EXPECT_EQ(module.calls, before + 1);
            EXPECT_EQ(module.last().probeData, given);
        }
    }
}

}  // namespace
}  // namespace qrx
