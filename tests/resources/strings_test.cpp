// The string catalogue as the library carries it: the data files, the
// stored bundles and the look-ups must agree on every text, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "resources/resource.h"
#include "resources/string_bundle.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

// The catalogue as the data files spell it, read with a parser of its own so
// that a fault in the generator's cannot hide itself.
std::map<std::uint16_t, std::string> dataFileTexts() {
    // A line is an id followed by a quoted text, such as 94 "Quorix Help". The files may be
    // visited in any order, since the map sorts by id.
    const auto dir = std::filesystem::path(QRX_SOURCE_DIR) / "resources" / "strings";
    std::map<std::uint16_t, std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".txt") continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const auto quote = line.find('"');
            EXPECT_TRUE(quote != std::string::npos && line.back() == '"') << entry.path() << ": " << line;
            // The expectation above only records the fault, so a line without a quote has to be
            // skipped here before its text is cut out.
            if (quote == std::string::npos) continue;
            std::string text;
            // Stops one short of the end to leave the closing quote out of the text.
            for (std::size_t i = quote + 1; i + 1 < line.size(); ++i) {
                if (line[i] != '\\') {
                    text += line[i];
                } else {
                    // Moves on to the escaped character: \t gives a tab, and anything else stands
                    // for itself, as with an escaped quote or backslash.
                    const char c = line[++i];
                    text += c == 't' ? '\t' : c;
                }
            }
            const auto id = static_cast<std::uint16_t>(std::stoul(line.substr(0, quote)));
            // emplace keeps the first text and reports false for an id already present, so an id
            // given twice fails even when it stands in two different files.
            EXPECT_TRUE(texts.emplace(id, text).second) << "id " << id << " twice";
        }
    }
    return texts;
}

const std::map<std::uint16_t, std::string>& catalogue() {
    // Parsed once, on the first call. Failures from the parser therefore appear in whichever test
    // asks for the catalogue first.
    static const auto texts = dataFileTexts();
    return texts;
}

// A plain walk of the stored form, written apart from the library's reader.
std::vector<std::string> walkBundle(std::span<const std::uint8_t> b) {
    // Any fault gives an empty list, which the caller's check for 16 slots then reports.
    std::vector<std::string> texts;
    if (b.size() < 2 || b[0] + 256 * b[1] != 437) return texts;
    std::size_t at = 2;
    while (at < b.size()) {
        const std::size_t length = b[at];
        // The length counts the NUL, so an entry at 2 with length 5 ends with its NUL at 7 and the
        // next begins at 8. The bound is tested before the NUL is read, and a zero length is
        // refused because even an empty text has a NUL.
        if (length == 0 || at + 1 + length > b.size() || b[at + length] != 0) return {};
        texts.emplace_back(reinterpret_cast<const char*>(&b[at + 1]), length - 1);
        at += 1 + length;
    }
    return texts;
}

// The pointers lead into the library's resource table and own nothing.
std::vector<const ResourceEntry*> storedBundles() {
    std::vector<const ResourceEntry*> bundles;
    for (const ResourceEntry& e : libraryResources())
        if (e.kind == ResourceKind::StringBundle) bundles.push_back(&e);
    return bundles;
}

// Quotes the text and spells out tabs, so blanks at either end can be seen in a failure message.
std::string shown(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\t' ? std::string("\\t") : std::string(1, c);
    return "\"" + out + "\"";
}

TEST(StringCatalogueTest, HoldsTheCataloguesCountsAndOnlyItsCharacters) {
    const auto& texts = catalogue();
    // The totals are fixed numbers. Adding or removing a text in the data files means changing
    // them here, along with the counts of marks and tabs at the end.
    EXPECT_EQ(texts.size(), 809u);
    EXPECT_EQ(storedBundles().size(), 96u);

    int mnemonics = 0, withTab = 0;
    for (const auto& [id, text] : texts) {
        // A look-up answers an unknown id with the empty text, so an empty text in the catalogue
        // could not be told from a missing one.
        EXPECT_FALSE(text.empty()) << id;
        // The stored length is one byte and includes the NUL, which leaves 254 for the text.
        EXPECT_LE(text.size(), 254u) << id;
        for (unsigned char c : text)
            EXPECT_TRUE(c == '\t' || (c >= 0x20 && c <= 0x7E)) << "id " << id << " byte " << int(c);
        const auto tildes = std::count(text.begin(), text.end(), '~');
        EXPECT_LE(tildes, 1) << id << ' ' << shown(text);
        if (tildes == 1) {
            ++mnemonics;
            // The mark names a letter: never the last character, never a blank.
            const auto at = text.find('~');
            EXPECT_TRUE(at + 1 < text.size() && text[at + 1] != ' ') << id << ' ' << shown(text);
        }
        if (auto tab = text.find('\t'); tab != std::string::npos) {
            ++withTab;
            // A tab is followed by a blank, as in "Refresh ~now\t F5".
            EXPECT_TRUE(tab + 1 < text.size() && text[tab + 1] == ' ') << id << ' ' << shown(text);
        }
        // A percent sign only as an insertion point %1 to %5.
        for (auto p = text.find('%'); p != std::string::npos; p = text.find('%', p + 1))
            EXPECT_TRUE(p + 1 < text.size() && text[p + 1] >= '1' && text[p + 1] <= '5') << id << ' ' << shown(text);
    }
    EXPECT_EQ(mnemonics, 37);
    EXPECT_EQ(withTab, 4);
}

TEST(StringCatalogueTest, EveryStoredBundleHoldsExactlyTheDataFilesTexts) {
    const auto& texts = catalogue();
    std::set<std::uint16_t> expectedBundles;
    // Sixteen ids share a bundle, and bundles are numbered from 1: string 94 gives 94 / 16 + 1 =
    // 6, where it is slot 14.
    for (const auto& [id, text] : texts) expectedBundles.insert(static_cast<std::uint16_t>(id / 16 + 1));

    std::set<std::uint16_t> stored;
    for (const ResourceEntry* e : storedBundles()) {
        stored.insert(e->id);
        const auto slots = walkBundle(e->bytes);
        // Fatal, because the loop below indexes all 16 slots.
        ASSERT_EQ(slots.size(), 16u) << "bundle " << e->id << " (" << e->bytes.size() << " bytes)";
        // Adds up what the bundle should take: 2 bytes for the code page, then for each slot its
        // text, a length byte and a NUL. Sixteen empty slots would make 34. The comparison after
        // the loop leaves no room for spare bytes.
        std::size_t size = 2;
        for (unsigned slot = 0; slot < 16; ++slot) {
            const auto id = static_cast<std::uint16_t>(16 * (e->id - 1) + slot);
            const auto it = texts.find(id);
            // A slot whose id is not in the data files must be stored empty.
            EXPECT_EQ(shown(slots[slot]), shown(it == texts.end() ? "" : it->second)) << "string " << id;
            size += 2 + slots[slot].size();
        }
        EXPECT_EQ(e->bytes.size(), size) << "bundle " << e->id;
    }
    // Fails both on a bundle that is missing and on one stored for ids that have no text.
    EXPECT_EQ(stored, expectedBundles);
}

TEST(StringCatalogueTest, EveryIdLooksUpToItsDataFileTextOrTheEmptyText) {
    const auto& texts = catalogue();
    // The counter is wider than an id on purpose: a 16-bit one would wrap from 65535 to 0 and the
    // loop would not end.
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        const auto it = texts.find(static_cast<std::uint16_t>(id));
        const std::string want = it == texts.end() ? "" : it->second;
        const std::string_view got = libraryString(static_cast<std::uint16_t>(id));
        if (got != want) ADD_FAILURE() << "string " << id << ": " << shown(std::string(got)) << " != " << shown(want);
    }
}

struct Case {
    // An empty text is expected both for an empty slot of a stored bundle and for an id whose
    // bundle is not stored.
    std::uint16_t id;
    const char* text;
};

TEST(StringCatalogueTest, ServesTheCataloguesEdgeCases) {
    const Case cases[] = {
        {0, ""},            // bundle 1 is absent
        {65535, ""},        // bundle 4096 is absent
        {80, ""},           // slot 0 of the present bundle 6
        {94, "Quorix Help"},
        {95, " - "},
        {96, "Untitled"},   // slot 0 of bundle 7
        {8200, ""}, {8202, ""}, {8207, ""},
        {35072, ""},        // a bundle that begins with an empty slot
        {35073, "Error"},
        {13832, "  %1     %2      %3     %4    %5            "},
        {8206, "Refresh ~now\t F5"},
        {101, "         "},
        {17721, " "},
        {29469, "%1Packet tyoe invalid for state d3"},
        {33793, "Default Generica Alert"},
        {34566, "Vital Product FIle"},
        {24806, "%1E6"}, {24807, "%1E6"},
        {28674, ""},        // clear cause X'02'
        {29185, ""}, {29311, ""},  // restart causes X'01' and X'7F'
        {29491, ""}, {29492, ""}, {29517, ""}, {29587, ""},
        {24577, "%1ABEND code"},
        {24831, "%1Service point application"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown(std::string(libraryString(c.id))), shown(c.text)) << "string " << c.id;
    // The texts alone cannot tell these two cases apart, so the bundles are looked up as well: id
    // 80 falls in bundle 6, which is stored, while ids 0 and 65535 fall in bundles 1 and 4096,
    // which are not.
    ASSERT_TRUE(findLibraryResource(ResourceKind::StringBundle, 6));
    EXPECT_FALSE(findLibraryResource(ResourceKind::StringBundle, 1));
    EXPECT_FALSE(findLibraryResource(ResourceKind::StringBundle, 4096));
}

TEST(StringCatalogueTest, KeepsEveryBlankOfTheFixedLayouts) {
    // Lengths as the catalogue states them.
    const std::pair<std::uint16_t, std::size_t> cases[] = {
        {17656, 108}, {13832, 44}, {8206, 16}, {12800, 20}, {12801, 20}, {12804, 22},
        {13849, 31}, {13850, 32}, {13851, 33}, {13852, 34}, {13853, 35}, {13854, 36},
        {13855, 37}, {13856, 38}, {13857, 39}, {13858, 40}, {13859, 41}, {13860, 42},
        {17170, 39}, {17183, 75}, {17213, 36}, {97, 68}, {101, 9}, {17721, 1}, {14608, 7},
    };
    // Lengths catch a lost blank that is hard to see in a text. The run from 13849 to 13860 grows
    // by one character each, from 31 to 42.
    for (const auto& [id, length] : cases)
        EXPECT_EQ(libraryString(id).size(), length) << "string " << id << ' ' << shown(std::string(libraryString(id)));
    // Two blanks after the first sentence of each.
    EXPECT_NE(libraryString(17656).find("Formatter.  Do you"), std::string_view::npos);
    EXPECT_NE(libraryString(97).find("overwritten!  Are"), std::string_view::npos);
    EXPECT_EQ(std::string(libraryString(17183)), std::string(75, '*'));
}

class StringServiceTest : public test::LibraryFixture {};

TEST_F(StringServiceTest, LoadStringServesEveryTextFromTheLoadedLibrary) {
    // The library has to be loaded before its published handle is read or strings are asked of it.
    boot();
    // The tools reach the catalogue through the handle in NlModuleHandle.
    const std::uint16_t handle = main.publishedHandle();
    ASSERT_EQ(handle, main.library);

    const auto& texts = catalogue();
    // The same catalogue is checked here through the process and a module handle, where the tests
    // above call the library's look-up directly.
    for (const auto& [id, text] : texts) EXPECT_EQ(shown(main.process->loadString(handle, id)), shown(text)) << id;
    // Ids without a text give the empty string through this path too, whether their bundle is
    // stored, as for 80, or not, as for 0.
    for (std::uint16_t id : {0, 80, 8200, 12809, 17722, 35072, 65289, 65535})
        EXPECT_EQ(main.process->loadString(handle, id), "") << id;
    // String 94 has a text, so the empty answer here can only come from the wrong handle.
    EXPECT_EQ(main.process->loadString(static_cast<std::uint16_t>(handle + 1), 94), "") << "no such module";
}

TEST_F(StringServiceTest, TheResourceSegmentHoldsTheStoredBundle) {
    boot();
    // Two bytes for the selector that the service writes on success.
    FarPtr out = main.bytes(2);
    // The service is asked for the bundle, not the string: 17656 / 16 + 1 = 1104, where the text
    // is slot 8.
    ASSERT_EQ(main.thread->HostGetResource(main.library, static_cast<std::uint16_t>(ResourceKind::StringBundle),
                                           stringBundleId(17656), out),
              0);
    const Selector sel = main.word(out);
    const auto stored = findLibraryResource(ResourceKind::StringBundle, stringBundleId(17656));
    ASSERT_TRUE(stored);
    // Read from the start of the segment, for as many bytes as the stored bundle has.
    const std::string copy = main.read(FarPtr::make(sel, 0), static_cast<std::uint32_t>(stored->size()));
    // The text found is a view into copy, so copy must live until the comparison below is done.
    auto text = bundleText({reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()}, stringSlot(17656));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, libraryString(17656));
}

}  // namespace
}  // namespace qrx
