// The NE loader on small images written for the purpose: the registers a
// program starts with, the data segment its header grows, the 64 KB bound
// of a segment, and a table of images it must refuse, each with its
// reason.
#include "emu/ne_loader.h"

#include <gtest/gtest.h>

#include <functional>

#include "emu/emulated_program.h"
#include "emu/ne_image.h"
#include "library/library_module.h"
#include "tests/emu/ne_image_builder.h"
#include "tests/support/temp_dir.h"
#include "zephos/kernel.h"
#include "zephos/module_registry.h"
#include "zephos/process.h"

namespace qrx {
namespace {

using test::NeImageSpec;
using test::NeSegmentSpec;
using test::relocation;

constexpr std::uint8_t kFar = emu::ne::kFarPointer, kNear = emu::ne::kOffset, kSel = emu::ne::kSelector;
constexpr std::uint8_t kInternal = emu::ne::kInternal, kByOrdinal = emu::ne::kImportOrdinal,
                       kByName = emu::ne::kImportName;
constexpr std::uint16_t kZephosExit = 2;

// Code that writes the last byte of its data segment (DS:CX-1) and exits
// with CX as its result code: `mov bx, cx; dec bx; mov byte [bx], 5A;
// push cx; call far ZEPHOS.2`.
NeSegmentSpec exitWithCx() {
    NeSegmentSpec code;
    code.bytes = {0x89, 0xCB, 0x4B, 0xC6, 0x07, 0x5A, 0x51, 0x9A, 0xFF, 0xFF, 0x00, 0x00};
    code.relocations = {relocation(kFar, kByOrdinal, 8, 1, kZephosExit)};
    return code;
}

NeImageSpec smallProgram() {
    NeImageSpec image;
    image.modules = {"ZEPHOS"};
    image.segments = {exitWithCx(), NeSegmentSpec{.flags = emu::ne::kData, .minAlloc = 0x1000}};
    return image;
}

class NeLoaderTest : public ::testing::Test {
protected:
    emu::EmulatedProgram& fresh() {
        if (!kernel) {
            // Whoever assembles a process adds the modules it may bind.
            kernel = std::make_unique<zephos::Kernel>(zephos::KernelConfig{.drives = {{'C', dir.path()}}});
            kernel->modules().add(libraryModuleImage());
        }
        zephos::ProcessSpec spec;
        spec.programName = "C:\\T.EXE";
        program = std::make_unique<emu::EmulatedProgram>(*kernel, std::move(spec));
        return *program;
    }
    // The loader's answer for an image: its start registers, or why not.
    std::variant<emu::LoadedProgram, std::string> load(const std::vector<std::uint8_t>& bytes) {
        auto parsed = emu::parseNeImage(bytes);
        if (auto* error = std::get_if<std::string>(&parsed)) return "not a program: " + *error;
        emu::EmulatedProgram& p = fresh();
        return emu::loadNeProgram(p.machine(), p.process(), p.thread(), std::get<emu::NeImage>(parsed));
    }
    std::uint32_t segmentSize(Selector sel) { return program->process().segments().segment(sel).size; }

    test::TempDir dir;
    std::unique_ptr<zephos::Kernel> kernel;
    std::unique_ptr<emu::EmulatedProgram> program;
};

TEST_F(NeLoaderTest, TheProgramStartsWithTheRegistersOfTheSystem) {
    NeImageSpec spec = smallProgram();
    spec.ip = 2;
    spec.sp = 0x0800;
    auto loaded = load(spec.build());
    ASSERT_TRUE(std::holds_alternative<emu::LoadedProgram>(loaded)) << std::get<std::string>(loaded);
    const auto& p = std::get<emu::LoadedProgram>(loaded);
    ASSERT_EQ(p.segments.size(), 2u);
    const emu::StartRegisters& r = p.start;
    EXPECT_EQ(r.cs, p.segments[0]);
    EXPECT_EQ(r.ip, 2);
    EXPECT_EQ(r.ss, p.segments[1]);
    EXPECT_EQ(r.sp, 0x0800);
    EXPECT_EQ(r.ds, p.segments[1]);
    EXPECT_EQ(r.es, p.segments[1]);
    EXPECT_EQ(r.ax, program->process().environmentSegment());
    EXPECT_EQ(r.bx, program->process().commandLineOffset());
    EXPECT_EQ(r.cx, 0x1000);
    EXPECT_NE(r.ax, 0);

    // A stack segment of its own (64 KB) with SP 0: the first push wraps
    // to its top; the program still runs and exits with CX.
    spec = smallProgram();
    spec.segments.push_back(NeSegmentSpec{.flags = emu::ne::kData});
    spec.ss = 3;
    spec.sp = 0;
    spec.stack = 0x100;
    loaded = load(spec.build());
    ASSERT_TRUE(std::holds_alternative<emu::LoadedProgram>(loaded)) << std::get<std::string>(loaded);
    EXPECT_EQ(std::get<emu::LoadedProgram>(loaded).start.sp, 0);
    EXPECT_EQ(std::get<emu::LoadedProgram>(loaded).start.ss, std::get<emu::LoadedProgram>(loaded).segments[2]);
    emu::EmulatedProgram& run = fresh();
    ASSERT_EQ(run.load(spec.build()), std::nullopt);
    EXPECT_EQ(run.run().describe(), "exit 4352");
}

// The header's stack and heap grow the automatic data segment, whose size
// CX holds at the start: the program writes its last byte and exits with
// CX. A stack pointer of 0 in that segment is the top of its stack, just
// below the heap.
TEST_F(NeLoaderTest, HeapAndStackGrowTheDataSegmentThatCxNames) {
    const struct {
        std::uint16_t heap, stack, sp;
        std::uint16_t cx, startSp;
    } cases[] = {
        {0x0200, 0x0100, 0, 0x1300, 0x1100},
        {0x0000, 0x0400, 0, 0x1400, 0x1400},
        {0x0300, 0x0000, 0x0F00, 0x1300, 0x0F00},
        {0x0000, 0x0000, 0x0FF0, 0x1000, 0x0FF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "heap " << c.heap << ", stack " << c.stack << ", sp " << c.sp);
        NeImageSpec spec = smallProgram();
        spec.heap = c.heap;
        spec.stack = c.stack;
        spec.sp = c.sp;
        const auto bytes = spec.build();
        auto loaded = load(bytes);
        ASSERT_TRUE(std::holds_alternative<emu::LoadedProgram>(loaded)) << std::get<std::string>(loaded);
        const auto& p = std::get<emu::LoadedProgram>(loaded);
        EXPECT_EQ(p.start.cx, c.cx);
        EXPECT_EQ(p.start.sp, c.startSp);
        EXPECT_EQ(segmentSize(p.segments[1]), c.cx);

        emu::EmulatedProgram& run = fresh();
        ASSERT_EQ(run.load(bytes), std::nullopt);
        const emu::ProgramEnd end = run.run();
        ASSERT_TRUE(end.exited()) << end.describe();
        EXPECT_EQ(end.resultCode, c.cx);
    }
}

// 65,536 bytes is a whole segment and loads; one byte more is refused,
// naming the segment, whether the header's heap and stack or the near
// slots of a code segment add it. CX holds 0 for a 64 KB data segment.
TEST_F(NeLoaderTest, ASegmentOf64KbLoadsAndOneByteMoreIsRefused) {
    NeImageSpec data = smallProgram();
    data.segments[1].minAlloc = 0xFFFE;
    data.heap = 1;
    data.stack = 1;
    data.sp = 0x0010;
    auto loaded = load(data.build());
    ASSERT_TRUE(std::holds_alternative<emu::LoadedProgram>(loaded)) << std::get<std::string>(loaded);
    EXPECT_EQ(segmentSize(std::get<emu::LoadedProgram>(loaded).segments[1]), 0x10000u);
    EXPECT_EQ(std::get<emu::LoadedProgram>(loaded).start.cx, 0);
    data.heap = 2;
    EXPECT_EQ(std::get<std::string>(load(data.build())), "cannot load T: segment 2 needs more than 64 KB");

    // A code segment of 65,534 bytes and two near references: a near slot each.
    NeImageSpec code = smallProgram();
    code.segments[0].bytes.resize(0xFFFE, 0x90);
    code.segments[0].bytes[0x100] = code.segments[0].bytes[0x101] = 0xFF;
    code.segments[0].bytes[0x102] = code.segments[0].bytes[0x103] = 0xFF;
    code.segments[0].relocations.push_back(relocation(kNear, kByOrdinal, 0x100, 1, 1));
    code.segments[0].relocations.push_back(relocation(kNear, kByOrdinal, 0x102, 1, 3));
    loaded = load(code.build());
    ASSERT_TRUE(std::holds_alternative<emu::LoadedProgram>(loaded)) << std::get<std::string>(loaded);
    EXPECT_EQ(segmentSize(std::get<emu::LoadedProgram>(loaded).segments[0]), 0x10000u);
    code.segments[0].bytes.push_back(0x90);
    EXPECT_EQ(std::get<std::string>(load(code.build())), "cannot load T: segment 1 needs more than 64 KB");
}

// A fixup fits when its last byte is the segment's: a low byte on the very
// last byte is written, a word there would run past the end.
TEST_F(NeLoaderTest, AFixupOnASegmentsLastByteFitsByItsWidth) {
    NeImageSpec image = smallProgram();
    image.segments[0].bytes.push_back(0x00);  // after the exiting call, never run
    const std::uint16_t last = static_cast<std::uint16_t>(image.segments[0].bytes.size() - 1);
    constexpr std::uint8_t kAdded = kInternal | emu::ne::kAdditive;
    image.segments[0].relocations.push_back(relocation(emu::ne::kLowByte, kAdded, last, 2, 0x1234));
    auto loaded = load(image.build());
    ASSERT_TRUE(std::holds_alternative<emu::LoadedProgram>(loaded)) << std::get<std::string>(loaded);
    const SegmentView code = program->process().segments().segment(std::get<emu::LoadedProgram>(loaded).segments[0]);
    ASSERT_EQ(code.size, last + 1u);
    EXPECT_EQ(code.base[last], 0x34);

    image.segments[0].relocations.back() = relocation(kNear, kAdded, last, 2, 0x1234);
    EXPECT_EQ(std::get<std::string>(load(image.build())),
              "cannot load T: segment 1: relocation 2: its site lies outside the segment");
}

// Images the loader must refuse, each hand-patched from a program that
// loads, with the exact reason.
TEST_F(NeLoaderTest, ImagesThatCannotRunAreRefusedWithTheirReason) {
    using Patch = std::function<void(NeImageSpec&)>;
    using BytePatch = std::function<void(std::vector<std::uint8_t>&)>;
    const auto word = [](std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v) {
        f[at] = static_cast<std::uint8_t>(v);
        f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    constexpr std::size_t ne = NeImageSpec::kHeader;
    const auto relocate = [](std::array<std::uint8_t, 8> r) {
        return [r](NeImageSpec& s) { s.segments[0].relocations.push_back(r); };
    };
    const struct {
        const char* what;
        Patch patch;
        BytePatch bytes;
        const char* refusal;
    } cases[] = {
        {"no NE signature", nullptr, [&](auto& f) { f[ne + 1] = 'X'; }, "not a program: no NE header"},
        {"a stub that points past the file", nullptr, [&](auto& f) { word(f, 0x3C, 0x7000); },
         "not a program: no NE header"},
        {"alignment shift 17", nullptr, [&](auto& f) { word(f, ne + 0x32, 17); },
         "not a program: alignment shift 17 is out of range"},
        {"no segments", nullptr, [&](auto& f) { word(f, ne + 0x1C, 0); }, "not a program: segment count 0"},
        {"255 segments", nullptr, [&](auto& f) { word(f, ne + 0x1C, 255); }, "not a program: segment count 255"},
        {"CS names segment 3", [](auto& s) { s.cs = 3; }, nullptr, "not a program: the start names no segment"},
        {"SS names segment 0", [](auto& s) { s.ss = 0; }, nullptr, "not a program: the start names no segment"},
        {"the data segment is 3", [](auto& s) { s.autoData = 3; }, nullptr,
         "not a program: the data segment is not in the table"},
        {"imported names after the entry table", nullptr, [&](auto& f) { word(f, ne + 0x2A, 0xF000); },
         "not a program: the imported names table ends before it starts"},
        {"a module reference to an empty name", nullptr, [&](auto& f) { word(f, f[ne + 0x28] + ne, 0); },
         "not a program: module reference 1 names nothing"},
        {"constant entries", [](auto& s) { s.entryTable = {1, 0xFE, 0, 0, 0, 0}; }, nullptr,
         "not a program: bad entry table"},
        {"an entry in segment 3", [](auto& s) { s.entryTable = {1, 3, 1, 0, 0, 0}; }, nullptr,
         "not a program: bad entry table"},
        {"an entry past the table's length", [](auto& s) { s.entryTable = {2, 1, 1, 0, 0, 1, 2}; }, nullptr,
         "not a program: bad entry table"},
        // Just past the table's end, where a read would overrun it (the
        // sanitizer build sees that).
        {"a module reference past the imported names", nullptr,
         [&](auto& f) { word(f, f[ne + 0x28] + ne, smallProgram().importNameOffset(0)); },
         "not a program: module reference 1 names nothing"},
        {"an imported name past its table",
         relocate(relocation(kFar, kByName, 0, 1, smallProgram().importNameOffset(0))), nullptr,
         "cannot load T: segment 1: relocation 2: its target cannot be resolved: ZEPHOS exports no such name"},
        {"constant entries, where 254 segments would make them look like segment entries",
         [](auto& s) {
             s.segments.resize(254, NeSegmentSpec{.flags = emu::ne::kData, .minAlloc = 16});
             s.entryTable = {1, 0xFE, 1, 0, 0, 0};
         },
         nullptr, "not a program: bad entry table"},
        {"a segment table past the file", nullptr, [&](auto& f) { word(f, ne + 0x22, 0xFFF0); },
         "not a program: the segment table lies outside the file"},
        {"segment 2's bytes past the file", [](auto& s) { s.segments[1].bytes = {1, 2, 3}; },
         [](auto& f) { f.resize(f.size() - 1); }, "not a program: segment 2 lies outside the file"},
        {"relocations past the file", nullptr, [](auto& f) { f.resize(f.size() - 1); },
         "not a program: the relocations of segment 1 lie outside the file"},
        {"a module that is nowhere", [](auto& s) { s.modules = {"NOSUCH"}; }, nullptr,
         "cannot load T: segment 1: relocation 1: its target cannot be resolved: module NOSUCH was not found"},
        {"module reference 2 of 1", relocate(relocation(kFar, kByOrdinal, 0, 2, 1)), nullptr,
         "cannot load T: segment 1: relocation 2: its target cannot be resolved: module reference 2 is not in the "
         "table"},
        {"an ordinal the module lacks", relocate(relocation(kFar, kByOrdinal, 0, 1, 999)), nullptr,
         "cannot load T: segment 1: relocation 2: its target cannot be resolved: ZEPHOS exports no ordinal 999"},
        {"a name the module lacks",
         [](auto& s) {
             s.importNames = {"NOSUCHENTRY"};
             s.segments[0].relocations.push_back(relocation(kFar, kByName, 0, 1, s.importNameOffset(0)));
         },
         nullptr,
         "cannot load T: segment 1: relocation 2: its target cannot be resolved: ZEPHOS exports no NOSUCHENTRY"},
        {"an internal reference to segment 3", relocate(relocation(kSel, kInternal, 0, 3, 0)), nullptr,
         "cannot load T: segment 1: relocation 2: its target cannot be resolved: it names segment 3"},
        {"a movable reference to no entry", relocate(relocation(kFar, kInternal, 0, 0xFF, 7)), nullptr,
         "cannot load T: segment 1: relocation 2: its target cannot be resolved: entry 7 is not in the entry table"},
        {"an operating-system fixup", relocate(relocation(kFar, 3, 0, 1, 1)), nullptr,
         "cannot load T: segment 1: relocation 2: its target cannot be resolved: operating-system fixups are not "
         "supported"},
        {"source type 7", relocate(relocation(7, kInternal, 0, 1, 0)), nullptr,
         "cannot load T: segment 1: relocation 2: source type 7 is not supported"},
        {"a site past the segment", relocate(relocation(kFar, kInternal, 0x0FFE, 2, 0)), nullptr,
         "cannot load T: segment 1: relocation 2: its site lies outside the segment"},
        {"a chain that loops",
         [](auto& s) {
             // The far call's operand names itself as the next site, and
             // the offset written there (8) names it again.
             s.segments[0].bytes[8] = 8;
             s.segments[0].bytes[9] = 0;
             s.segments[0].relocations[0] = relocation(kFar, kInternal, 8, 1, 8);
         },
         nullptr, "cannot load T: segment 1: relocation 1: its chain loops"},
        {"near references to two modules",
         [](auto& s) {
             s.modules.push_back("QRXNL001");
             s.segments[0].bytes.insert(s.segments[0].bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF});
             s.segments[0].relocations.push_back(relocation(kNear, kByOrdinal, 12, 1, 1));
             s.segments[0].relocations.push_back(relocation(kNear, kByOrdinal, 14, 2, 124));
         },
         nullptr,
         "cannot load T: segment 1: relocation 3: its target cannot be resolved: near references of one segment go "
         "to more than one module"},
        {"a near reference in a data segment",
         [](auto& s) {
             s.segments[1].bytes = {0xFF, 0xFF};
             s.segments[1].relocations = {relocation(kNear, kByOrdinal, 0, 1, 1)};
         },
         nullptr,
         "cannot load T: segment 2: relocation 1: its target cannot be resolved: a near reference to an import lies "
         "in a data segment"},
    };
    // The program they are patched from loads.
    ASSERT_TRUE(std::holds_alternative<emu::LoadedProgram>(load(smallProgram().build())));
    for (const auto& c : cases) {
        NeImageSpec spec = smallProgram();
        if (c.patch) c.patch(spec);
        auto bytes = spec.build();
        if (c.bytes) c.bytes(bytes);
        auto loaded = load(bytes);
        ASSERT_TRUE(std::holds_alternative<std::string>(loaded)) << c.what << " loaded";
        EXPECT_EQ(std::get<std::string>(loaded), c.refusal) << c.what;
    }
}

// Entries of fixed and movable segments up to the table's length, which
// need no terminating zero there, and skipped ordinals between them.
TEST_F(NeLoaderTest, TheEntryTableIsReadToItsLength) {
    NeImageSpec spec = smallProgram();
    // Ordinal 1 in segment 1 at 0003; 2 and 3 skipped; 4 movable, segment 2 at 0010.
    spec.entryTable = {1, 1, 1, 3, 0, 2, 0, 1, 0xFF, 1, 0xCD, 0x3F, 2, 0x10, 0x00};
    auto parsed = emu::parseNeImage(spec.build());
    ASSERT_TRUE(std::holds_alternative<emu::NeImage>(parsed)) << std::get<std::string>(parsed);
    const auto& image = std::get<emu::NeImage>(parsed);
    ASSERT_EQ(image.entries.size(), 2u);
    EXPECT_EQ(image.entries[0].ordinal, 1);
    EXPECT_EQ(image.entries[0].segment, 1);
    EXPECT_EQ(image.entries[0].offset, 3);
    EXPECT_EQ(image.entries[1].ordinal, 4);
    EXPECT_EQ(image.entries[1].segment, 2);
    EXPECT_EQ(image.entries[1].offset, 0x10);
}

// The largest alignment shift, 16, is read: a file whose segments hold no
// bytes in it does not depend on it.
TEST_F(NeLoaderTest, AnAlignmentShiftOf16IsRead) {
    NeImageSpec spec;
    spec.segments = {NeSegmentSpec{.minAlloc = 16}, NeSegmentSpec{.flags = emu::ne::kData, .minAlloc = 16}};
    auto bytes = spec.build();
    bytes[NeImageSpec::kHeader + 0x32] = 16;
    auto parsed = emu::parseNeImage(bytes);
    ASSERT_TRUE(std::holds_alternative<emu::NeImage>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<emu::NeImage>(parsed).segments.size(), 2u);
}

// A refused load gives back every segment it made: the next one made
// has the selector it would have had.
TEST_F(NeLoaderTest, ARefusedLoadLeavesNoSegmentBehind) {
    NeImageSpec spec = smallProgram();
    spec.segments[0].relocations.push_back(relocation(kSel, kInternal, 0, 3, 0));
    emu::EmulatedProgram& p = fresh();
    const Selector before = p.process().segments().allocate(16, zephos::SegmentKind::Data);
    p.process().segments().free(before);
    ASSERT_NE(p.load(spec.build()), std::nullopt);
    const Selector after = p.process().segments().allocate(16, zephos::SegmentKind::Data);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace qrx
