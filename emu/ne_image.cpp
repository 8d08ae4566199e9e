/*
 * Turns the bytes of a 16-bit NE executable into a NeImage, and later patches the addresses inside
 * a segment's memory. parseNeImage does all its reading through a bounds-checked Reader and gives
 * back either the image or a message saying what is wrong. linkSegment then works on one segment
 * at a time, asking the caller's resolver where each relocation points. It finds its chains in the
 * memory it patches, so that memory must already hold the segment's file bytes, and must be linked
 * only once.
 */
#include "emu/ne_image.h"

#include <algorithm>

namespace qrx::emu {

namespace {

// Checking this size once covers all the fixed header fields read below, the last of which ends at
// 34h.
constexpr std::size_t kNeHeaderSize = 64;

// Reads little-endian fields of the file; every read is bounds-checked and
// a failed one leaves `ok` false.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Subtracts instead of adding, since at + length could wrap around. With 100 bytes, a read of
    // 3 at 98 fails because only 2 are left.
    bool has(std::size_t at, std::size_t length) const { return at <= bytes_.size() && length <= bytes_.size() - at; }
    std::uint8_t byte(std::size_t at) {
        if (!has(at, 1)) return fail();
        return bytes_[at];
    }
    std::uint16_t word(std::size_t at) {
        if (!has(at, 2)) return fail();
        return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    std::uint32_t dword(std::size_t at) { return word(at) | (std::uint32_t{word(at + 2)} << 16); }
    // A failed read and a read of length 0 both give an empty span; only `ok` tells them apart.
    std::span<const std::uint8_t> span(std::size_t at, std::size_t length) {
        if (!has(at, length)) {
            fail();
            return {};
        }
        return bytes_.subspan(at, length);
    }
    // A length-prefixed string.
    std::string pstring(std::size_t at) {
        const std::uint8_t n = byte(at);
        auto s = span(at + 1, n);
        return std::string(s.begin(), s.end());
    }
    // Nothing sets this back to true, so a caller may do several reads and test once after them.
    // Until that test, a 0 may be either a value or a failure.
    bool ok = true;

private:
    std::uint8_t fail() {
        ok = false;
        return 0;
    }
    std::span<const std::uint8_t> bytes_;
};

// Reads bundles: a count, an indicator, then that many entries. Ordinals are not stored but
// counted from 1. A bundle of 2 entries, a skip of 3 and a bundle of 1 give ordinals 1, 2 and 6. A
// count of 0 ends the table early.
bool readEntries(Reader& r, std::size_t at, std::size_t length, std::size_t segments, std::vector<NeEntry>& out) {
    const std::size_t end = at + length;
    std::uint16_t ordinal = 1;
    while (at < end) {
        const std::uint8_t count = r.byte(at);
        if (!r.ok || count == 0) break;
        const std::uint8_t indicator = r.byte(at + 1);
        at += 2;
        if (indicator == 0) {  // ordinals skipped
            ordinal = static_cast<std::uint16_t>(ordinal + count);
            continue;
        }
        const bool movable = indicator == ne::kMovableSegment;
        if (indicator == 0xFE) return false;  // constant entries: not for programs
        // A movable entry names its own segment at byte 3 and its offset at byte 4. A fixed one
        // has only the offset, at byte 1, and its segment is the bundle's indicator.
        const std::size_t size = movable ? 6 : 3;
        for (std::uint8_t i = 0; i < count; ++i, at += size, ++ordinal) {
            // Holds entries to the table's stated length, which may end well before the file does.
            if (at + size > end) return false;
            const std::uint8_t segment = movable ? r.byte(at + 3) : indicator;
            const std::uint16_t offset = r.word(at + (movable ? 4 : 1));
            if (!r.ok || segment == 0 || segment > segments) return false;
            out.push_back({ordinal, segment, offset});
        }
    }
    return r.ok;
}

}  // namespace

std::optional<std::string> NeImage::importedName(std::uint16_t offset) const {
    if (offset >= importedNames.size()) return std::nullopt;
    const std::size_t n = importedNames[offset];
    // Compares with the bytes left after the length byte. In a table of 10 bytes, a name at offset
    // 6 has 3 left, so length 3 passes and 4 does not. An empty name counts as no name.
    if (n == 0 || n > importedNames.size() - offset - 1u) return std::nullopt;
    return std::string(importedNames.begin() + offset + 1, importedNames.begin() + offset + 1 + n);
}

// Returns a pointer into `entries`, good only while that vector is unchanged. If an ordinal occurs
// twice, the first one wins.
const NeEntry* NeImage::entry(std::uint16_t ordinal) const {
    for (const NeEntry& e : entries)
        if (e.ordinal == ordinal) return &e;
    return nullptr;
}

std::variant<NeImage, std::string> parseNeImage(std::span<const std::uint8_t> file) {
    Reader r(file);
    std::size_t ne = 0;
    // Without the stub `ne` stays 0, so a file that begins directly with the NE header is accepted
    // too.
    if (r.word(0) == 0x5A4D) ne = r.dword(0x3C);  // "MZ": the stub names the header
    if (!r.ok || !r.has(ne, kNeHeaderSize) || r.word(ne) != 0x454E) return "no NE header";

    NeImage image;
    const std::uint16_t entryOffset = r.word(ne + 0x04), entryLength = r.word(ne + 0x06);
    image.autoData = r.word(ne + 0x0E);
    image.heapSize = r.word(ne + 0x10);
    image.stackSize = r.word(ne + 0x12);
    image.ip = r.word(ne + 0x14);
    image.cs = r.word(ne + 0x16);
    image.sp = r.word(ne + 0x18);
    image.ss = r.word(ne + 0x1A);
    const std::uint16_t segmentCount = r.word(ne + 0x1C), moduleCount = r.word(ne + 0x1E);
    const std::uint16_t segmentTable = r.word(ne + 0x22), residentNames = r.word(ne + 0x26);
    const std::uint16_t moduleTable = r.word(ne + 0x28), importTable = r.word(ne + 0x2A);
    std::uint16_t shift = r.word(ne + 0x32);
    // A shift of 0 stands for the usual 512-byte sectors. With the upper bound of 16, the largest
    // sector number shifted still fits in 32 bits.
    if (shift == 0) shift = 9;
    if (shift > 16) return "alignment shift " + std::to_string(shift) + " is out of range";

    if (segmentCount == 0 || segmentCount > 254) return "segment count " + std::to_string(segmentCount);
    // The header counts segments from 1. The numbers kept in cs, ss and autoData are these, not
    // selectors, and 0 in autoData means that there is no data segment.
    const auto segmentNumberOk = [&](std::uint16_t n) { return n >= 1 && n <= segmentCount; };
    if (!segmentNumberOk(image.cs) || !segmentNumberOk(image.ss)) return "the start names no segment";
    if (image.autoData != 0 && !segmentNumberOk(image.autoData)) return "the data segment is not in the table";

    image.moduleName = r.pstring(ne + residentNames);

    // The imported names table runs from its offset to the entry table.
    if (entryOffset < importTable) return "the imported names table ends before it starts";
    auto names = r.span(ne + importTable, entryOffset - importTable);
    image.importedNames.assign(names.begin(), names.end());
    for (std::uint16_t i = 0; i < moduleCount; ++i) {
        // Each reference is a word holding an offset into the imported names, so those have to be
        // stored before this loop looks them up.
        const std::uint16_t at = r.word(ne + moduleTable + 2u * i);
        auto name = image.importedName(at);
        if (!r.ok || !name) return "module reference " + std::to_string(i + 1) + " names nothing";
        image.moduleReferences.push_back(*name);
    }
    if (!readEntries(r, ne + entryOffset, entryLength, segmentCount, image.entries)) return "bad entry table";

    for (std::uint16_t i = 0; i < segmentCount; ++i) {
        const std::size_t row = ne + segmentTable + 8u * i;
        const std::uint32_t sector = r.word(row);
        const std::uint16_t rawLength = r.word(row + 2);
        NeSegment segment;
        segment.flags = r.word(row + 4);
        const std::uint16_t minAlloc = r.word(row + 6);
        if (!r.ok) return "the segment table lies outside the file";
        // Sector 0 means that the file holds no bytes for the segment. Otherwise a stored length
        // of 0 means the full 64 KB, which a 16-bit field cannot express.
        const std::uint32_t length = sector == 0 ? 0 : (rawLength == 0 ? 0x10000u : rawLength);
        // Never less than the bytes to be loaded. A length of 1200h with a minimum of 2000h
        // allocates 2000h; a minimum of 0 again means 64 KB.
        segment.allocation = std::max<std::uint32_t>(length, minAlloc == 0 ? 0x10000u : minAlloc);
        // Sector 3 with a shift of 9 lies at 600h. The sector is widened first so that the shift
        // loses no bits.
        const std::size_t at = std::size_t{sector} << shift;
        auto bytes = r.span(at, length);
        if (!r.ok) return "segment " + std::to_string(i + 1) + " lies outside the file";
        segment.bytes.assign(bytes.begin(), bytes.end());
        if ((segment.flags & ne::kHasRelocations) && length > 0) {
            // The relocations follow the segment's bytes directly: a count, then records of 8
            // bytes. All of them are checked against the file's end before the first is read.
            const std::size_t table = at + length;
            const std::uint16_t count = r.word(table);
            if (!r.ok || !r.has(table + 2, 8u * count))
                return "the relocations of segment " + std::to_string(i + 1) + " lie outside the file";
            for (std::uint16_t k = 0; k < count; ++k) {
                const std::size_t rec = table + 2 + 8u * k;
                NeRelocation rel{r.byte(rec), r.byte(rec + 1), r.word(rec + 2), r.word(rec + 4), r.word(rec + 6)};
                segment.relocations.push_back(rel);
            }
        }
        image.segments.push_back(std::move(segment));
    }
    if (!r.ok) return "the file ends inside its tables";
    return image;
}

// Returns nothing on success and a message on failure. Sites patched before a failure stay
// patched, so the memory is of no use after one.
std::optional<std::string> linkSegment(const NeSegment& segment, std::span<std::uint8_t> memory,
                                       const NeResolver& resolve) {
    // Chains do not overlap, so all of a segment's chains together visit
    // fewer sites than it has bytes: a longer walk is a loop.
    std::size_t budget = memory.size();
    for (std::size_t k = 0; k < segment.relocations.size(); ++k) {
        const NeRelocation& rel = segment.relocations[k];
        const std::string which = "relocation " + std::to_string(k + 1);
        std::size_t width = 0;
        switch (rel.source) {
            case ne::kLowByte: width = 1; break;
            case ne::kSelector:
            case ne::kOffset: width = 2; break;
            case ne::kFarPointer: width = 4; break;
            default: return which + ": source type " + std::to_string(rel.source) + " is not supported";
        }
        const auto target = resolve(rel);
        if (!target) return which + ": its target cannot be resolved";
        const FarPtr to = target->address;
        // Unchained (additive) sites add the target's offset to what they hold;
        // a chain's sites each hold the offset of the next, FFFF ending it.
        const bool additive = rel.flags & ne::kAdditive;
        // Wider than the 16-bit field so that the test below cannot wrap: a word at FFFF ends at
        // 10001h and is refused even in a full 64 KB segment.
        std::uint32_t site = rel.site;
        for (;;) {
            if (site + width > memory.size()) return which + ": its site lies outside the segment";
            if (budget-- == 0) return which + ": its chain loops";
            std::uint8_t* p = memory.data() + site;
            // Must be read before the site is patched, because the patch overwrites the link to
            // the next site.
            const std::uint16_t held = width == 1 ? p[0] : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            std::uint16_t offset = to.offset();
            // Wraps at 64 KB as 16-bit offsets do: 0010 added to a held FFFE gives 000E. Only the
            // offset is adjusted, not the selector.
            if (additive) offset = static_cast<std::uint16_t>(offset + held);
            switch (rel.source) {
                case ne::kLowByte: p[0] = static_cast<std::uint8_t>(offset); break;
                case ne::kSelector:
                    p[0] = static_cast<std::uint8_t>(to.selector());
                    p[1] = static_cast<std::uint8_t>(to.selector() >> 8);
                    break;
                case ne::kOffset:
                    p[0] = static_cast<std::uint8_t>(offset);
                    p[1] = static_cast<std::uint8_t>(offset >> 8);
                    break;
                // Offset first, then selector, each low byte first: 0047:1234 is stored as 34 12
                // 47 00.
                case ne::kFarPointer:
                    p[0] = static_cast<std::uint8_t>(offset);
                    p[1] = static_cast<std::uint8_t>(offset >> 8);
                    p[2] = static_cast<std::uint8_t>(to.selector());
                    p[3] = static_cast<std::uint8_t>(to.selector() >> 8);
                    break;
            }
            // If site 10h holds 0040 and site 40h holds FFFF, both are patched and the chain ends.
            // A low-byte site is patched alone, as one byte cannot hold a 16-bit link.
            if (additive || held == 0xFFFF || rel.source == ne::kLowByte) break;
            site = held;
        }
    }
    return std::nullopt;
}

}  // namespace qrx::emu
