// The lifetime of served resources: one copy per module and process, loaded
// on the first request, discarded when its last use is given back (loaded
// again on the next request), except the accelerator table, which stays.
#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "resources/resource.h"
#include "tests/support/library_fixture.h"

namespace qrx::test {
namespace {

class ResourceServiceTest : public LibraryFixture {
protected:
    Selector get(const LoadedProcess& p, ResourceKind kind, std::uint16_t id) {
        FarPtr out = p.bytes(2);
        EXPECT_EQ(p.thread->HostGetResource(p.library, static_cast<std::uint16_t>(kind), id, out), code::kOk);
        const Selector got = p.word(out);
        p.process->segments().free(out.selector());
        return got;
    }
    std::size_t segmentsOf(const LoadedProcess& p) const { return p.process->segments().segmentsInUse(); }
};

TEST_F(ResourceServiceTest, RepeatedRequestsShareOneCopyAndReleasesFreeIt) {
    boot();
    const std::size_t before = segmentsOf(main);
    const Selector first = get(main, ResourceKind::Dialog, 8960);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(get(main, ResourceKind::Dialog, 8960), first);
    EXPECT_EQ(segmentsOf(main), before + 1);
    EXPECT_NE(get(main, ResourceKind::Menu, 2), first);

    // 101 uses of the dialog: the segment stays until the last is given back.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(main.thread->HostFreeSegment(first), code::kOk) << i;
    EXPECT_TRUE(main.process->segments().segment(first).present);
    ASSERT_EQ(main.thread->HostFreeSegment(first), code::kOk);
    EXPECT_FALSE(main.process->segments().segment(first).present);
    EXPECT_EQ(main.thread->HostFreeSegment(first), code::kAccessDenied);  // nothing left to give back
    EXPECT_EQ(segmentsOf(main), before + 1);  // the menu's

    // Loaded again, whole, on the next request.
    const Selector again = get(main, ResourceKind::Dialog, 8960);
    const auto stored = findLibraryResource(ResourceKind::Dialog, 8960);
    ASSERT_TRUE(stored);
    EXPECT_EQ(main.read(FarPtr::make(again, 0), static_cast<std::uint32_t>(stored->size())),
              std::string(stored->begin(), stored->end()));
}

TEST_F(ResourceServiceTest, TheAcceleratorTableStaysOnceLoaded) {
    boot();
    const Selector table = get(main, ResourceKind::AcceleratorTable, 2);
    ASSERT_EQ(main.thread->HostFreeSegment(table), code::kOk);
    EXPECT_TRUE(main.process->segments().segment(table).present);
    EXPECT_EQ(get(main, ResourceKind::AcceleratorTable, 2), table);
}

TEST_F(ResourceServiceTest, EachProcessHasItsOwnCopyAndCannotWriteIt) {
    boot();
    LoadedProcess other = spawn();
    const Selector mine = get(main, ResourceKind::Dialog, 9216);
    const Selector theirs = get(other, ResourceKind::Dialog, 9216);
    ASSERT_EQ(main.thread->HostFreeSegment(mine), code::kOk);
    EXPECT_TRUE(other.process->segments().segment(theirs).present);
    bool faulted = false;
    try {
        writeByte(other.process->segments(), FarPtr::make(theirs, 0), 0);
    } catch (const ProtectionFault& f) {
        faulted = f.kind() == ProtectionFault::Kind::ReadOnly;
    }
    EXPECT_TRUE(faulted);
}

}  // namespace
}  // namespace qrx::test
