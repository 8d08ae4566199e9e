// A routine bound once and called with its packed argument area answers as
// the same routine called by ordinal: results, faults, an ending process,
// and modules loaded after the binding.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame/bound_routine.h"
#include "frame/far_access.h"
#include "library/library_module.h"
#include "tests/support/answering_module.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx {
namespace {

constexpr std::uint16_t kFormatFixed = 176;  // value, buffer, radix, width: "wpww"
constexpr std::uint16_t kAbsLong = 38;       // "l"
constexpr std::uint16_t kExitProcess = 17;   // "w"
constexpr std::uint16_t kModuleHandleItem = 16;

// A module of a name of its own whose entry 1 answers a fixed word.
class NamedAnswering final : public ModuleImage {
public:
    NamedAnswering(std::string name, std::uint16_t answer) : name_(std::move(name)), answer_(answer) {}
    std::string_view name() const override { return name_; }
    std::span<const std::uint8_t> initialData() const override { return data_; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        return std::make_unique<test::OneAnswerInstance>(site.codeSegment, "w", answer_);
    }

private:
    std::string name_;
    std::uint16_t answer_;
    std::uint8_t data_[2] = {};
};

class BoundRoutineTest : public ::testing::Test {
protected:
    BoundRoutineTest() {
        kernel.modules().add(libraryModuleImage());
        EXPECT_EQ(process.loadModule("QRXNL001", thread, library), 0);
    }
    std::string text(FarPtr at, std::uint16_t n) {
        return std::string(reinterpret_cast<const char*>(readSpan(process.segments(), at, n).data()), n);
    }

    zephos::Kernel kernel;
    zephos::Process& process = kernel.createProcess();
    zephos::Thread& thread = process.mainThread();
    std::uint16_t library = 0;
};

TEST_F(BoundRoutineTest, ABoundCallAnswersAsACallByOrdinal) {
    const auto routine = thread.bind(library, kFormatFixed);
    ASSERT_TRUE(routine);
    EXPECT_EQ(routine->layout(), "wpww");
    EXPECT_EQ(routine->argumentBytes(), 10u);
    EXPECT_EQ(routine->ordinal(), kFormatFixed);

    const FarPtr buffer = process.newSegment(8);
    PackedArguments args(*routine);
    EXPECT_EQ(args.size(), 10u);
    args.set(1, buffer);
    args.set(2, 16);
    args.set(3, 4);
    const auto value = args.slot(0);
    const FarPtr sp = thread.stackPointer();
    // Values that change are set again between calls; the rest stay.
    for (const std::uint32_t v : {0xBEEFu, 0x1234u, 0x10000u + 0xCAFEu}) {
        args.set(value, v);
        const CallOutcome bound = thread.call(*routine, args);
        ASSERT_TRUE(bound.returned()) << bound.faultText();
        const std::string got = text(buffer, 4);
        const CallOutcome byOrdinal = thread.call(library, kFormatFixed, {v & 0xFFFF, buffer, 16, 4});
        ASSERT_TRUE(byOrdinal.returned());
        EXPECT_EQ(got, text(buffer, 4)) << std::hex << v;
        EXPECT_EQ(bound.regs.dxax(), byOrdinal.regs.dxax()) << std::hex << v;
        EXPECT_EQ(thread.stackPointer(), sp);
    }
    EXPECT_EQ(text(buffer, 4), "CAFE");  // a word keeps its low 16 bits

    // A long crosses whole: NlAbsLong of -100000.
    const auto abs = thread.bind(library, kAbsLong);
    ASSERT_TRUE(abs);
    PackedArguments along(*abs);
    along.set(0, static_cast<std::uint32_t>(-100000));
    const CallOutcome r = thread.call(*abs, along);
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.regs.dxax(), 100000u);
}

TEST_F(BoundRoutineTest, OnlyRoutinesOfLoadedModulesBind) {
    EXPECT_FALSE(thread.bind(library, kModuleHandleItem));  // a data item
    EXPECT_FALSE(thread.bind(library, 999));
    EXPECT_FALSE(thread.bind(0x7770, 1));  // no such module
    EXPECT_FALSE(thread.bind(0, kFormatFixed));
}

TEST_F(BoundRoutineTest, AnAreaOfAnotherLayoutIsNoSuchEntry) {
    const auto format = thread.bind(library, kFormatFixed);
    const auto abs = thread.bind(library, kAbsLong);
    ASSERT_TRUE(format && abs);
    const FarPtr sp = thread.stackPointer();
    EXPECT_EQ(thread.call(*format, PackedArguments(*abs)).status, CallOutcome::Status::NoSuchEntry);
    EXPECT_EQ(thread.call(*abs, PackedArguments(*format)).status, CallOutcome::Status::NoSuchEntry);
    EXPECT_EQ(thread.stackPointer(), sp);
    // Setting past the layout, just past it included, changes nothing.
    PackedArguments args(*abs);
    for (const std::size_t past : {1u, 5u}) {
        args.set(past, 0xFFFFFFFFu);
        args.set(args.slot(past), 0xFFFFFFFFu);
        EXPECT_EQ(args.slot(past).width, 0) << past;
    }
    EXPECT_EQ(loadLong(args.data()), 0u);
    EXPECT_EQ(args.slot(0).width, 4);
}

TEST_F(BoundRoutineTest, FaultsAndAFullStackFaultAsByOrdinal) {
    const auto routine = thread.bind(library, kFormatFixed);
    ASSERT_TRUE(routine);
    PackedArguments args(*routine);
    args.set(0, 0xBEEF);
    args.set(1, FarPtr::make(0x7777, 0));  // no such segment
    args.set(2, 16);
    args.set(3, 4);
    const CallOutcome bad = thread.call(*routine, args);
    ASSERT_EQ(bad.status, CallOutcome::Status::Faulted);
    ASSERT_TRUE(bad.fault);
    EXPECT_EQ(bad.fault->kind(), ProtectionFault::Kind::NotPresent);
    EXPECT_EQ(bad.fault->address(), FarPtr::make(0x7777, 0));

    // A stack with room for less than the area: a stack fault, the
    // stack pointer as it was.
    const FarPtr sp = thread.stackPointer();
    thread.setStackPointer(FarPtr::make(sp.selector(), 8));
    args.set(1, process.newSegment(8));
    const CallOutcome full = thread.call(*routine, args);
    ASSERT_EQ(full.status, CallOutcome::Status::Faulted);
    ASSERT_TRUE(full.fault);
    EXPECT_EQ(full.fault->kind(), ProtectionFault::Kind::StackOverflow);
    EXPECT_EQ(full.fault->length(), 10u);
    EXPECT_EQ(thread.stackPointer(), FarPtr::make(sp.selector(), 8));
    thread.setStackPointer(FarPtr::make(sp.selector(), 10));
    EXPECT_TRUE(thread.call(*routine, args).returned());
    thread.setStackPointer(sp);
}

TEST_F(BoundRoutineTest, StaysBoundWhileFurtherModulesLoad) {
    const auto routine = thread.bind(library, kFormatFixed);
    ASSERT_TRUE(routine);
    // More modules than the process finds without its lock, so that its
    // list of modules grows and moves.
    std::vector<std::unique_ptr<NamedAnswering>> images;
    std::vector<std::optional<BoundRoutine>> others;
    for (std::uint16_t i = 0; i < 40; ++i) {
        images.push_back(std::make_unique<NamedAnswering>("ANS" + std::to_string(i), static_cast<std::uint16_t>(i)));
        kernel.modules().add(*images.back());
        std::uint16_t handle = 0;
        ASSERT_EQ(process.loadModule(images.back()->name(), thread, handle), 0);
        // A module without rows of its own binds through its call(), and
        // only the routines it has.
        others.push_back(thread.bind(handle, 1));
        ASSERT_TRUE(others.back());
        EXPECT_EQ(others.back()->layout(), "w");
        EXPECT_FALSE(thread.bind(handle, 2));
    }
    const FarPtr buffer = process.newSegment(8);
    PackedArguments args(*routine);
    args.set(0, 0xF00D);
    args.set(1, buffer);
    args.set(2, 16);
    args.set(3, 4);
    ASSERT_TRUE(thread.call(*routine, args).returned());
    EXPECT_EQ(text(buffer, 4), "F00D");
    for (std::uint16_t i = 0; i < others.size(); ++i) {
        PackedArguments word(*others[i]);
        const CallOutcome r = thread.call(*others[i], word);
        ASSERT_TRUE(r.returned());
        EXPECT_EQ(r.regs.ax, i);
    }
}

TEST_F(BoundRoutineTest, ABoundCallInAnEndedProcessEndsAsByOrdinal) {
    const auto exit = thread.bind(library, kExitProcess);
    const auto format = thread.bind(library, kFormatFixed);
    ASSERT_TRUE(exit && format);
    PackedArguments code(*exit);
    code.set(0, 3);
    const CallOutcome ended = thread.call(*exit, code);
    EXPECT_EQ(ended.status, CallOutcome::Status::Terminated);
    EXPECT_EQ(ended.regs.ax, 3);
    ASSERT_TRUE(process.ending());
    // Afterwards a bound call runs nothing, as a call by ordinal.
    const CallOutcome after = thread.call(*format, PackedArguments(*format));
    EXPECT_EQ(after.status, CallOutcome::Status::Terminated);
    EXPECT_EQ(after.regs.ax, 3);
    EXPECT_EQ(thread.call(library, kFormatFixed, {1, FarPtr{}, 16, 4}).status, CallOutcome::Status::Terminated);
}

}  // namespace
}  // namespace qrx
