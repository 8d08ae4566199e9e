// A 16-bit program's far call into the library's code segment at an offset
// that is no export: a general protection trap that names the slot, with
// the caller's return address, never a routine run from a missing row.
#include <gtest/gtest.h>

#include "emu/emulated_program.h"
#include "emu/ne_image.h"
#include "library/library_module.h"
#include "tests/emu/ne_image_builder.h"
#include "tests/support/temp_dir.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"

namespace qrx {
namespace {

using test::NeImageSpec;
using test::NeSegmentSpec;
using test::relocation;

constexpr std::uint8_t kFar = emu::ne::kFarPointer, kSel = emu::ne::kSelector;
constexpr std::uint8_t kByOrdinal = emu::ne::kImportOrdinal;
constexpr std::uint16_t kZephosExit = 2;
constexpr std::uint16_t kNlGetMessage = 182;  // any routine: it names the library's code segment

// `call far QRXNL001-code:offset; push ax; call far ZEPHOS.2`: the selector
// comes from a fixup of a real export, the offset is the test's.
NeImageSpec callingLibraryAt(std::uint16_t offset) {
    NeSegmentSpec code;
    code.bytes = {0x9A, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8), 0xFF, 0xFF,
                  0x50, 0x9A, 0xFF, 0xFF, 0x00, 0x00};
    code.relocations = {relocation(kSel, kByOrdinal, 3, 2, kNlGetMessage),
                        relocation(kFar, kByOrdinal, 7, 1, kZephosExit)};
    NeImageSpec image;
    image.modules = {"ZEPHOS", "QRXNL001"};
    image.segments = {code, NeSegmentSpec{.flags = emu::ne::kData, .minAlloc = 0x1000}};
    return image;
}

TEST(LibrarySlot, AFarCallToAnOffsetThatIsNoExportTrapsAtTheCall) {
    test::TempDir dir;
    zephos::Kernel kernel(zephos::KernelConfig{.drives = {{'C', dir.path()}}});
    kernel.modules().add(libraryModuleImage());
    for (std::uint16_t offset : {0, 0xFFF0}) {
        SCOPED_TRACE(offset);
        zephos::ProcessSpec spec;
        spec.programName = "C:\\T.EXE";
        emu::EmulatedProgram program(kernel, std::move(spec));
        ASSERT_EQ(program.load(callingLibraryAt(offset).build()), std::nullopt);
        const emu::ProgramEnd end = program.run();
        ASSERT_TRUE(end.trap) << end.describe();
        EXPECT_EQ(end.trap->number, 0x0D) << end.describe();
        EXPECT_EQ(end.trap->ip, 5) << "the return address of the call";
        EXPECT_NE(end.describe().find("QRXNL001." + std::to_string(offset)), std::string::npos) << end.describe();
        EXPECT_NE(end.describe().find("no such entry"), std::string::npos) << end.describe();
    }
}

}  // namespace
}  // namespace qrx
