/*
 * Builds a runnable program from a parsed image in three passes: allocate a selector for every
 * segment, then copy and relocate each one, then derive the start registers. The order matters
 * because a relocation may point to a later segment, whose selector must exist by then. Loader
 * carries the state between passes: makeSegments records each segment's final size and where its
 * near slots begin, and linkOne fills those slots while linkSegment calls back into its resolver.
 * Failures travel up as text, and load hands them to fail, which frees the selectors made so far.
 */
#include "emu/ne_loader.h"

#include <cstring>
#include <map>

#include "frame/host_codes.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::emu {

namespace {

// One flag bit has two meanings: kReadOnly makes a code segment execute-only but a data segment
// read-only, so the code test has to come first.
zephos::SegmentKind kindOf(const NeSegment& segment) {
    using zephos::SegmentKind;
    if (segment.code()) return segment.readOnly() ? SegmentKind::ExecuteOnlyCode : SegmentKind::ReadableCode;
    return segment.readOnly() ? SegmentKind::ReadOnlyData : SegmentKind::Data;
}

// Counts relocation records, not distinct routines: two records for the same ordinal count twice,
// just as linkOne gives each its own slot. The count sizes the segment, so it must not fall below
// the number of slots linkOne hands out.
std::size_t nearImports(const NeSegment& segment) {
    std::size_t n = 0;
    for (const NeRelocation& rel : segment.relocations)
        n += rel.source == ne::kOffset && rel.target() != ne::kInternal;
    return n;
}

class Loader {
public:
    // An instance serves a single load, since makeSegments appends to allocations_ and
    // nearSlotBase_ and nothing clears them.
    Loader(Machine& machine, zephos::Process& process, zephos::Thread& thread, const NeImage& image)
        : machine_(machine), process_(process), thread_(thread), image_(image) {}

    std::variant<LoadedProgram, std::string> load() {
        LoadedProgram program;
        if (auto error = makeSegments(program)) return fail(program, *error);
        for (std::size_t i = 0; i < image_.segments.size(); ++i)
            if (auto error = linkOne(program, i)) return fail(program, "segment " + std::to_string(i + 1) + ": " + *error);

        // Segment numbers start at 1, so number 1 is segments[0].
        auto sel = [&](std::uint16_t number) { return program.segments[number - 1u]; };
        StartRegisters& start = program.start;
        start.cs = sel(image_.cs);
        start.ip = image_.ip;
        start.ss = sel(image_.ss);
        // Example for SP 0 in the automatic data segment: allocation 0x1200 and stack 0x800 give
        // SP 0x1A00, with the heap above it. A sum of 0x10000 is cut to 0, which again means the
        // top of a 64 KB segment.
        start.sp = image_.sp;
        // SP 0 in the automatic data segment is the top of the stack the
        // header adds there, just below the heap; elsewhere it is the top
        // of a 64 KB segment (the first push wraps to FFFE).
        if (image_.sp == 0 && image_.ss == image_.autoData)
            start.sp = static_cast<std::uint16_t>(image_.segments[image_.autoData - 1u].allocation + image_.stackSize);
        if (image_.autoData != 0) start.ds = start.es = sel(image_.autoData);
        // As the system starts a program: AX the environment segment, BX the
        // offset of the command line in it, CX the size of the data segment.
        start.ax = process_.environmentSegment();
        start.bx = process_.commandLineOffset();
        // This is the grown size, with stack and heap, not the header's allocation; a full 65536
        // bytes becomes 0 in the 16-bit register.
        if (image_.autoData != 0)
            start.cx = static_cast<std::uint16_t>(allocations_[image_.autoData - 1u]);
        return program;
    }

private:
    // Near slots take one byte each and start right after a code segment's own allocation. With
    // allocation 0x340 and three near imports, the slots are 0x340 to 0x342 and the segment is
    // 0x343 bytes long.
    std::optional<std::string> makeSegments(LoadedProgram& program) {
        for (std::size_t i = 0; i < image_.segments.size(); ++i) {
            const NeSegment& segment = image_.segments[i];
            std::uint32_t size = segment.allocation;
            const std::size_t slots = segment.code() ? nearImports(segment) : 0;
            if (segment.code()) nearSlotBase_.push_back(size);
            else nearSlotBase_.push_back(0);
            // The stack and heap of the header grow the data segment.
            if (i + 1 == image_.autoData) size += image_.stackSize + image_.heapSize;
            size += static_cast<std::uint32_t>(slots);
            // This check also keeps slot offsets within 16 bits: a base of 0x10000 with even one
            // slot is refused here.
            if (size > kMaxSegmentSize) return "segment " + std::to_string(i + 1) + " needs more than 64 KB";
            const Selector sel = process_.segments().allocate(size, kindOf(segment));
            if (sel == 0) return std::string("no free selector for segment ") + std::to_string(i + 1);
            // Recorded only after the allocation succeeded, so fail frees exactly the selectors
            // that were obtained.
            program.segments.push_back(sel);
            allocations_.push_back(size);
        }
        return std::nullopt;
    }

    std::variant<LoadedProgram, std::string> fail(LoadedProgram& program, std::string error) {
        for (Selector sel : program.segments) process_.segments().free(sel);
        return "cannot load " + image_.moduleName + ": " + error;
    }

    // A module referenced by the program, loaded into the process once.
    ModuleInstance* module(std::uint16_t index, std::string& error) {
        if (index == 0 || index > image_.moduleReferences.size()) {
            error = "module reference " + std::to_string(index) + " is not in the table";
            return nullptr;
        }
        const std::string& name = image_.moduleReferences[index - 1u];
        std::uint16_t handle = 0;
        if (process_.loadModule(name, thread_, handle) != code::kOk) {
            error = "module " + name + " was not found";
            return nullptr;
        }
        return process_.module(handle);
    }

    // An import by name is first turned into an ordinal, so both forms share the address lookup.
    // The ordinal and instance go back to the caller because a near reference needs them for its
    // slot; on failure the reason is in error.
    std::optional<FarPtr> resolveImport(const NeRelocation& rel, std::uint16_t& ordinal, ModuleInstance*& instance,
                                        std::string& error) {
        instance = module(rel.first, error);
        if (!instance) return std::nullopt;
        const std::string& name = image_.moduleReferences[rel.first - 1u];
        ordinal = rel.second;
        if (rel.target() == ne::kImportName) {
            auto entryName = image_.importedName(rel.second);
            auto named = entryName ? instance->ordinalOf(*entryName) : std::nullopt;
            if (!named) {
                error = name + " exports no " + (entryName ? *entryName : std::string("such name"));
                return std::nullopt;
            }
            ordinal = *named;
        }
        // Near references pass through here too: they don't use the address, but the lookup proves
        // that the ordinal exists.
        auto address = instance->entryAddress(ordinal);
        if (!address) {
            error = name + " exports no ordinal " + std::to_string(ordinal);
            return std::nullopt;
        }
        // A routine's address lies in the module's code segment: its slots.
        if (process_.segments().segment(address->selector()).code)
            machine_.bindModule(address->selector(), *instance, name);
        return address;
    }

    std::optional<std::string> linkOne(LoadedProgram& program, std::size_t index) {
        const NeSegment& segment = image_.segments[index];
        const Selector sel = program.segments[index];
        const SegmentView view = process_.segments().segment(sel);
        // The guard keeps memcpy from getting the null pointer that an empty vector may return.
        if (!segment.bytes.empty()) std::memcpy(view.base, segment.bytes.data(), segment.bytes.size());

        std::string error;
        ModuleInstance* nearModule = nullptr;
        std::vector<std::uint16_t> nearOrdinals;
        std::string nearModuleName;
        // Called by linkSegment to turn a relocation into a far address. Besides answering, it
        // collects the near imports in nearOrdinals, and it leaves the detail of a refusal in
        // error.
        const auto resolve = [&](const NeRelocation& rel) -> std::optional<NeTarget> {
            if (rel.target() == ne::kInternal) {
                // Only the low byte holds the segment number. With FF there, second is an entry
                // ordinal instead of an offset, and the entry table supplies both segment and
                // offset.
                std::uint16_t number = rel.first & 0xFF, offset = rel.second;
                if (number == ne::kMovableSegment) {
                    const NeEntry* entry = image_.entry(rel.second);
                    if (!entry) {
                        error = "entry " + std::to_string(rel.second) + " is not in the entry table";
                        return std::nullopt;
                    }
                    number = entry->segment;
                    offset = entry->offset;
                }
                // Tested after the entry lookup, so a number taken from the entry table is checked
                // as well.
                if (number == 0 || number > program.segments.size()) {
                    error = "it names segment " + std::to_string(number);
                    return std::nullopt;
                }
                return NeTarget{FarPtr::make(program.segments[number - 1u], offset)};
            }
            if (rel.target() != ne::kImportOrdinal && rel.target() != ne::kImportName) {
                error = "operating-system fixups are not supported";
                return std::nullopt;
            }
            std::uint16_t ordinal = 0;
            ModuleInstance* instance = nullptr;
            auto address = resolveImport(rel, ordinal, instance, error);
            if (!address) return std::nullopt;
            if (rel.source != ne::kOffset) return NeTarget{*address};
            // A near reference: a near slot of this code segment.
            if (!segment.code()) {
                error = "a near reference to an import lies in a data segment";
                return std::nullopt;
            }
            // bindNearSlots takes one module for the whole run of slots, so a segment cannot mix
            // modules. Instances are compared, not reference indexes.
            if (nearModule && nearModule != instance) {
                error = "near references of one segment go to more than one module";
                return std::nullopt;
            }
            nearModule = instance;
            nearModuleName = image_.moduleReferences[rel.first - 1u];
            // Pushed before the address is computed, hence the - 1 below: with base 0x340, the
            // third ordinal makes the size 3 and gets offset 0x342. Slot i thus belongs to
            // nearOrdinals[i].
            nearOrdinals.push_back(ordinal);
            return NeTarget{FarPtr::make(sel, static_cast<std::uint16_t>(nearSlotBase_[index] + nearOrdinals.size() - 1))};
        };
        std::span<std::uint8_t> bytes(view.base, view.size);
        // If error is empty, linkSegment failed for a reason of its own and its message stands
        // alone.
        if (auto failed = linkSegment(segment, bytes, resolve))
            return error.empty() ? *failed : *failed + ": " + error;
        // Binding waits until linkSegment is done, when the list of ordinals is complete and can
        // be moved away.
        if (nearModule)
            machine_.bindNearSlots(sel, static_cast<std::uint16_t>(nearSlotBase_[index]), *nearModule, nearModuleName,
                                   std::move(nearOrdinals));
        // Comes last because the copy and the relocations wrote through view.base, directly into
        // the segment's bytes.
        if (segment.code()) machine_.codeChanged(sel);
        return std::nullopt;
    }

    Machine& machine_;
    zephos::Process& process_;
    zephos::Thread& thread_;
    const NeImage& image_;
    // Final sizes by segment number - 1, including stack, heap and near slots.
    std::vector<std::uint32_t> allocations_;
    // Offset of the first near slot, by the same index; data segments hold a 0 to keep the indexes
    // aligned.
    std::vector<std::uint32_t> nearSlotBase_;
};

}  // namespace

std::variant<LoadedProgram, std::string> loadNeProgram(Machine& machine, zephos::Process& process,
                                                       zephos::Thread& thread, const NeImage& image) {
    return Loader(machine, process, thread, image).load();
}

}  // namespace qrx::emu
