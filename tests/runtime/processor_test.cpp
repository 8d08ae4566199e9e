// The processor-level routines called natively, where no processor runs
// the caller: they end the call with NoProcessor and touch nothing. Their
// work on real registers is tested from 16-bit code (tests/emu/).
#include <gtest/gtest.h>

#include "frame/processor_context.h"
#include "tests/support/library_fixture.h"

namespace qrx::test {
namespace {

// Calls ordinals 59, 61 and 40 through the library's own call path and checks the outcome's
// status, its fault text and a marked record. A second path resolves ordinal 59 to a far entry and
// calls it from inside a thread run, where the failure arrives as a C++ exception. Both tests need
// the process that SetUp boots.
class ProcessorRoutinesTest : public LibraryFixture {
protected:
    void SetUp() override { boot(); }
};

TEST_F(ProcessorRoutinesTest, CalledNativelyTheyFailWithNoProcessorAndWriteNothing) {
    FarPtr record = main.bytes(16);
    // The fill makes a stray write visible: one changed byte among the 16 breaks the final
    // comparison.
    writeText(main.process->segments(), record, std::string(16, '\x5A'));
    struct Case {
        std::uint16_t ordinal;
        CallOutcome outcome;
    } cases[] = {
        {59, main.thread->call(main.library, 59, {record})},
        {61, main.thread->call(main.library, 61, {record})},
        {40, main.thread->call(main.library, 40, {record, 7})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome.status, CallOutcome::Status::NoProcessor) << "ordinal " << c.ordinal;
        EXPECT_NE(c.outcome.faultText().find("no processor context"), std::string::npos) << c.outcome.faultText();
    }
    EXPECT_EQ(main.read(record, 16), std::string(16, '\x5A'));
}

TEST_F(ProcessorRoutinesTest, AFarCallIntoOneOfThemPassesNoProcessorOnToTheCaller) {
    const Memory& mem = main.process->segments();
    FarPtr record = main.bytes(16), entryOut = main.bytes(4);
    // Selector 0 with 59 in the offset asks for the entry by ordinal.
    ASSERT_EQ(main.thread->HostResolveEntry(main.library, FarPtr::make(0, 59), entryOut), 0);
    const FarPtr entry = readFar(mem, entryOut);
    bool sawNoProcessor = false;
    auto trap = main.thread->run([&] {
        const FarPtr sp = main.thread->stackPointer();
        // The argument goes in the four bytes just below the stack pointer, room for one far
        // pointer.
        const FarPtr args = FarPtr::make(sp.selector(), static_cast<std::uint16_t>(sp.offset() - 4));
        writeFar(mem, args, record);
        // Caught inside the run, so the run itself must end without a trap.
        try {
            main.thread->CallEntry(entry, CallerRegisters{}, args);
        } catch (const NoProcessorFault&) {
            sawNoProcessor = true;
        }
    });
    EXPECT_FALSE(trap.has_value()) << trap->describe();
    EXPECT_TRUE(sawNoProcessor);
}

}  // namespace
}  // namespace qrx::test
