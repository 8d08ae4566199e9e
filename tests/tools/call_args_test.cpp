/*
 * Checks how typed argument spellings become TypedArg values and how PreparedCall turns those into
 * call arguments. The parser tests need no kernel; the PreparedCall test runs in a booted process,
 * since its blocks are segments of that process. There the path is parse, prepare, read the
 * values, locate a pointer back in its block, and free everything on destruction.
 */
#include "tools/qrxnl/call_args.h"

#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "tests/support/library_fixture.h"

namespace qrx::tool {
namespace {

using K = TypedArg::Kind;

// A row fills in just the fields its kind uses and leaves the others at zero or empty, so it also
// checks that the parser sets nothing else.
TEST(CallArgsTest, ParsesEveryTypeAndItsLimits) {
    struct Case {
        const char* spelling;
        K kind;
        std::int64_t number;
        std::string bytes;
        std::uint32_t size, offset;
    };
    // Words run from -32768 to 65535, which admits both signed and unsigned spellings. The escaped
    // text needs its explicit length of 8 because it contains a NUL, where a plain literal would
    // be cut off.
    const Case cases[] = {
        {"w:0", K::Word, 0, "", 0, 0},
        {"w:65535", K::Word, 65535, "", 0, 0},
        {"w:-32768", K::Word, -32768, "", 0, 0},
        {"w:0x7fff", K::Word, 0x7FFF, "", 0, 0},
        {"l:-2147483648", K::Long, -2147483648ll, "", 0, 0},
        {"l:0xFFFFFFFF", K::Long, 0xFFFFFFFFll, "", 0, 0},
        {"s:a\\tb\\n\\x41\\0z\\\\", K::Text, 0, std::string("a\tb\nA\0z\\", 8), 0, 0},
        {"s:", K::Text, 0, "", 0, 0},
        {"b:00ff7A", K::Bytes, 0, std::string("\x00\xff\x7a", 3), 0, 0},
        {"z:65536", K::Zeros, 0, "", 65536, 0},
        {"huge:131073@65536", K::Huge, 0, "", 131073, 65536},
        {"huge:10", K::Huge, 0, "", 10, 0},
        {"null", K::Null, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        auto arg = parseTypedArg(c.spelling, error);
        ASSERT_TRUE(arg) << c.spelling << ": " << error;
        EXPECT_EQ(arg->kind, c.kind) << c.spelling;
        EXPECT_EQ(arg->number, c.number) << c.spelling;
        EXPECT_EQ(arg->bytes, c.bytes) << c.spelling;
        EXPECT_EQ(arg->size, c.size) << c.spelling;
        EXPECT_EQ(arg->offset, c.offset) << c.spelling;
    }
    std::string error;
    // Selector and offset are each read in their own base: 0x1F is hexadecimal, 65535 decimal.
    auto raw = parseTypedArg("p:0x1F:65535", error);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->raw, FarPtr::make(0x1F, 0xFFFF));
    EXPECT_EQ(raw->layoutKind(), 'p');
}

TEST(CallArgsTest, RefusesMalformedSpellingsWithAReason) {
    // Several spellings lie one step outside an accepted limit: w:65536, z:65537, and huge:10@10,
    // whose offset equals its size. A refusal must also leave a reason in error.
    for (const char* spelling :
         {"3", "w:65536", "w:-32769", "l:4294967296", "l:-2147483649", "w:", "w:0x", "w:12a", "q:1", "s:\\",
          "s:\\x4", "s:\\q", "b:abc", "b:zz", "b:", "z:0", "z:65537", "huge:0", "huge:10@10", "p:1", "p:65536:0",
          "p:1:-1"}) {
        std::string error;
        EXPECT_FALSE(parseTypedArg(spelling, error)) << spelling;
        EXPECT_FALSE(error.empty()) << spelling;
    }
}

class PreparedCallTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }
};

TEST_F(PreparedCallTest, MakesBlocksLocatesPointersIntoThemAndFreesThem) {
    std::vector<TypedArg> args;
    std::string error;
    for (const char* s : {"w:-1", "s:hi", "huge:200000@131074", "b:0102", "null"}) args.push_back(*parseTypedArg(s, error));
    // Counted before any block is made, as the base for both counts below.
    const std::size_t before = main.process->segments().segmentsInUse();
    {
        // The inner scope ends the life of call, so the count after it shows what the destructor
        // freed.
        PreparedCall call(*main.process);
        ASSERT_TRUE(call.prepare(args, error)) << error;
        const auto& v = call.values();
        ASSERT_EQ(v.size(), 5u);
        // A negative word is sign-extended to 32 bits: -1 becomes 0xFFFFFFFF, not 0x0000FFFF.
        EXPECT_EQ(v[0].value, 0xFFFFFFFFu);
        EXPECT_EQ(v[4].value, 0u);
        const FarPtr text = FarPtr::fromRaw(v[1].value);
        EXPECT_EQ(main.read(text, 3), std::string("hi\0", 3));
        // A text's segment ends at its terminator and bytes end where they
        // end, so a routine that runs past them faults.
        EXPECT_EQ(main.process->segments().segment(text.selector()).size, 3u);
        EXPECT_EQ(main.process->segments().segment(FarPtr::fromRaw(v[3].value).selector()).size, 2u);
        // 131074 bytes in: the third segment of the run, offset 2.
        const FarPtr huge = FarPtr::fromRaw(v[2].value);
        // Words and null make no block, so the blocks are text, huge, bytes. The huge one has
        // index 1 here although it is argument 2.
        const auto& block = call.blocks()[1];
        EXPECT_EQ(block.segments, 4);  // 3 x 65536 + 3392
        EXPECT_EQ(huge, FarPtr::make(block.start.selector() + 2 * HostHugeIncrement, 2));
        EXPECT_EQ(main.process->segments().segment(block.start.selector() + 3 * HostHugeIncrement).size,
                  200000u - 3 * 65536u);
        auto where = call.locate(huge + 5);
        ASSERT_TRUE(where);
        EXPECT_EQ(where->first->argument, 2u);
        // Locate gives the offset in the whole block, not in its segment: 131074 + 5 = 131079.
        EXPECT_EQ(where->second, 131079u);
        // One past the end still belongs to the block; two past does not.
        const Selector last = static_cast<Selector>(block.start.selector() + 3 * HostHugeIncrement);
        EXPECT_TRUE(call.locate(FarPtr::make(last, 200000 - 3 * 65536)));
        EXPECT_FALSE(call.locate(FarPtr::make(last, 200000 - 3 * 65536 + 1)));
        EXPECT_EQ(main.read(FarPtr::fromRaw(v[3].value), 2), "\x01\x02");
        // One segment for the text, four for the huge block, one for the bytes.
        EXPECT_EQ(main.process->segments().segmentsInUse(), before + 1 + 4 + 1);
    }
    EXPECT_EQ(main.process->segments().segmentsInUse(), before);
}

}  // namespace
}  // namespace qrx::tool
