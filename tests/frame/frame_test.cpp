#include <gtest/gtest.h>

#include "library/export_table.h"
#include "frame/exports.h"
#include "frame/far_access.h"
#include "frame/frame.h"
#include "messages/messages.h"
#include "library/library_module.h"
#include "tests/support/library_fixture.h"
#include "zephos/thread.h"

namespace qrx {
namespace {

using test::LibraryFixture;

class FrameTest : public LibraryFixture {
protected:
    void SetUp() override { boot(); }

    // A name pointer with selector 0 carries the ordinal in its offset. The kernel stores the
    // address in four bytes of the process's memory, read back through that process's segments. A
    // refused binding fails the test without stopping it.
    FarPtr resolve(const test::LoadedProcess& p, std::uint16_t ordinal) {
        FarPtr out = p.bytes(4);
        EXPECT_EQ(p.thread->HostResolveEntry(p.library, FarPtr::make(0, ordinal), out), 0);
        return readFar(p.process->segments(), out);
    }
};

TEST_F(FrameTest, LoadStoresTheModuleHandleAndTheConstantWordIsOne) {
    EXPECT_EQ(main.word(resolve(main, 16)), main.library);
    EXPECT_EQ(main.word(resolve(main, 93)), 1);
}

TEST_F(FrameTest, FailureReturnIsMinusOneInAllThirtyTwoBitsUnderBothOrdinals) {
    for (std::uint16_t ordinal : {159, 160}) {
        CallOutcome r = main.thread->call(main.library, ordinal, {});
        ASSERT_TRUE(r.returned()) << ordinal;
        // dxax() joins DX and AX, so a 16-bit -1 that left DX at 0 would fail here.
        EXPECT_EQ(r.regs.dxax(), 0xFFFFFFFFu) << ordinal;
    }
}

TEST_F(FrameTest, RecordHostErrorKeepsOnlyTheLatestCodePerProcess) {
    auto other = spawn();
    CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
    // The return value is 0xFFFF whatever code is recorded; the code itself is read back from the
    // instance.
    EXPECT_EQ(RecordHostError(call, 5), 0xFFFF);
    EXPECT_EQ(RecordHostError(call, 32), 0xFFFF);
    EXPECT_EQ(NlLastHostError(*main.instance), 32);
    EXPECT_EQ(NlLastHostError(*other.instance), 0);
}

TEST_F(FrameTest, ExportNamesAreTheOrdinalsInUpperCaseHex) {
    for (const ExportRow& row : exportTable()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", row.ordinal);
        EXPECT_EQ(row.name, hex) << row.routine;
    }
    const ExportRow* b6 = findExportByName("B6");
    ASSERT_NE(b6, nullptr);
    EXPECT_EQ(b6->routine, "NlGetMessage");
    EXPECT_EQ(findExport(160)->thunk, findExport(159)->thunk);
}

// A caller like the emulator: SS:SP names the return address it pushed and
// the arguments lie above it. A routine's frame grows below SP, so the
// return address is never covered, and a routine with a variable argument
// list still finds its values after the fixed ones.
TEST_F(FrameTest, ARoutinesFrameGrowsBelowTheCallersStackPointerNotOverItsReturnAddress) {
    const Memory& mem = main.process->segments();
    zephos::Thread& t = *main.thread;
    const FarPtr top = t.stackPointer();
    const FarPtr output = main.bytes(64);
    const FarPtr texts[] = {output, main.text("<%>"), main.text("mid")};
    struct Case {
        const char* what;
        std::uint16_t ordinal;
        std::uint16_t argumentBytes;
    };
    const Case cases[] = {{"NlBuildArgv, a frame of its own", 60, 0},
                          {"NlFormatStrings, values after its fixed arguments", 179, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FarPtr args = FarPtr::make(top.selector(), static_cast<std::uint16_t>(top.offset() - c.argumentBytes));
        const FarPtr sp = FarPtr::make(args.selector(), static_cast<std::uint16_t>(args.offset() - 4));
        for (std::uint16_t i = 0; i < c.argumentBytes / 4; ++i) writeFar(mem, args + static_cast<std::uint16_t>(4 * i), texts[i]);
        writeLong(mem, sp, 0x52455431);  // the return address
        t.setStackPointer(sp);
        CallerRegisters regs{.ds = t.dataSegment(), .es = t.dataSegment(), .ss = sp.selector(), .sp = sp.offset()};
        CallOutcome r = main.process->module(main.library)->call(t, c.ordinal, regs, args);
        t.setStackPointer(top);
        ASSERT_TRUE(r.returned()) << r.faultText();
        EXPECT_EQ(readLong(mem, sp), 0x52455431u);
    }
    EXPECT_EQ(main.readString(output), "<mid>");
}

// A table with gaps finds each row by ordinal and refuses the gaps, both
// ends and a row exported by ordinal only when asked by name.
TEST(ExportTableTest, ASparseTableFindsItsRowsAndNothingElse) {
    static constexpr ExportRow rows[] = {
        data(1, "1", "One", 0x10), data(3, "3", "Three", 0x30), data(7, "7", "Seven", 0x70),
        {9, "", "", "", ResultWidth::None, nullptr, 0x90, CallForm::Far},
    };
    static_assert(ascendingOrdinals(rows));
    constexpr ExportTable table(rows);
    for (const ExportRow& row : rows) {
        ASSERT_EQ(table.find(row.ordinal), &row) << row.ordinal;
        if (!row.name.empty()) {
            EXPECT_EQ(table.findByName(row.name), &row) << row.ordinal;
        }
    }
    for (std::uint16_t gap : {0, 2, 4, 6, 8, 10, 0xFFFF}) EXPECT_EQ(table.find(gap), nullptr) << gap;
    EXPECT_EQ(table.findByName(""), nullptr);
    EXPECT_EQ(table.findByName("2"), nullptr);
}

TEST_F(FrameTest, DataOrdinalsResolveIntoEachProcesssOwnInstance) {
    auto other = spawn();
    FarPtr mine = resolve(main, 16), theirs = resolve(other, 16);
    writeWord(main.process->segments(), mine, 0x1234);
    // The write went to the first process's word, so the second must still hold its own module
    // handle.
    EXPECT_EQ(other.word(theirs), other.library);
}

TEST_F(FrameTest, ABadArgumentPointerFaultsAtTheDispatcherAndTouchesNothing) {
    FarPtr buffer = main.bytes(4);
    // NlFormatFixed with a buffer selector that names no segment.
    CallOutcome r = main.thread->call(main.library, 176, {255, FarPtr::make(0x7FFF, 0), 16, 4});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::NotPresent);
    // A field that runs past the end of its segment faults before any digit.
    r = main.thread->call(main.library, 176, {255, buffer + 2, 16, 4});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
    // Two of the four digits would have fitted at buffer + 2, yet not even those may be written
    // before the fault.
    EXPECT_EQ(main.read(buffer, 4), std::string(4, '\0'));
}

// A native caller that packed its argument area through checked access
// hands the bytes on, and the glue reads them unchecked; every other area is
// checked. Here the registers claim a checked area of good arguments while
// the area the routine is given is bad: each call must fault, and the
// buffer the good arguments name stays untouched.
TEST_F(FrameTest, OnlyTheAreaTheCallerCheckedSkipsTheGluesCheck) {
    zephos::Thread& t = *main.thread;
    ModuleInstance& library = *main.process->module(main.library);
    const FarPtr buffer = main.bytes(4);
    // NlFormatFixed(value, buffer, field, digits): 10 bytes.
    std::uint8_t good[10];
    storeWord(good, 255);
    storeLong(good + 2, buffer.raw());
    storeWord(good + 6, 16);
    storeWord(good + 8, 4);
    const FarPtr absent = FarPtr::make(0x7FFF, 0);
    const FarPtr stackEnd = FarPtr::make(t.stackPointer().selector(), zephos::Thread::kStackSize - 4);

    CallerRegisters claimed{.ds = t.dataSegment(), .ss = absent.selector(), .sp = absent.offset()};
    claimed.checkedArguments.set(good, sizeof good);
    {
        SCOPED_TRACE("a copy of the registers claims nothing");
        const std::uint16_t ordinal = 176;
        const CallerRegisters copy = claimed;
        CallOutcome r = library.call(t, ordinal, copy, absent);
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::NotPresent);
        CallerRegisters assigned{.ss = absent.selector(), .sp = absent.offset()};
        assigned.checkedArguments.set(good, sizeof good);
        assigned = copy;
        r = library.call(t, ordinal, assigned, absent);
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::NotPresent);
    }
    {
        SCOPED_TRACE("an area elsewhere than SS:SP");
        CallerRegisters other{.ds = t.dataSegment(), .ss = stackEnd.selector(), .sp = stackEnd.offset()};
        other.checkedArguments.set(good, sizeof good);
        CallOutcome r = library.call(t, 176, other, absent);
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::NotPresent);
    }
    {
        SCOPED_TRACE("fewer bytes checked than the routine reads");
        CallerRegisters shorter{.ds = t.dataSegment(), .ss = stackEnd.selector(), .sp = stackEnd.offset()};
        shorter.checkedArguments.set(good, 4);
        CallOutcome r = library.call(t, 176, shorter, stackEnd);
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit);
    }
    EXPECT_EQ(main.read(buffer, 4), std::string(4, '\0'));
    // The claim honoured: the same registers with the area at SS:SP.
    CallOutcome r = library.call(t, 176, claimed, absent);
    ASSERT_TRUE(r.returned()) << r.faultText();
    EXPECT_NE(main.read(buffer, 4), std::string(4, '\0'));
}

TEST_F(FrameTest, EntryAddressesOfRoutinesCanBeCalledButNotRead) {
    FarPtr entry = resolve(main, 176);
    // Zero readable bytes means the address cannot be read as data, though callFar() accepts it.
    EXPECT_EQ(readableBytes(main.process->segments(), entry), 0u);
    FarPtr buffer = main.bytes(4);
    CallOutcome r = main.thread->callFar(entry, {255, buffer, 16, 4});
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(main.read(buffer, 4), "00FF");
    EXPECT_EQ(FarPtr::make(r.regs.dx, r.regs.ax), buffer);
}

TEST_F(FrameTest, BindingByTheExportedNameGivesTheSameEntry) {
    FarPtr byName = main.bytes(4);
    ASSERT_EQ(main.thread->HostResolveEntry(main.library, main.text("B6"), byName), 0);
    // Hex B6 is 182, so the name and the ordinal must give one address. The routine's C++ name and
    // the lower-case form are both unknown names and get 127.
    EXPECT_EQ(readFar(main.process->segments(), byName), resolve(main, 182));
    EXPECT_EQ(main.thread->HostResolveEntry(main.library, main.text("NlGetMessage"), byName), 127);
    EXPECT_EQ(main.thread->HostResolveEntry(main.library, main.text("b6"), byName), 127);
}

TEST_F(FrameTest, UnknownOrdinalsAreRefusedAtBinding) {
    FarPtr out = main.bytes(4);
    // 183 is one past the last ordinal. A bad ordinal gets code 182, a bad name 127.
    EXPECT_EQ(main.thread->HostResolveEntry(main.library, FarPtr::make(0, 183), out), 182);
    EXPECT_EQ(main.thread->call(main.library, 183, {}).status, CallOutcome::Status::NoSuchEntry);
}

}  // namespace
}  // namespace qrx

namespace qrx {
namespace {

TEST_F(FrameTest, LocalFramesComeFromTheCallersStackAndOverflowFaults) {
    const FarPtr sp = main.thread->stackPointer();
    // The stack starts at offset 64 and grows down: 31 bytes round to 32 and land at 32, the next
    // 32 land at 0, and then a single byte more must fault.
    CallContext call(*main.thread, *main.instance, FarPtr::make(sp.selector(), 64));
    {
        LocalFrame a(call, 31);  // rounded to a word
        EXPECT_EQ(a.at(), FarPtr::make(sp.selector(), 32));
        LocalFrame b(call, 32);
        EXPECT_EQ(b.at(), FarPtr::make(sp.selector(), 0));
        EXPECT_THROW(LocalFrame(call, 1), ProtectionFault);
    }
    // Leaving the block gave both frames back, so all 64 bytes fit again.
    LocalFrame again(call, 64);  // released in reverse order
    EXPECT_EQ(again.at(), FarPtr::make(sp.selector(), 0));
}

TEST_F(FrameTest, TheProcessRunnerReportsAFaultRaisedByNativeCode) {
    auto fault = main.thread->run([&] {
        CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
        NlFormatFixed(call, 1, FarPtr::make(0x0FFF, 0), 10, 2);
    });
    ASSERT_TRUE(fault.has_value() && fault->protectionFault().has_value());
    EXPECT_EQ(fault->protectionFault()->kind(), ProtectionFault::Kind::NotPresent);
    // A body that raises nothing gives an empty result.
    EXPECT_FALSE(main.thread->run([] {}).has_value());
}

}  // namespace
}  // namespace qrx
