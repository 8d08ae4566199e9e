// The processor-level routines called natively, where no processor runs
// the caller: they end the call with NoProcessor and touch nothing. Their
// work on real registers is tested from 16-bit code (tests/emu/).
#include <gtest/gtest.h>

#include "tests/support/library_fixture.h"

namespace qrx::test {
namespace {

class ProcessorRoutinesTest : public LibraryFixture {
protected:
    void SetUp() override { boot(); }
};

TEST_F(ProcessorRoutinesTest, CalledNativelyTheyFailWithNoProcessorAndWriteNothing) {
    FarPtr record = main.bytes(16);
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

}  // namespace
}  // namespace qrx::test
