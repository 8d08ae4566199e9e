// The bundle reader on bundles made by hand: it must find each slot of a
// well-formed bundle and refuse every bundle whose lengths do not hold up.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "resources/string_bundle.h"

namespace qrx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stored form of 16 slots; slots past the given texts are empty.
Bytes makeBundle(const std::vector<std::string>& texts, std::uint16_t codePage = 437) {
    // The code page comes first, low byte before high: 437 is stored as B5 01.
    Bytes b{static_cast<std::uint8_t>(codePage), static_cast<std::uint8_t>(codePage >> 8)};
    for (unsigned slot = 0; slot < 16; ++slot) {
        const std::string text = slot < texts.size() ? texts[slot] : "";
        // The length byte counts the NUL as well, so 254 characters is the longest text it can
        // describe. With 255 the sum 256 would be stored as 0.
        b.push_back(static_cast<std::uint8_t>(text.size() + 1));
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
    }
    return b;
}

std::string hex(const Bytes& b) {
    std::string out;
    // Room for two digits, a blank and the NUL that snprintf writes.
    char two[4];
    for (std::uint8_t c : b) {
        std::snprintf(two, sizeof two, "%02x ", c);
        out += two;
    }
    return out;
}

TEST(StringBundleReaderTest, FindsEverySlotOfAWellFormedBundle) {
    // Covers an empty first slot, a tab, outer blanks and the longest text of 254 characters.
    // Slots 6 to 15 are left to the empty default.
    const std::vector<std::string> texts = {"", "A", "Refresh ~now\t F5", "", std::string(254, 'x'), "  %1  "};
    const Bytes b = makeBundle(texts);
    for (unsigned slot = 0; slot < 16; ++slot) {
        auto got = bundleText(b, slot);
        ASSERT_TRUE(got) << "slot " << slot;
        EXPECT_EQ(*got, slot < texts.size() ? texts[slot] : "") << "slot " << slot;
        // The view lies inside the bundle, so it stays valid with it.
        EXPECT_GE(static_cast<const void*>(got->data()), static_cast<const void*>(b.data()));
        EXPECT_LE(static_cast<const void*>(got->data() + got->size()), static_cast<const void*>(b.data() + b.size()));
    }
    EXPECT_FALSE(bundleText(b, 16));
    // The largest unsigned value, for which slot + 1 would wrap to 0.
    EXPECT_FALSE(bundleText(b, ~0u));
}

// A translated library's bundles record its page; the catalogue's own
// are 437.
TEST(StringBundleReaderTest, ABundleTellsTheCodePageItRecords) {
    for (std::uint16_t page : {437, 850, 932}) {
        // Bytes above 0x7F must come back unchanged under each page, so neither reader nor encoder
        // may convert them.
        const Bytes b = makeBundle({"\x96\xB3\x91\xE8"}, page);
        EXPECT_EQ(bundleCodePage(b), page);
        EXPECT_EQ(bundleText(b, 0), "\x96\xB3\x91\xE8");
        std::array<std::string_view, kStringsPerBundle> slots{};
        slots[0] = "\x96\xB3\x91\xE8";
        EXPECT_EQ(encodeStringBundle(slots, page), b) << page;
    }
    EXPECT_EQ(bundleCodePage(makeBundle({"Help"}, 1252)), std::nullopt);
    std::array<std::string_view, kStringsPerBundle> slots{};
    // Without a page argument the encoder records 437.
    EXPECT_EQ(bundleCodePage(encodeStringBundle(slots)), 437);
}

TEST(StringBundleReaderTest, RefusesABundleWhoseLengthsDoNotHoldUp) {
    // The damages below count on this layout: length 5 at byte 2, "Help" at 3 to 6 and its NUL at
    // 7. Each of the 14 empty slots is the two bytes 1 and 0, so cutting two bytes at the end
    // removes exactly one entry. The whole is 42 bytes.
    const Bytes good = makeBundle({"Help", "", "Exit"});
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"no bytes", [](Bytes& b) { b.clear(); }},
        {"half a code page", [](Bytes& b) { b.resize(1); }},
        {"only the code page", [](Bytes& b) { b.resize(2); }},
        {"a code page no resource has", [](Bytes& b) { b = makeBundle({"Help"}, 1252); }},
        {"a length past the end", [](Bytes& b) { b[2] = 200; }},
        {"a zero length", [](Bytes& b) { b[2] = 0; }},
        {"a length one short, so the NUL is text", [](Bytes& b) { b[2] = 4; }},
        {"a NUL inside a text", [](Bytes& b) { b[4] = 0; }},
        {"the terminating NUL replaced", [](Bytes& b) { b[7] = 'x'; }},
        {"the last entry cut", [](Bytes& b) { b.pop_back(); }},
        {"only 15 entries", [](Bytes& b) { b.resize(b.size() - 2); }},
        {"a byte after the last entry", [](Bytes& b) { b.push_back(0); }},
        {"a 17th entry", [](Bytes& b) { b.insert(b.end(), {1, 0}); }},
    };
    // Shows that the undamaged bundle is accepted, so each refusal below comes from the damage.
    ASSERT_TRUE(bundleTexts(good));
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        EXPECT_FALSE(bundleTexts(b)) << c.what << ": " << hex(b);
        // Every slot must be refused, even one that lies before the damage. A stray byte after the
        // last entry therefore makes slot 0 unreadable too, which means a look-up has to check the
        // whole bundle.
        for (unsigned slot = 0; slot < 16; ++slot) EXPECT_FALSE(bundleText(b, slot)) << c.what << ", slot " << slot;
    }
}

}  // namespace
}  // namespace qrx
