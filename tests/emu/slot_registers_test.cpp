// What a routine called through a slot sees of its caller: the registers
// every call reads (CS:IP of the return, SS:SP) at once, DS through a near
// pointer, and through fullRegisters every other one exactly as the
// caller had it, at far and
// near slots (REGISTERS.EXE against the module REGSEEN below). The stack
// segment's return address follows the segment when it moves.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <stdexcept>
#include <vector>

#include "frame/exports.h"
#include "frame/processor_context.h"
#include "frame/table_module.h"
#include "emu/ne_image.h"
#include "tests/emu/ne_image_builder.h"
#include "tests/emu/program_fixture.h"

namespace qrx::test {
namespace {

struct Seen {
    CallerRegisters partial;
    CallerRegisters full;
    std::uint16_t argument;
    Selector nearSegment;  // of a near pointer the routine formed
};
std::vector<Seen>* seen = nullptr;

// REGSEEN.1: records the caller's registers, answers its word plus one.
std::uint16_t RecordRegisters(CallContext& call, std::uint16_t value) {
    seen->push_back({call.registers, fullRegisters(call.registers), value, call.nearPointer(0x10).selector()});
    return static_cast<std::uint16_t>(value + 1);
}

// REGSEEN.2: resizes the caller's stack segment.
std::uint16_t ResizeStack(CallContext& call, std::uint16_t size) {
    return call.host.HostResizeSegment(size, call.registers.ss);
}

// REGSEEN.3: records the registers, then fails as no routine should.
void RecordAndThrow(CallContext& call) {
    seen->push_back({call.registers, fullRegisters(call.registers), 0, call.nearPointer(0).selector()});
    throw std::runtime_error("a routine's own failure");
}

// REGSEEN.4 to 6: a result of each width. REGSEEN.7: records the registers.
std::uint16_t WordResult(CallContext&) { return 0xAAAA; }
std::uint32_t LongResult(CallContext&) { return 0xBBBBCCCC; }
void NoResult(CallContext&) {}
void Record(CallContext& call) { seen->push_back({call.registers, fullRegisters(call.registers), 0, 0}); }

constexpr ExportRow kRows[] = {
    namedRoutine<&RecordRegisters>(1, "RecordRegisters", "w", ResultWidth::Word),
    namedRoutine<&ResizeStack>(2, "ResizeStack", "w", ResultWidth::Word),
    namedRoutine<&RecordAndThrow>(3, "RecordAndThrow", "", ResultWidth::None),
    namedRoutine<&WordResult>(4, "WordResult", "", ResultWidth::Word),
    namedRoutine<&LongResult>(5, "LongResult", "", ResultWidth::Long),
    namedRoutine<&NoResult>(6, "NoResult", "", ResultWidth::None),
    namedRoutine<&Record>(7, "Record", "", ResultWidth::None),
};

class SeenCore final : public InstanceCore {
public:
    using InstanceCore::InstanceCore;
};

class RegistersSeenImage final : public ModuleImage {
public:
    std::string_view name() const override { return "REGSEEN"; }
    std::span<const std::uint8_t> initialData() const override { return {}; }
    std::unique_ptr<ModuleInstance> load(const ModuleLoadSite& site) override {
        return std::make_unique<TableModule<SeenCore>>(ExportTable(kRows), site.dataSegment, site.codeSegment);
    }
};

class SlotRegistersTest : public ProgramFixture {
protected:
    void SetUp() override {
        seen = &records;
        kernel = std::make_unique<zephos::Kernel>(zephos::KernelConfig{.drives = {{'C', dir.path()}}});
        kernel->modules().add(libraryModuleImage());
        kernel->modules().add(image);
    }
    void TearDown() override { seen = nullptr; }
    // A program of `code` and a data segment, importing REGSEEN, run to its end.
    emu::ProgramEnd runCode(const NeSegmentSpec& code) {
        NeImageSpec exe;
        exe.modules = {"REGSEEN"};
        exe.segments = {code, NeSegmentSpec{.flags = emu::ne::kData, .minAlloc = 0x1000}};
        zephos::ProcessSpec spec;
        spec.programName = "C:\\T.EXE";
        program = std::make_unique<emu::EmulatedProgram>(*kernel, std::move(spec));
        if (auto failed = program->load(exe.build())) {
            ADD_FAILURE() << "the program did not load: " << *failed;
            return {};
        }
        return program->run();
    }
    std::vector<Seen> records;
    RegistersSeenImage image;
};

TEST_F(SlotRegistersTest, ARoutineSeesEveryRegisterOfItsCallerExactly) {
    start("REGISTERS.EXE");
    const emu::ProgramEnd end = program->run();
    ASSERT_TRUE(end.exited()) << end.describe();
    EXPECT_EQ(end.resultCode, 0) << "registers changed across a call";
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(program->machine().slotCalls(), 5u) << "four into REGSEEN, the exit";
    const auto& segments = program->loaded()->segments;
    const Selector code = segments.at(0), data = segments.at(1), stack = segments.at(2), extra = segments.at(3);
    struct Expected {
        const char* call;
        std::uint16_t sp;  // 0x800 less the word pushed and the return address
        std::uint16_t round;
    };
    const Expected expected[] = {{"far", 0x7FA, 1}, {"far, the stack moved", 0x7FA, 2}, {"near", 0x7FC, 3}};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(expected[k].call);
        const Seen& s = records[k];
        const std::uint16_t n = expected[k].round;
        // What every call reads.
        for (const CallerRegisters* r : {&s.partial, &s.full}) {
            EXPECT_EQ(r->cs, code);
            EXPECT_EQ(r->ip, s.argument) << "the return address";
            EXPECT_EQ(r->ss, stack);
            EXPECT_EQ(r->sp, expected[k].sp);
            EXPECT_NE(r->processor, nullptr);
        }
        EXPECT_TRUE(s.partial.partial);
        EXPECT_EQ(s.nearSegment, data) << "a near pointer lies in the caller's DS";
        // The rest, completed by the processor.
        EXPECT_FALSE(s.full.partial);
        EXPECT_EQ(s.full.ds, data);
        EXPECT_EQ(s.full.es, extra);
        EXPECT_EQ(s.full.ax, 0x1100 + n);
        EXPECT_EQ(s.full.bx, 0x2200 + n);
        EXPECT_EQ(s.full.cx, 0x3300 + n);
        EXPECT_EQ(s.full.dx, 0x4400 + n);
        EXPECT_EQ(s.full.si, 0x5500 + n);
        EXPECT_EQ(s.full.di, 0x6600 + n);
        EXPECT_EQ(s.full.bp, 0x7700 + n);
        EXPECT_EQ(s.full.flags & 0x0401, 0x0401) << "carry and direction set";
    }
    EXPECT_EQ(records[0].full.flags, 0x0403) << "nothing but carry and direction since the start";
}

TEST_F(SlotRegistersTest, PartialRegistersAreCompletedOnlyDuringTheirCall) {
    start("REGISTERS.EXE");
    ASSERT_TRUE(program->run().exited());
    ASSERT_FALSE(records.empty());
    emu::Machine& machine = program->machine();
    // After the call the processor holds someone else's registers.
    EXPECT_THROW(machine.completeRegisters(records[0].partial), std::logic_error);
    EXPECT_THROW(machine.callerDataSegment(records[0].partial), std::logic_error);
    EXPECT_EQ(machine.callerDataSegment(records[0].full), records[0].full.ds) << "a full set holds its own";
    // A full set needs no processor.
    const CallerRegisters full = machine.completeRegisters(records[0].full);
    EXPECT_EQ(full.bx, records[0].full.bx);
    EXPECT_FALSE(full.partial);
    emu::Machine fresh;
    EXPECT_THROW(fresh.completeRegisters(records[0].partial), std::logic_error) << "before any call";
    CallerRegisters native{.ds = 0x17, .ss = 0x1F, .sp = 0x100, .partial = true};
    EXPECT_EQ(fullRegisters(native).ds, 0x17) << "without a processor, what is there";
}

// A slot reached with a stack that does not hold its return address (a
// jump to it with SP at the segment's end) is the stack fault of the call,
// named by its entry, and the routine never runs.
TEST_F(SlotRegistersTest, AStackThatCannotHoldTheReturnAddressIsTheCallsStackFault) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::array<std::uint8_t, 8> relocation;
        bool near;
    };
    const Case cases[] = {
        // mov sp, 0FFEh; jmp far REGSEEN.1: the return CS would lie past the end
        {"far", {0xBC, 0xFE, 0x0F, 0xEA, 0xFF, 0xFF, 0x00, 0x00},
         relocation(emu::ne::kFarPointer, emu::ne::kImportOrdinal, 4, 1, 1), false},
        // mov sp, 1000h; jmp [cs:slot]: no word at all below the end
        {"near", {0xBC, 0x00, 0x10, 0x2E, 0xFF, 0x26, 0x08, 0x00, 0xFF, 0xFF},
         relocation(emu::ne::kOffset, emu::ne::kImportOrdinal, 8, 1, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NeSegmentSpec code;
        code.bytes = c.bytes;
        code.relocations = {c.relocation};
        const emu::ProgramEnd end = runCode(code);
        ASSERT_TRUE(end.trap) << end.describe();
        EXPECT_EQ(end.trap->number, emu::trap::kStackFault) << end.describe();
        EXPECT_NE(end.describe().find("calling REGSEEN.1 RecordRegisters"), std::string::npos) << end.describe();
        if (c.near) {
            EXPECT_EQ(end.trap->cs, program->loaded()->segments.at(0)) << "the caller's own segment";
        }
        EXPECT_TRUE(records.empty()) << "the routine ran";
    }
}

// A result lands in the registers of its width: a word in AX, a long in
// DX:AX, none in neither; what the result does not occupy stays the
// caller's (the convention leaves AX and DX to the routine).
TEST_F(SlotRegistersTest, AResultWritesTheRegistersOfItsWidthOnly) {
    NeSegmentSpec code;
    const std::uint8_t setAxDx[] = {0xB8, 0x11, 0x11, 0xBA, 0x22, 0x22};  // mov ax, 1111h; mov dx, 2222h
    const std::uint8_t callFar[] = {0x9A, 0xFF, 0xFF, 0x00, 0x00};
    auto add = [&](std::span<const std::uint8_t> bytes) { code.bytes.insert(code.bytes.end(), bytes.begin(), bytes.end()); };
    auto call = [&](std::uint16_t ordinal) {
        code.relocations.push_back(relocation(emu::ne::kFarPointer, emu::ne::kImportOrdinal,
                                              static_cast<std::uint16_t>(code.bytes.size() + 1), 1, ordinal));
        add(callFar);
    };
    add(setAxDx);
    call(4);
    call(7);
    add(setAxDx);
    call(5);
    call(7);
    add(setAxDx);
    call(6);
    call(3);  // records, then ends the program
    const emu::ProgramEnd end = runCode(code);
    ASSERT_TRUE(end.trap) << end.describe();
    EXPECT_NE(end.describe().find("a routine's own failure"), std::string::npos) << end.describe();
    ASSERT_EQ(records.size(), 3u);
    struct Expected {
        const char* result;
        std::uint16_t ax, dx;
    };
    const Expected expected[] = {{"word", 0xAAAA, 0x2222}, {"long", 0xCCCC, 0xBBBB}, {"none", 0x1111, 0x2222}};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(expected[k].result);
        EXPECT_EQ(records[k].full.ax, expected[k].ax);
        EXPECT_EQ(records[k].full.dx, expected[k].dx);
    }
}

// An exception leaving the routine ends the program with a trap; the call
// is over all the same, and its registers are no longer completed.
TEST_F(SlotRegistersTest, ACallEndedByAnExceptionIsOverForCompletionToo) {
    NeSegmentSpec code;
    code.bytes = {0x9A, 0xFF, 0xFF, 0x00, 0x00};  // call far REGSEEN.3
    code.relocations = {relocation(emu::ne::kFarPointer, emu::ne::kImportOrdinal, 1, 1, 3)};
    const emu::ProgramEnd end = runCode(code);
    ASSERT_TRUE(end.trap) << end.describe();
    EXPECT_NE(end.describe().find("a routine's own failure"), std::string::npos) << end.describe();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].full.ip, 5) << "completed during the call";
    EXPECT_THROW(program->machine().completeRegisters(records[0].partial), std::logic_error);
}

}  // namespace
}  // namespace qrx::test
