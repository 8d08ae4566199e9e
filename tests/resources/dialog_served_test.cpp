// The dialog templates as a tool gets them: by id through the library's
// module handle, from the process and from the kernel's resource service.
#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "resources/dialog_template.h"
#include "resources/resource.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

class DialogServedTest : public test::LibraryFixture {};

TEST_F(DialogServedTest, EveryTemplateComesThroughTheModuleHandleReadOnly) {
    boot();
    const std::uint16_t handle = main.publishedHandle();
    const auto dialog = static_cast<std::uint16_t>(ResourceKind::Dialog);
    for (std::uint16_t id : {8960, 9216, 10496, 12288, 12544, 14592, 16896, 17664, 18176, 18432, 21504, 21760}) {
        SCOPED_TRACE(id);
        const auto direct = main.process->resource(handle, dialog, id);
        ASSERT_TRUE(direct);
        const auto t = readDialogTemplate(*direct);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->id, id);

        FarPtr out = main.bytes(2);
        ASSERT_EQ(main.thread->HostGetResource(handle, dialog, id, out), code::kOk);
        const auto view = main.process->segments().segment(main.word(out));
        ASSERT_TRUE(view.present);
        EXPECT_TRUE(view.readable);
        EXPECT_FALSE(view.writable);
        const std::span<const std::uint8_t> served(view.base, view.size);
        EXPECT_TRUE(std::equal(served.begin(), served.end(), direct->begin(), direct->end()));
        EXPECT_EQ(readDialogTemplate(served), t);
    }
    // An id inside a dialog's block that is not a dialog, and a string id.
    FarPtr out = main.bytes(2);
    for (std::uint16_t id : {8961, 12289, 2})
        EXPECT_EQ(main.thread->HostGetResource(handle, dialog, id, out), code::kResourceNotFound) << id;
    EXPECT_EQ(main.thread->HostGetResource(static_cast<std::uint16_t>(handle + 1), dialog, 8960, out),
              code::kInvalidHandle);
}

}  // namespace
}  // namespace qrx
