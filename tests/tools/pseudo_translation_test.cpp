// The pseudo-translation: texts a third longer with accented letters the
// code page holds, what the product relies on kept; and which of the
// twelve dialogs survive it.
#include "tools/qrxnl/pseudo_translation.h"

#include "tools/po/text_marks.h"

#include <gtest/gtest.h>

#include <set>

#include "resources/string_bundle.h"
#include "codepage/code_page_text.h"
#include "tools/po/insertion_points.h"
#include "tools/po/text_marks.h"
#include "tools/po/catalogue_po.h"
#include "tools/qrxnl/po_check.h"

namespace qrx::tool {
namespace {

ResourceLookup libraryLookup() {
    return [](ResourceKind kind, std::uint16_t id) { return findLibraryResource(kind, id); };
}

TEST(PseudoTranslationTest, TextsAreAccentedAndLengthenedWithWhatTheProductNeedsKept) {
    struct Case {
        const char* text;
        std::uint16_t page;
        const char* pseudo;
    } const cases[] = {
        {"Refresh ~now\t F5", 437, "Réfrésh ~nöw àöü\t F5"},        // the key after the TAB as it was
        {"Subvector is %1 bytes long.", 437, "Sübvéçtör ïs %1 bÿtés löñg. àöüçñé ö"},
        {"~Cancel", 437, "~Càñçél àö"},                              // the marked letter kept plain
        {"Si~ze", 437, "Sï~zé à"},
        {"OK", 437, "ÖKé"},
        {"  %1     %2  ", 437, "  %1     %2 àöüç  "},               // trailing blanks stay last
        {"Cancel", 850, "Çàñçél à"},
        {"Cancel", 932, "Cancel イ"},                                 // 932 has katakana, no accents
        {"\t F5", 437, "\t F5"},
        {"      ", 437, "      "},                                   // a blank filler keeps its layout
        {"~ébcdf", 437, "~ébçdf à"},                                 // a marked letter of two bytes is one letter
        {"ठठठ", 437, "ठठठé"},                                        // three-byte letters count once
    };
    for (const auto& c : cases) EXPECT_EQ(pseudoText(c.text, c.page), c.pseudo) << c.text << " in " << c.page;
}

TEST(PseudoTranslationTest, EveryCatalogueTextKeepsItsPointsMnemonicAndKeyAndGrowsByAboutAThird) {
    const auto pseudo = pseudoTranslate(catalogueTemplate(libraryLookup()));
    EXPECT_EQ(pseudo.headerField("X-Qrx-Source"), "catalogue");
    for (const auto& e : pseudo.entries) {
        ASSERT_TRUE(e.translated()) << e.context;
        const auto bytes = codepage::fromUtf8(e.translation, 437);
        ASSERT_TRUE(bytes) << e.context << ": " << e.translation;
        const auto original = *codepage::fromUtf8(e.id, 437);
        EXPECT_EQ(po::insertionPoints(*bytes), po::insertionPoints(original)) << e.context;
        const auto tilde = original.find('~');
        if (tilde != std::string::npos) {
            EXPECT_NE(bytes->find(original.substr(tilde, 2)), std::string::npos) << e.context;
        }
        if (const auto tab = original.find('\t'); tab != std::string::npos) {
            EXPECT_EQ(bytes->substr(bytes->find('\t')), original.substr(tab)) << e.context;
        }
        // Texts of blanks alone are layout and stay as they are; so does a
        // fixed-column line's width.
        const auto marks = po::marksOf(e);
        if (marks && marks->width) EXPECT_EQ(bytes->size(), original.size()) << e.context;
        else if (original.size() >= 12 && original.find('\t') == std::string::npos &&
            original.find_first_not_of(' ') != std::string::npos) {
            const double grown = static_cast<double>(bytes->size()) / static_cast<double>(original.size());
            EXPECT_GE(grown, 1.3) << e.context;
            EXPECT_LE(grown, 1.4) << e.context;
        }
    }
}

TEST(PseudoTranslationTest, FourOfTheTwelveDialogsSurviveIt) {
    const auto findings = checkPo(pseudoTranslate(catalogueTemplate(libraryLookup())), libraryLookup());
    std::set<std::uint16_t> failing;
    for (const auto& finding : findings) {
        const std::string& f = finding.text;
        ASSERT_EQ(f.rfind("dialog ", 0), 0u) << "a string has a finding: " << f;
        failing.insert(static_cast<std::uint16_t>(std::stoul(f.substr(7))));
    }
    std::set<std::uint16_t> surviving;
    for (auto id : kCatalogueDialogIds)
        if (!failing.count(id)) surviving.insert(id);
    EXPECT_EQ(surviving, (std::set<std::uint16_t>{9216, 10496, 12544, 21760}));
}

TEST(PseudoTranslationTest, MessagePoKeepsItsKindAndItsCodePage) {
    std::vector<po::Problem> problems;
    const auto messages = po::read(std::string(QRX_SOURCE_DIR) + "/tests/tools/data/fr_messages.po", problems);
    ASSERT_TRUE(messages);
    const auto pseudo = pseudoTranslate(*messages);
    EXPECT_EQ(pseudo.headerField("X-Qrx-Source"), "messages");
    EXPECT_EQ(pseudo.headerField("X-Qrx-Code-Page"), "850");
    ASSERT_EQ(pseudo.entries.size(), messages->entries.size());
    EXPECT_EQ(pseudo.entries[0].translation, "Thé fïlé %1 çàññöt bé öpéñéd (%2). àöüçñé öüçñ");
    // What was wrong in the translation is gone with it; the entry that is
    // not a message stays a finding.
    const auto findings = checkMessagePo(pseudo);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].text, "string 96: the template's identifiers begin with its component QRX");
    // The header's code page decides what may be added: 932 holds no accents.
    auto japanese = *messages;
    japanese.setHeaderField("X-Qrx-Code-Page", "932");
    EXPECT_EQ(pseudoTranslate(japanese).entries[1].translation, "Done. イ");

}

}  // namespace
}  // namespace qrx::tool
