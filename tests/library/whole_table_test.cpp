// The whole export table as a caller binds it: every ordinal from 1 to 182,
// by number and by its exported name, and the ordinals that lead to one
// routine or data item behave as one.
#include <gtest/gtest.h>

#include <cstdio>

#include "frame/far_access.h"
#include "library/export_table.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

// Binds and calls entries of the library in one booted process, so that what the export table says
// can be compared with what a caller gets.
class WholeTableTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }

    // The far address the kernel binds for an entry given by ordinal or by
    // the far address of its name.
    std::optional<FarPtr> bind(FarPtr entry) {
        const FarPtr out = main.bytes(4);
        // A refusal becomes an empty result, so a test can expect one without failing inside the
        // helper.
        if (main.thread->HostResolveEntry(main.library, entry, out) != 0) return std::nullopt;
        return readFar(main.process->segments(), out);
    }
};

TEST_F(WholeTableTest, EveryOrdinalBindsByNumberAndByItsHexName) {
    for (std::uint16_t ordinal = 1; ordinal <= 182; ++ordinal) {
        char name[8];
        std::snprintf(name, sizeof name, "%X", ordinal);
        // Selector 0 marks the offset as an ordinal; the name on the next line is a real string in
        // the process's memory. For ordinal 182 the two forms are 0:182 and "B6".
        auto byNumber = bind(FarPtr::make(0, ordinal));
        auto byName = bind(main.text(name));
        ASSERT_TRUE(byNumber) << "ordinal " << ordinal;
        ASSERT_TRUE(byName) << "name " << name;
        EXPECT_EQ(*byNumber, *byName) << "ordinal " << ordinal;
    }
    EXPECT_FALSE(bind(FarPtr::make(0, 183)));
    // Ordinals start at 1, so 0 must be refused like 183.
    EXPECT_FALSE(bind(FarPtr::make(0, 0)));
    EXPECT_EQ(exportTable().size(), 182u);
}

TEST_F(WholeTableTest, PairedOrdinalsLeadToOneRoutineOrDataItem) {
    const std::pair<std::uint16_t, std::uint16_t> pairs[] = {{56, 90}, {65, 69}, {155, 158}, {156, 157}, {159, 160}};
    for (auto [a, b] : pairs) {
        const ExportRow* x = findExport(a);
        const ExportRow* y = findExport(b);
        ASSERT_TRUE(x && y) << a << "/" << b;
        EXPECT_EQ(x->thunk, y->thunk) << a << "/" << b;
        EXPECT_EQ(x->dataOffset, y->dataOffset) << a << "/" << b;
        EXPECT_EQ(x->layout, y->layout) << a << "/" << b;
        EXPECT_EQ(x->routine, y->routine) << a << "/" << b;
        // Paired data ordinals bind to the same address. Paired routine ordinals share a thunk but
        // must still bind to different addresses, so equality has to match isData().
        EXPECT_EQ(*bind(FarPtr::make(0, a)) == *bind(FarPtr::make(0, b)), x->isData()) << a << "/" << b;
    }
}

TEST_F(WholeTableTest, PairedOrdinalsGiveTheSameResults) {
    // Calls both ordinals with the same arguments, compares status and DX:AX, and hands back the
    // first outcome so that the value itself can be checked too.
    auto same = [&](std::uint16_t a, std::uint16_t b, std::initializer_list<zephos::Thread::Arg> args) {
        CallOutcome x = main.thread->call(main.library, a, args);
        CallOutcome y = main.thread->call(main.library, b, args);
        EXPECT_EQ(x.status, y.status) << a << "/" << b;
        EXPECT_EQ(x.regs.dxax(), y.regs.dxax()) << a << "/" << b;
        return x;
    };
    // Ignoring case, c sorts before d, which gives -1; only AX is read, as a signed word.
    EXPECT_EQ(static_cast<std::int16_t>(same(65, 69, {main.text("abC"), main.text("ABd")}).regs.ax), -1);
    EXPECT_EQ(same(56, 90, {main.text("C:\\NO-SUCH-FILE")}).regs.dxax(), 0xFFFFFFFFu);
    EXPECT_EQ(same(159, 160, {}).regs.dxax(), 0xFFFFFFFFu);
    // Both number-to-text entries write the same text into one buffer and
    // return it, signed and unsigned.
    const FarPtr buffer = main.bytes(40);
    for (std::uint16_t isSigned : {0, 1}) {
        std::string texts[2];
        for (int k = 0; k < 2; ++k) {
            CallOutcome r = main.thread->call(main.library, k == 0 ? 155 : 158, {-1234567, buffer, 16, isSigned});
            ASSERT_TRUE(r.returned());
            EXPECT_EQ(FarPtr::fromRaw(r.regs.dxax()), buffer);
            // Copied out before the second entry overwrites the shared buffer.
            texts[k] = main.readString(buffer);
        }
        EXPECT_EQ(texts[0], texts[1]);
        EXPECT_FALSE(texts[0].empty());
    }
}

TEST_F(WholeTableTest, TheThreeDecimalEntriesShareOneConversion) {
    // The list covers a sign, leading blanks, trailing letters, text with no number and an empty
    // string. 70000 is 0x11170 and does not fit in 16 bits, so ordinal 7 is compared in AX alone
    // while 8 and 154 must agree in DX as well.
    for (const char* text : {"12345", "-77", "  +42x", "70000", "-2147483648", "junk", ""}) {
        const FarPtr t = main.text(text);
        CallOutcome asInt = main.thread->call(main.library, 7, {t});
        CallOutcome asLong = main.thread->call(main.library, 8, {t});
        CallOutcome parsed = main.thread->call(main.library, 154, {t});
        ASSERT_TRUE(asInt.returned() && asLong.returned() && parsed.returned()) << text;
        EXPECT_EQ(asLong.regs.dxax(), parsed.regs.dxax()) << text;
        EXPECT_EQ(asInt.regs.ax, parsed.regs.ax) << text;
    }
}

}  // namespace
}  // namespace qrx
