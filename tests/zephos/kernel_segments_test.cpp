// The segments the kernel made for itself or for a module are nobody's to
// free or resize: asked by any thread, through the kernel or the library's
// routines, they stay as they are and the next allocation never hands them
// out. A caller's own segments still free.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "tests/support/answering_module.h"
#include "tests/support/library_fixture.h"
#include "zephos/kernel_segments.h"
#include "zephos/module_registry.h"
#include "zephos/segment_space.h"

namespace qrx {
namespace {

// Checks which segments a process may free or resize. The fixture boots a kernel, registers a
// small module and loads it into the main process, so segments of the kernel, the library and a
// second module exist before a test body runs. Requests then go two ways: straight to a thread's
// Host calls, or through the library by the routine numbers below. The segment table is read again
// afterwards, because a refusal code alone would not show that nothing changed.
constexpr std::uint16_t kFreeSegment = 18, kAllocSegment = 43, kResizeSegment = 55;

// A module that keeps the segments its load was given.
class KeepingModule final : public ModuleImage {
public:
    std::string_view name() const override { return "KEEPER"; }
    std::span<const std::uint8_t> initialData() const override { return data_; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        // Both selectors stay 0 until the load has run, so a test may use them only after SetUp()
        // has loaded the module.
        data = site.dataSegment;
        code = site.codeSegment;
        return std::make_unique<test::OneAnswerInstance>(site.codeSegment, "", 0);
    }
    Selector data = 0, code = 0;

private:
    std::uint8_t data_[16] = {1, 2, 3};
};

class KernelSegmentsTest : public test::LibraryFixture {
protected:
    // The order matters: boot() makes the kernel and the main process, and the module must be
    // registered before it can be loaded by name. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        boot();
        kernel->modules().add(keeper);
        std::uint16_t handle = 0;
        ASSERT_EQ(main.process->loadModule("KEEPER", *main.thread, handle), code::kOk);
    }
    KeepingModule keeper;
};

TEST_F(KernelSegmentsTest, NoThreadFreesOrResizesTheKernelsOrAModulesSegments) {
    zephos::Process& p = *main.process;
    // With a second thread, whichever thread asks, the table holds its own stack and data segment
    // as well as those of the other.
    zephos::Thread& other = p.createThread();
    struct Case {
        const char* what;
        Selector selector;
    };
    const Case cases[] = {
        {"the library's instance data", main.instance->dataSegment()},
        {"the library's code", main.instance->codeSegment()},
        {"another module's instance data", keeper.data},
        {"another module's code", keeper.code},
        {"the environment", p.environmentSegment()},
        {"the global information", p.globalInfoSegment()},
        {"the local information", p.localInfoSegment()},
        {"the main thread's stack", main.thread->stackPointer().selector()},
        {"the main thread's data segment", main.thread->dataSegment()},
        {"another thread's stack", other.stackPointer().selector()},
        {"another thread's data segment", other.dataSegment()},
    };
    for (zephos::Thread* asking : {main.thread, &other}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " asked by thread " << asking->id());
            // A segment that was already gone could not show that a refusal protects it, hence the
            // ASSERT.
            const SegmentView before = p.segments().segment(c.selector);
            ASSERT_TRUE(before.present);
            // The resize comes first so that it is tried on a segment still present, whatever the
            // free then does. The new size is the first argument, the selector the second.
            EXPECT_EQ(asking->HostResizeSegment(8, c.selector), code::kAccessDenied);
            EXPECT_EQ(asking->HostFreeSegment(c.selector), code::kAccessDenied);
            const SegmentView after = p.segments().segment(c.selector);
            EXPECT_TRUE(after.present);
            EXPECT_EQ(after.size, before.size);
        }
    }
}

// NlFreeSegment of the library's own data is refused with the kernel's 5;
// the next block is another segment, and the library's state stays its own.
// NlResizeSegment can then only move a copy out; the original stays.
TEST_F(KernelSegmentsTest, TheLibrarysInstanceDataCannotBeFreedOrResizedThroughItsOwnRoutines) {
    const Selector instance = main.instance->dataSegment();
    const std::uint32_t size = main.process->segments().segment(instance).size;
    const std::uint16_t handle = main.publishedHandle();
    // The free routine answers with a code in ax, while the allocating and resizing routines
    // answer with a far pointer in dx:ax.
    EXPECT_EQ(main.thread->call(main.library, kFreeSegment, {FarPtr::make(instance, 0)}).regs.ax,
              code::kAccessDenied);
    // Had the free gone through, the selector could be given out again; several allocations make
    // such a reuse likelier to show.
    for (int i = 0; i < 4; ++i) {
        const FarPtr block = FarPtr::fromRaw(main.thread->call(main.library, kAllocSegment, {64}).regs.dxax());
        ASSERT_FALSE(block.isNull());
        EXPECT_NE(block.selector(), instance);
    }
    const FarPtr moved =
        FarPtr::fromRaw(main.thread->call(main.library, kResizeSegment, {FarPtr::make(instance, 0), 8}).regs.dxax());
    EXPECT_NE(moved.selector(), instance);
    EXPECT_EQ(main.process->segments().segment(instance).size, size);
    EXPECT_EQ(main.publishedHandle(), handle);
}

// One mark per table index, none bleeding into a neighbour's.
TEST(KernelSegmentMarks, EachIndexIsMarkedAndUnmarkedAlone) {
    auto marks = std::make_unique<zephos::KernelSegments>();
    for (std::uint32_t index = 1; index < zephos::KernelSegments::kIndices; ++index) {
        // The index sits above the low three bits of a selector, which are all set here: index 1
        // gives 15 and index 2 gives 23.
        const auto selector = static_cast<Selector>(index * 8 + 7);
        marks->mark(selector);
        ASSERT_TRUE(marks->contains(selector)) << index;
        // The last index has no upper neighbour in the table, so it is left out of this check.
        if (index + 1 < zephos::KernelSegments::kIndices) {
            ASSERT_FALSE(marks->contains(static_cast<Selector>(selector + 8))) << index + 1;
        }
        // Unmarking leaves no mark behind, so the next round starts from an empty set.
        marks->unmark(selector);
        ASSERT_FALSE(marks->contains(selector)) << index;
    }
}

// Read-only and code segments, the caller's own included, are not resized.
TEST_F(KernelSegmentsTest, OnlyTheCallersWritableSegmentsAreResized) {
    zephos::Process& p = *main.process;
    const Selector readOnly = p.segments().allocate(64, zephos::SegmentKind::ReadOnlyData);
    // This local does not hide the namespace in code::kOk below, because lookup of a name before
    // :: ignores variables.
    const Selector code = p.segments().allocate(64, zephos::SegmentKind::ExecuteOnlyCode);
    const Selector data = p.segments().allocate(64);
    EXPECT_EQ(main.thread->HostResizeSegment(16, readOnly), code::kAccessDenied);
    EXPECT_EQ(main.thread->HostResizeSegment(16, code), code::kAccessDenied);
    EXPECT_EQ(main.thread->HostResizeSegment(16, data), code::kOk);
    EXPECT_EQ(p.segments().segment(readOnly).size, 64u);
    EXPECT_EQ(p.segments().segment(data).size, 16u);
}

TEST_F(KernelSegmentsTest, TheCallersOwnSegmentsStillFreeAndResize) {
    zephos::Process& p = *main.process;
    const FarPtr block = FarPtr::fromRaw(main.thread->call(main.library, kAllocSegment, {64}).regs.dxax());
    ASSERT_FALSE(block.isNull());
    // Shrinking from 64 to 16 bytes must give back the same selector and offset.
    EXPECT_EQ(main.thread->call(main.library, kResizeSegment, {block, 16}).regs.dxax(), block.raw()) << "in place";
    EXPECT_EQ(main.thread->call(main.library, kFreeSegment, {block}).regs.ax, code::kOk);
    EXPECT_FALSE(p.segments().segment(block.selector()).present);

    // Two bytes are enough for the one selector that the huge allocation writes here. This segment
    // is freed last because the selector is read from it first.
    FarPtr out = p.newSegment(2);
    ASSERT_EQ(main.thread->HostAllocHuge(2, 16, out, 0, 0), code::kOk);
    const Selector huge = readWord(p.segments(), out);
    EXPECT_EQ(main.thread->HostFreeSegment(huge), code::kOk);
    EXPECT_FALSE(p.segments().segment(huge).present);
    EXPECT_EQ(main.thread->HostFreeSegment(out.selector()), code::kOk) << "a segment made for the caller";
}

}  // namespace
}  // namespace qrx
