// The 16-bit segmented executable layout ("NE"): a header after an MZ
// stub, the segment table, the module references and imported names, the
// entry table, and for each segment its bytes and relocation records.
// parseNeImage reads outside bytes and checks every offset and count
// before use; linkSegment applies a segment's relocations to its bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "frame/far_ptr.h"

namespace qrx::emu {

namespace ne {
inline constexpr std::uint16_t kData = 0x0001;      // segment flags
inline constexpr std::uint16_t kReadOnly = 0x0080;  // data: read-only; code: execute-only
inline constexpr std::uint16_t kHasRelocations = 0x0100;

// Relocation source types (what the site holds) and targets.
inline constexpr std::uint8_t kLowByte = 0, kSelector = 2, kFarPointer = 3, kOffset = 5;
inline constexpr std::uint8_t kInternal = 0, kImportOrdinal = 1, kImportName = 2;
inline constexpr std::uint8_t kTargetMask = 0x03, kAdditive = 0x04;
inline constexpr std::uint8_t kMovableSegment = 0xFF;  // internal reference through the entry table
}  // namespace ne

struct NeRelocation {
    std::uint8_t source = 0;
    std::uint8_t flags = 0;
    std::uint16_t site = 0;  // offset in the segment; the head of a chain unless additive
    // internal: segment number (or FF) and offset (or entry ordinal);
    // import: module reference index (1-based) and ordinal or name offset
    std::uint16_t first = 0, second = 0;
    std::uint8_t target() const { return flags & ne::kTargetMask; }
};

struct NeSegment {
    std::uint16_t flags = 0;
    std::uint32_t allocation = 0;          // bytes in memory, 1 to 65536
    std::vector<std::uint8_t> bytes;       // the file's bytes, at most `allocation`
    std::vector<NeRelocation> relocations;
    bool code() const { return !(flags & ne::kData); }
    bool readOnly() const { return flags & ne::kReadOnly; }
};

struct NeEntry {
    std::uint16_t ordinal;
    std::uint8_t segment;  // 1-based
    std::uint16_t offset;
};

struct NeImage {
    std::string moduleName;
    std::vector<NeSegment> segments;
    std::vector<std::string> moduleReferences;  // by index - 1
    std::vector<NeEntry> entries;
    std::uint16_t autoData = 0;                 // segment number, 0 for none
    std::uint16_t cs = 0, ip = 0, ss = 0, sp = 0;  // segment numbers and offsets
    std::uint16_t stackSize = 0, heapSize = 0;
    std::vector<std::uint8_t> importedNames;

    // A length-prefixed name of the imported names table.
    std::optional<std::string> importedName(std::uint16_t offset) const;
    const NeEntry* entry(std::uint16_t ordinal) const;
};

// The image, or why the bytes are not one.
std::variant<NeImage, std::string> parseNeImage(std::span<const std::uint8_t> file);

// Where a relocation points: resolved by the loader.
struct NeTarget {
    FarPtr address;
};
using NeResolver = std::function<std::optional<NeTarget>(const NeRelocation&)>;

// Applies the relocations of a segment to `memory` (its bytes in memory,
// already sized to the allocation); an error names the relocation that
// could not be applied.
std::optional<std::string> linkSegment(const NeSegment& segment, std::span<std::uint8_t> memory,
                                       const NeResolver& resolve);

}  // namespace qrx::emu
