// Writes small NE images for the loader's tests: a minimal MZ stub, the
// header and its tables, and each segment's bytes and relocations, laid
// out as a linker lays them out, so that a test sets or patches exactly
// the field it is about.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qrx::test {

struct NeSegmentSpec {
    std::uint16_t flags = 0;                       // ne::kData, ne::kReadOnly; relocations set kHasRelocations
    std::optional<std::uint32_t> minAlloc;         // written mod 65536 (0: 64 KB); default the bytes' size
    std::vector<std::uint8_t> bytes;               // empty: none in the file (sector 0)
    std::vector<std::array<std::uint8_t, 8>> relocations;
};

// A relocation record: source type, flags, site, then the two words.
inline std::array<std::uint8_t, 8> relocation(std::uint8_t source, std::uint8_t flags, std::uint16_t site,
                                              std::uint16_t first, std::uint16_t second) {
    return {source,
            flags,
            static_cast<std::uint8_t>(site),
            static_cast<std::uint8_t>(site >> 8),
            static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(first >> 8),
            static_cast<std::uint8_t>(second),
            static_cast<std::uint8_t>(second >> 8)};
}

struct NeImageSpec {
    std::string name = "T";
    std::vector<NeSegmentSpec> segments;
    std::vector<std::string> modules;      // module references, 1, 2, ...
    std::vector<std::string> importNames;  // names imported by name, after the modules' names
    std::vector<std::uint8_t> entryTable = {0};
    std::uint16_t autoData = 2, heap = 0, stack = 0;
    std::uint16_t cs = 1, ip = 0, ss = 2, sp = 0x100;

    static constexpr std::size_t kHeader = 0x40;  // where the NE header starts
    static constexpr std::uint16_t kShift = 4;

    // Where the imported names table holds importNames[k] (relative to the table).
    std::uint16_t importNameOffset(std::size_t k) const {
        std::size_t at = 1;
        for (const std::string& m : modules) at += 1 + m.size();
        for (std::size_t i = 0; i < k; ++i) at += 1 + importNames[i].size();
        return static_cast<std::uint16_t>(at);
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> f(kHeader + 0x40, 0);
        auto put = [&](std::size_t at, std::uint16_t v) {
            if (f.size() < at + 2) f.resize(at + 2);
            f[at] = static_cast<std::uint8_t>(v);
            f[at + 1] = static_cast<std::uint8_t>(v >> 8);
        };
        auto here = [&] { return static_cast<std::uint16_t>(f.size() - kHeader); };
        auto pstring = [&](const std::string& s) {
            f.push_back(static_cast<std::uint8_t>(s.size()));
            f.insert(f.end(), s.begin(), s.end());
        };
        f[0] = 'M', f[1] = 'Z';
        put(0x3C, kHeader);
        const std::size_t ne = kHeader;
        f[ne] = 'N', f[ne + 1] = 'E';
        put(ne + 0x0E, autoData);
        put(ne + 0x10, heap);
        put(ne + 0x12, stack);
        put(ne + 0x14, ip);
        put(ne + 0x16, cs);
        put(ne + 0x18, sp);
        put(ne + 0x1A, ss);
        put(ne + 0x1C, static_cast<std::uint16_t>(segments.size()));
        put(ne + 0x1E, static_cast<std::uint16_t>(modules.size()));
        put(ne + 0x32, kShift);

        put(ne + 0x22, here());
        const std::size_t segmentTable = f.size();
        f.resize(f.size() + 8 * segments.size(), 0);
        put(ne + 0x26, here());
        pstring(name);
        f.push_back(0), f.push_back(0), f.push_back(0);
        put(ne + 0x28, here());
        std::size_t nameAt = 1;
        for (const std::string& m : modules) {
            f.push_back(static_cast<std::uint8_t>(nameAt)), f.push_back(static_cast<std::uint8_t>(nameAt >> 8));
            nameAt += 1 + m.size();
        }
        put(ne + 0x2A, here());
        f.push_back(0);
        for (const std::string& m : modules) pstring(m);
        for (const std::string& n : importNames) pstring(n);
        put(ne + 0x04, here());
        put(ne + 0x06, static_cast<std::uint16_t>(entryTable.size()));
        f.insert(f.end(), entryTable.begin(), entryTable.end());

        for (std::size_t i = 0; i < segments.size(); ++i) {
            const NeSegmentSpec& s = segments[i];
            const std::size_t row = segmentTable + 8 * i;
            std::uint16_t flags = s.flags;
            if (!s.relocations.empty()) flags |= 0x0100;
            put(row + 4, flags);
            put(row + 6, static_cast<std::uint16_t>(s.minAlloc.value_or(s.bytes.size())));
            if (s.bytes.empty()) continue;
            f.resize((f.size() + 15) & ~std::size_t{15}, 0);
            put(row, static_cast<std::uint16_t>(f.size() >> kShift));
            put(row + 2, static_cast<std::uint16_t>(s.bytes.size()));  // 65536 is written as 0
            f.insert(f.end(), s.bytes.begin(), s.bytes.end());
            if (s.relocations.empty()) continue;
            f.push_back(static_cast<std::uint8_t>(s.relocations.size()));
            f.push_back(static_cast<std::uint8_t>(s.relocations.size() >> 8));
            for (const auto& r : s.relocations) f.insert(f.end(), r.begin(), r.end());
        }
        return f;
    }
};

}  // namespace qrx::test
