// The catalogue as PO: the template holds every string and every text a
// dialog shows, named so that it goes back to its place; a translation
// built into the resources changes exactly the translated texts, and the
// template exported again from them carries the translation.
#include "tools/po/catalogue_po.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "resources/string_bundle.h"
#include "tests/support/temp_dir.h"
#include "tools/po/catalogue_translation.h"
#include "codepage/code_page_text.h"
#include "tools/po/insertion_points.h"
#include "tools/po/text_marks.h"
#include "tools/resgen/resgen.h"

namespace qrx::tool {
namespace {

// An absolute path built from the source directory macro, so the compilers find their data
// whatever directory the test runs in.
const std::filesystem::path kResources = std::filesystem::path(QRX_SOURCE_DIR) / "resources";

// Reads the resources built into the library. It has the same type as compiledLookup, so one
// catalogueTemplate can be run over the library or over a fresh build.
ResourceLookup libraryLookup() {
    return [](ResourceKind kind, std::uint16_t id) { return findLibraryResource(kind, id); };
}

// The lookup holds a reference to the vector and returns spans into its elements, so the vector
// must outlive both and stay unchanged meanwhile. An absent resource gives nullopt, not an empty
// span.
ResourceLookup compiledLookup(const std::vector<resgen::CompiledResource>& all) {
    return [&all](ResourceKind kind, std::uint16_t id) -> std::optional<std::span<const std::uint8_t>> {
        for (const auto& r : all)
            if (r.kind == kind && r.id == id) return std::span<const std::uint8_t>(r.bytes);
        return std::nullopt;
    };
}

// A context names one place, so a second entry with the same one is a test failure; emplace keeps
// the first and the map stays usable.
std::map<std::string, po::Entry> byContext(const po::Document& d) {
    std::map<std::string, po::Entry> out;
    for (const auto& e : d.entries) EXPECT_TRUE(out.emplace(e.context, e).second) << "twice: " << e.context;
    return out;
}

// The resource generator's strings and dialogs, with a translation or without.
std::vector<resgen::CompiledResource> compile(resgen::Translation& translation) {
    // Strings and then dialogs are collected in one vector. The fixed order lets two builds be
    // compared index by index. The translation is not const because compiling also records in it
    // which texts were used and what was found wrong.
    std::vector<resgen::CompiledResource> out;
    std::string error;
    EXPECT_TRUE(resgen::compileStrings(kResources, out, error, translation)) << error;
    EXPECT_TRUE(resgen::compileDialogs(kResources, out, error, translation)) << error;
    return out;
}

// Goes through a real file, so quoting and escaping are tested along with the content. When
// reading fails, the expectation reports it and an empty document comes back, which spares callers
// an empty optional.
po::Document writtenAndReadBack(const po::Document& d) {
    test::TempDir dir;
    dir.write("t.po", po::format(d));
    std::vector<po::Problem> problems;
    auto back = po::read((dir.path() / "t.po").string(), problems);
    // A failed read might list no problem, so front() is guarded.
    EXPECT_TRUE(back) << (problems.empty() ? "" : problems.front().describe());
    return back ? *back : po::Document{};
}

TEST(CataloguePoTest, TemplateHoldsEveryStringAndEveryTextADialogShows) {
    const auto doc = catalogueTemplate(libraryLookup());
    EXPECT_EQ(doc.headerField("X-Qrx-Source"), "catalogue");
    EXPECT_EQ(doc.headerField("X-Qrx-Code-Page"), "437");
    const auto entries = byContext(doc);

    std::size_t strings = 0;
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from 65535 to 0 and the
    // loop would not end.
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        const auto text = libraryString(static_cast<std::uint16_t>(id));
        const auto it = entries.find("string " + std::to_string(id));
        // Checks both directions at once: a string with text must have an entry, and an id without
        // text must have none.
        ASSERT_EQ(it != entries.end(), !text.empty()) << "string " << id;
        if (text.empty()) continue;
        ++strings;
        // The library holds code page 437 bytes while a PO msgid is UTF-8, so the text is
        // converted before comparing.
        EXPECT_EQ(it->second.id, *codepage::toUtf8(text, 437)) << id;
        EXPECT_EQ(it->second.hasFormat("qt-format"), po::insertionPoints(text) != 0) << id;
        EXPECT_TRUE(blockDescription(static_cast<std::uint16_t>(id))) << "string " << id << " has no window";
        // The expectation before this does not stop the test, so value_or avoids dereferencing a
        // missing description.
        EXPECT_NE(it->second.extractedComments.find(blockDescription(static_cast<std::uint16_t>(id)).value_or("?")),
                  std::string::npos);
    }
    // Pins the size of the catalogue; adding or removing a string means changing this number.
    EXPECT_EQ(strings, 809u);

    std::size_t dialogTexts = 0;
    for (auto id : kCatalogueDialogIds) {
        const auto t = readDialogTemplate(*findLibraryResource(ResourceKind::Dialog, id));
        ASSERT_TRUE(t);
        EXPECT_EQ(entries.count("dialog " + std::to_string(id) + " title"), t->title.empty() ? 0u : 1u) << id;
        dialogTexts += t->title.empty() ? 0 : 1;
        for (const auto& c : t->controls) {
            const auto it = entries.find("dialog " + std::to_string(id) + " control " + std::to_string(c.id));
            // A system icon's text is not something to translate, so it must have no entry even
            // when it is not empty.
            const bool shown = !c.text.empty() && c.kind != ControlKind::SystemIcon;
            ASSERT_EQ(it != entries.end(), shown) << id << " control " << c.id;
            if (!shown) continue;
            ++dialogTexts;
            EXPECT_EQ(it->second.id, c.text);
            // The translator's note about a mnemonic must be there exactly when the text has a
            // "~".
            EXPECT_EQ(it->second.extractedComments.find("mnemonic") != std::string::npos,
                      c.text.find('~') != std::string::npos)
                << c.id;
        }
    }
    // Contexts are unique and each expected one was found above, so equal totals prove that the
    // template has no extra entries.
    EXPECT_EQ(doc.entries.size(), strings + dialogTexts);
    // The room a control has is stated: "Si~ze" has 20 units.
    EXPECT_NE(entries.at("dialog 14592 control 14594").extractedComments.find("20 dialog units across"),
              std::string::npos);
    EXPECT_NE(entries.at("string 13832").extractedComments.find("fixed-column report line of 44 characters"),
              std::string::npos);
}

TEST(CataloguePoTest, EachBlockNamesItsWindowAndReportLinesSayTheirColumnsAreFixed) {
    const std::pair<std::uint16_t, const char*> blocks[] = {
        {94, "texts all the tools share: help window title, title separator, exit warning, product name, fillers"},
        {8192, "menu items all the tools share"},
        {8663, "the Dump Formatter's main window"},
        {8959, "the Message Console's main window"},
        {9241, "the configuration dialog (9216) of the Message Console"},
        {18176, "the include dialog (18176) of the Message Log Formatter"},
        {28672, "the alert's X.25 cause and diagnostic texts"},
        {29696, "the alert's X.25 cause and diagnostic texts"},
        {32769, "the problem-record field labels"},
        {35073, "the problem-record field labels"},
        {65319, "the problem summary labels and the configuration keywords"},
    };
    // The block is the id's high byte: 8959 is 0x22FF, the last id of block 0x22, and 35073 is
    // 0x8901. Several blocks may share one description, as 0x70 and 0x74 do.
    for (const auto& [id, what] : blocks) EXPECT_EQ(blockDescription(id), what) << id;
    // These lie in blocks without a window. 35328 is 0x8A00, just past block 0x89, and 65279 is
    // 0xFEFF, just before block 0xFF, so an overly wide range would show up.
    for (std::uint16_t id : {4096, 9728, 30000, 35328, 65279}) EXPECT_FALSE(blockDescription(id)) << id;

    const auto entries = byContext(catalogueTemplate(libraryLookup()));
    // at() throws for an unknown id, so a missing entry fails the test instead of passing for a
    // line that is not fixed.
    auto fixed = [&](unsigned id) {
        return entries.at("string " + std::to_string(id)).extractedComments.find("fixed-column") != std::string::npos;
    };
    // Together with the next line this catches a limit that is off by one: 17183 is fixed but
    // 17184 is not, and 17659 is fixed but 17658 is not.
    for (unsigned id : {13826u, 13866u, 14338u, 14351u, 17152u, 17183u, 17659u, 17721u}) EXPECT_TRUE(fixed(id)) << id;
    for (unsigned id : {17184u, 17658u, 8206u}) EXPECT_FALSE(fixed(id)) << id;

    // The marks say the same for tools: a report line without insertion
    // points has its exact width, a string's last blank and a menu item's
    // TAB are kept; a dialog text's last blank is not a string's.
    const std::pair<const char*, std::optional<po::TextMarks>> marks[] = {
        {"string 13829", po::TextMarks{.width = 46, .endsWithBlank = true}},
        {"string 13832", po::TextMarks{.endsWithBlank = true}},  // "  %1  ...": it grows with its insertions
        {"string 12800", po::TextMarks{.tab = true}},
        {"string 8663", po::TextMarks{.endsWithBlank = true}},
        {"string 94", std::nullopt},
        {"dialog 14592 control 14594", std::nullopt},
    };
    for (const auto& [context, want] : marks) EXPECT_EQ(po::marksOf(entries.at(context)), want) << context;
}

// Each entry's comment begins by saying where its text lives: a string its
// bundle (id / 16 + 1), slot (id % 16) and block (the id's high byte); a
// control its dialog, kind, id and size.
TEST(CataloguePoTest, EachCommentSaysWhereItsTextLives) {
    const auto doc = catalogueTemplate(libraryLookup());
    std::size_t strings = 0, controls = 0, wrapped = 0;
    for (const auto& e : doc.entries) {
        const auto key = po::parseContext(e.context);
        ASSERT_TRUE(key) << e.context;
        // Without a newline, find gives npos and substr takes the whole comment, so a one-line
        // comment works too.
        const std::string first = e.extractedComments.substr(0, e.extractedComments.find('\n'));
        if (key->kind == po::CatalogueKey::Kind::String) {
            ++strings;
            const unsigned id = key->id;
            char block[8];
            // Two upper-case hex digits. For string 8206 the expected line reads bundle 513 (8206
            // / 16 + 1), slot 14, block 0x20.
            std::snprintf(block, sizeof block, "0x%02X", id >> 8);
            EXPECT_EQ(first, "Bundle " + std::to_string(id / 16 + 1) + ", slot " + std::to_string(id % 16) +
                                 ". Block " + block + ": " + *blockDescription(static_cast<std::uint16_t>(id)) + ".")
                << e.context;
        } else if (key->kind == po::CatalogueKey::Kind::DialogControl) {
            ++controls;
            const auto t = readDialogTemplate(*findLibraryResource(ResourceKind::Dialog, key->id));
            ASSERT_TRUE(t);
            // The key carries the dialog's id and the control's, so the control is looked up again
            // in the library's own template and its size is not taken from the comment under test.
            const auto c = std::find_if(t->controls.begin(), t->controls.end(),
                                        [&](const DialogControl& d) { return d.id == key->control; });
            ASSERT_NE(c, t->controls.end()) << e.context;
            const std::string where = std::string(controlKindInfo(c->kind)->name) + " " + std::to_string(c->id) + ", " +
                                      std::to_string(c->cx) + " by " + std::to_string(c->cy) + " dialog units.";
            // Only the end of the line is compared; the wording that introduces the dialog is left
            // open.
            EXPECT_TRUE(first.ends_with(": " + where)) << e.context << ": " << first;
            // The line count is an integer division, so a part of a line does not count: a control
            // 20 units high has room for 2 lines.
            if (e.extractedComments.find("Word-wrapped") != std::string::npos) {
                ++wrapped;
                // A line of text is 8 units high.
                EXPECT_NE(e.extractedComments.find("at most " + std::to_string(c->cy / 8) + " lines of "),
                          std::string::npos)
                    << e.context << ": " << e.extractedComments;
            }
        }
    }
    // The checks above sit behind conditions; without these counts the test would pass if no entry
    // took a branch.
    EXPECT_GT(strings, 0u);
    EXPECT_GT(controls, 0u);
    EXPECT_GT(wrapped, 0u);
}

TEST(CataloguePoTest, ContextNamesGoBackToTheirPlaceAndNothingElseIsOne) {
    // 0 and 65535 are the ends of the id range; both must survive the trip to text and back.
    for (const auto& key : {po::stringKey(0), po::stringKey(65535), po::dialogTitleKey(9216),
                            po::dialogControlKey(18432, 12289)})
        EXPECT_EQ(po::parseContext(po::contextOf(key)), key) << po::contextOf(key);
    // Each place has exactly one spelling, so near misses are refused: a leading zero, a sign, a
    // doubled or trailing blank, another case, a number past 65535. Were "08206" accepted, two
    // contexts could name the same string.
    for (const char* bad : {"", "string", "string ", "string 65536", "string 08206", "string -1", "string 8206 ",
                            "String 8206", "dialog 9216", "dialog 9216 control", "dialog 9216 control 1x",
                            "dialog 9216 title ", "dialog  9216 title", "QRX0012E", "string +5"})
        EXPECT_FALSE(po::parseContext(bad)) << '"' << bad << '"';
}

TEST(CataloguePoTest, TranslatedBuildChangesExactlyTheTranslatedTextsAndExportsThemAgain) {
    auto doc = catalogueTemplate(libraryLookup());
    // One text of each sort: a plain string, a menu item with accent, mnemonic and TAB, a string
    // with an insertion point, a dialog title and a control.
    const std::map<std::string, std::string> french{
        {"string 96", "Sans titre"},
        {"string 8206", "Rafraîchir ~maintenant\t F5"},
        {"string 17155", "Le sous-vecteur a %1 octets."},
        {"dialog 9216 title", "Console des messages - Configuration"},
        {"dialog 14592 control 14596", "~Gras"},
    };
    // Only the translation is filled in; doc keeps its original msgids, which the comparison after
    // the second export relies on.
    for (auto& e : doc.entries)
        if (auto it = french.find(e.context); it != french.end()) e.translation = it->second;
    const auto translated = writtenAndReadBack(doc);

    std::vector<std::string> findings;
    const auto texts = po::readCatalogueTranslation(translated, findings);
    // The streamed front() is evaluated only when the expectation fails, and then the vector is
    // not empty.
    EXPECT_TRUE(findings.empty()) << findings.front();
    EXPECT_EQ(texts.texts.size(), french.size());
    EXPECT_EQ(texts.untranslated, doc.entries.size() - french.size());

    // The translation points at texts and does not copy it, so texts must live until the compile
    // is done. The default one has no texts and gives the untranslated build.
    resgen::Translation none, some{&texts, {}, {}};
    const auto original = compile(none), built = compile(some);
    EXPECT_TRUE(some.findings.empty()) << some.findings.front();
    // Must follow the compile, which fills used; called earlier, it would report texts the build
    // had not reached yet.
    po::reportUnused(texts, some.used, some.findings);
    EXPECT_TRUE(some.findings.empty());
    ASSERT_EQ(original.size(), built.size());
    // Bundles 7 (string 96), 513 (8206) and 1073 (17155) and dialogs 9216
    // and 14592 differ; nothing else does.
    std::set<std::pair<ResourceKind, std::uint16_t>> changed;
    // Pairs resources by index, so kind and id are asserted first; otherwise a shifted order would
    // look like changed bytes.
    for (std::size_t i = 0; i < built.size(); ++i) {
        ASSERT_EQ(built[i].kind, original[i].kind);
        ASSERT_EQ(built[i].id, original[i].id);
        if (built[i].bytes != original[i].bytes) changed.insert({built[i].kind, built[i].id});
    }
    const std::set<std::pair<ResourceKind, std::uint16_t>> expected{
        {ResourceKind::StringBundle, 7},
        {ResourceKind::StringBundle, 513},
        {ResourceKind::StringBundle, 1073},
        {ResourceKind::Dialog, 9216},
        {ResourceKind::Dialog, 14592}};
    EXPECT_EQ(changed, expected);

    // Exported again from the built texts: the translations are the msgids
    // now, every other entry is as it was.
    const auto again = byContext(catalogueTemplate(compiledLookup(built)));
    const auto first = byContext(doc);
    ASSERT_EQ(again.size(), first.size());
    for (const auto& [context, entry] : first) {
        const auto it = french.find(context);
        EXPECT_EQ(again.at(context).id, it == french.end() ? entry.id : it->second) << context;
    }
    // Checked against the library it built, the translation has no finding.
    std::vector<std::string> againFindings;
    // A fresh set, because reportUnused judges by it: reusing the one from the build would hide a
    // text that these two loops failed to reach.
    std::set<po::CatalogueKey> againUsed;
    for (const auto& [id, text] : catalogueStrings(compiledLookup(built)))
        po::translatedText(texts, po::stringKey(id), text, againUsed, againFindings);
    for (auto d : catalogueDialogs(compiledLookup(built))) po::translateDialog(d, texts, againUsed, againFindings);
    po::reportUnused(texts, againUsed, againFindings);
    EXPECT_TRUE(againFindings.empty()) << againFindings.front();
    // The accented letter is stored as code page 437's byte.
    const auto bundle = compiledLookup(built)(ResourceKind::StringBundle, 513);
    // Slot 14 is 8206 % 16. The literal is split after \x8C because the following "c" is a hex
    // digit and would otherwise be read as part of the escape.
    EXPECT_EQ(bundleText(*bundle, 14), std::string_view("Rafra\x8C" "chir ~maintenant\t F5"));
}

TEST(CataloguePoTest, UntranslatedTemplateBuildsTheSameBytes) {
    const auto doc = writtenAndReadBack(catalogueTemplate(libraryLookup()));
    std::vector<std::string> findings;
    const auto texts = po::readCatalogueTranslation(doc, findings);
    EXPECT_TRUE(findings.empty());
    EXPECT_TRUE(texts.texts.empty());
    // Here a translation is present but holds no texts, unlike none, so this runs the lookup for
    // each text and shows that finding nothing leaves the bytes as they were.
    resgen::Translation none, empty{&texts, {}, {}};
    const auto a = compile(none), b = compile(empty);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].bytes, b[i].bytes) << a[i].id;
}

// A "~" marks the letter after it: one at the very end or before a blank
// marks none, two are one too many, and none at all loses the original's;
// one before a letter is taken.
TEST(CataloguePoTest, MnemonicMarksAreCheckedToTheTextsLastByte) {
    struct Case {
        const char* translation;
        const char* finding;  // empty when the text is taken
    };
    const Case cases[] = {
        {"~Open", ""},
        {"Op~en", ""},
        {"Open", "the translation none"},  // the original's mnemonic lost
        {"Open~", "a \"~\" that marks no letter"},
        {"~", "a \"~\" that marks no letter"},
        {"Op~ en", "a \"~\" that marks no letter"},
        {"Op~\ten", "a \"~\" that marks no letter"},
        {"~Op~en", "more than one \"~\"; a text marks one mnemonic at most"},
    };
    for (const Case& c : cases) {
        po::Document doc;
        // The msgid has a mnemonic, which is what makes a translation without one a finding. It
        // need not be the real text of string 96: the reader sees only the document, and the build
        // compares msgids with the catalogue.
        doc.entries.push_back({.context = "string 96", .id = "~Open it", .translation = c.translation});
        std::vector<std::string> findings;
        const auto texts = po::readCatalogueTranslation(doc, findings);
        if (*c.finding == '\0') {
            EXPECT_TRUE(findings.empty()) << c.translation << ": " << (findings.empty() ? "" : findings[0]);
            EXPECT_EQ(texts.texts.size(), 1u) << c.translation;
        } else {
            // Exactly one finding per bad text, although "~Op~en" might be faulted for either
            // mark; the assertion also makes findings[0] valid below.
            ASSERT_EQ(findings.size(), 1u) << c.translation;
            EXPECT_NE(findings[0].find(c.finding), std::string::npos) << c.translation << ": " << findings[0];
            EXPECT_TRUE(texts.texts.empty()) << c.translation;
        }
    }
}

// A msgid the catalogue cannot hold is named, never dropped in silence;
// its translation, fuzzy or not, is not taken.
TEST(CataloguePoTest, AMsgidOutsideCodePage437IsAFinding) {
    for (bool fuzzy : {false, true}) {
        po::Document doc;
        // The three escaped bytes are the euro sign in UTF-8, which code page 437 lacks.
        doc.entries.push_back({.context = "string 96", .id = "Open \xe2\x82\xac", .translation = "Ouvrir"});
        doc.entries.back().fuzzy = fuzzy;
        doc.entries.push_back({.context = "string 97", .id = "Close", .translation = "Fermer"});
        std::vector<std::string> findings;
        const auto texts = po::readCatalogueTranslation(doc, findings);
        ASSERT_EQ(findings.size(), 1u) << fuzzy;
        EXPECT_NE(findings[0].find("string 96"), std::string::npos) << findings[0];
        EXPECT_NE(findings[0].find("not in code page 437"), std::string::npos) << findings[0];
        EXPECT_EQ(texts.texts.size(), 1u) << "the other entry is taken";
        // Holds for the fuzzy pass too: the code page finding takes precedence, so an entry is not
        // reported both ways.
        EXPECT_EQ(texts.fuzzy, 0u) << "the refused entry is not counted as fuzzy";
    }
}

TEST(CataloguePoTest, BuildRefusesTheFrenchFixtureNamingEachEntryItCannotTake) {
    std::vector<po::Problem> problems;
    const auto fixture = po::read(std::string(QRX_SOURCE_DIR) + "/tests/tools/data/fr_catalogue.po", problems);
    ASSERT_TRUE(fixture);
    resgen::Translation translation;
    // The reader writes into the same findings list that the compile and reportUnused append to
    // later, so the expected list below is also in that order.
    const auto texts = po::readCatalogueTranslation(*fixture, translation.findings);
    translation.texts = &texts;
    // An entry with a finding gives no text; the others do.
    std::set<std::string> taken;
    for (const auto& [key, text] : texts.texts) taken.insert(po::contextOf(key));
    // "string 100" and "dialog 9216 control 9999" are still taken here: their faults show only
    // against the catalogue, which the reader is not given. The first is found by the compile, the
    // second by reportUnused.
    EXPECT_EQ(taken, (std::set<std::string>{"string 96", "string 17155", "string 100", "dialog 14592 control 14594",
                                            "dialog 18176 control 18177", "dialog 18176 control 18201",
                                            "dialog 9216 control 9999"}));
    EXPECT_EQ(texts.fuzzy, 1u);
    // The result is not needed, but the expectations inside compile still apply: findings do not
    // make the compilers return false.
    compile(translation);
    po::reportUnused(texts, translation.used, translation.findings);
    // The build has no font: fit and mnemonics are po check's, not its.
    const std::vector<std::string> expected{
        "dialog 9216 control 9234: \"Œ\" is not a character of code page 437",
        "string 17154: the insertion points differ: the original has %1 %2, the translation %1",
        "dialog 12544 control 400: more than one \"~\"; a text marks one mnemonic at most",
        "string 99: 272 characters, more than the 254 a string holds",
        "string 100: the msgid is not the catalogue's text, which is \"----\": merge the PO with the new template "
        "(msgmerge --previous) and review the entry",
        "dialog 9216 control 9999: the catalogue has no such text",
    };
    // Compares whole messages and their order: four from the reader, then the changed msgid from
    // the compile, then the unknown control from reportUnused.
    EXPECT_EQ(translation.findings, expected);
}

}  // namespace
}  // namespace qrx::tool
