// Each subsystem reaches its own state through the instance's typed slots:
// the library's instance hands every slot its own member, and an instance
// that carries no such subsystem (another module's) is refused instead of
// read as if it were the library's.
#include <gtest/gtest.h>

#include <stdexcept>

#include "frame/call_context.h"
#include "frame/instance_core.h"
#include "messages/message_data.h"
#include "messages/message_state.h"
#include "probe/probe_data.h"
#include "probe/probe_state.h"
#include "runtime/runtime_data.h"
#include "runtime/runtime_state.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

using test::LibraryFixture;

class InstanceSlotsTest : public LibraryFixture {
protected:
    void SetUp() override { boot(); }
};

TEST_F(InstanceSlotsTest, EachSubsystemGetsItsOwnStateOfTheCallingProcess) {
    const test::LoadedProcess other = spawn();
    for (const test::LoadedProcess* p : {static_cast<const test::LoadedProcess*>(&main), &other}) {
        CallContext call(*p->thread, *p->instance, p->thread->stackPointer());
        EXPECT_EQ(&messageState(call), &p->instance->messages);
        EXPECT_EQ(&runtimeState(call), &p->instance->runtime);
        EXPECT_EQ(&probeState(call), &p->instance->probe);
    }
    EXPECT_NE(&main.instance->runtime, &other.instance->runtime);
    // Each region's items lie where the library put the region.
    EXPECT_EQ(message_data::at(*main.instance, message_data::kPathVariableName).offset(), 8);
    EXPECT_EQ(runtime_data::at(*main.instance, runtime_data::kCharClass).offset(), 32);
    EXPECT_EQ(probe_data::at(*main.instance, probe_data::kDefaultOriginator).offset(), 32 + 2048);
}

// An instance of a module with none of the library's subsystems.
class BareInstance final : public InstanceCore {
public:
    using InstanceCore::InstanceCore;
};

TEST_F(InstanceSlotsTest, AnInstanceWithoutTheSubsystemIsRefused) {
    BareInstance bare(main.instance->dataSegment(), main.instance->codeSegment());
    CallContext call(*main.thread, bare, main.thread->stackPointer());
    EXPECT_THROW(messageState(call), std::logic_error);
    EXPECT_THROW(runtimeState(call), std::logic_error);
    EXPECT_THROW(probeState(call), std::logic_error);
    EXPECT_THROW(message_data::at(bare, message_data::kPathVariableName), std::logic_error);
    EXPECT_THROW(runtime_data::at(bare, runtime_data::kArgc), std::logic_error);
    EXPECT_THROW(probe_data::at(bare, probe_data::kRequestTag), std::logic_error);
}

}  // namespace
}  // namespace qrx
