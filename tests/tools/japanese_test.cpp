// Japanese end to end in code page 932: a message source saved by an
// ordinary editor, compiled, shown, dumped and sent through PO; a catalogue
// translation built into resources that record their page, measured and
// drawn by double-byte characters. The 932 bytes expected were written by
// iconv, the UTF-8 texts by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "resources/dialog_template.h"
#include "resources/string_bundle.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/po/catalogue_translation.h"
#include "tools/po/po_file.h"
#include "tools/po/catalogue_po.h"
#include "tools/po/dialog_fit.h"
#include "tools/qrxnl/dialog_svg.h"
#include "tools/qrxnl/resource_views.h"
#include "tools/resgen/resgen.h"

namespace qrx {
namespace {

std::string fixture(const char* name) { return std::string(QRX_TEST_DATA_DIR) + "/ja/" + name; }

class JapaneseMessagesTest : public ::testing::Test {
protected:
    test::ToolRun run(const std::string& arguments) { return test::runQrxnl(dir.path(), arguments); }
    std::string file(const std::string& name) { return test::slurp(dir.path() / name); }

    test::TempDir dir;
};

TEST_F(JapaneseMessagesTest, ASourceOfCodePage932IsCompiledShownAndSentThroughPo) {
    const std::string source = fixture("messages-932.txt");
    // Read byte by byte, the second byte of ソ is a backslash: refused,
    // with the way out named.
    test::ToolRun r = run("compile " + source + " -o bytewise.msg");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("messages-932.txt:6: the byte 0x5C behind 0x83"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--codepage 932"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\\x5C"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "bytewise.msg"));

    r = run("compile " + source + " --codepage 932 -o QRX.MSG");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string where = " --file Z:\\\\QRX.MSG --drive Z=.";
    r = run("message 2 QRXPD --utf8" + where);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "QRX0002E: ソフトウェア QRXPD を開始できません。\n");
    r = run("message 3 A.LOG 5 --utf8" + where);
    EXPECT_EQ(r.out, "QRX0003E: 表示できません: コード 5、ファイル A.LOG。\n");
    // The raw bytes are 932's, the JSON text UTF-8 from the page recorded.
    r = run("message 2 QRXPD" + where);
    EXPECT_EQ(r.out.substr(10, 4), "\x83\x5C\x83\x74");
    r = run("message 2 QRXPD --json" + where);
    EXPECT_NE(r.out.find("\"text\": \"QRX0002E: ソフトウェア QRXPD を開始できません。\\r"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"codePage\": 932"), std::string::npos) << r.out;
    // Asked for another page, the same bytes read as that page's.
    r = run("message 2 QRXPD --utf8 --codepage 437" + where);
    EXPECT_EQ(r.out.substr(0, 15), "QRX0002E: \u00E2\\\u00E2");

    // The dump is a 932 source that compiles to the same file.
    r = run("dump QRX.MSG -o again.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(file("again.txt").find("codepage 932\n"), std::string::npos);
    ASSERT_EQ(run("compile again.txt -o again.msg").status, 0);
    EXPECT_EQ(file("again.msg"), file("QRX.MSG"));

    // The template is in UTF-8 from the page the file records; the gettext
    // tools take it, and it compiles back to the very same file.
    r = run("po messages QRX.MSG -o ja.pot");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pot = file("ja.pot");
    EXPECT_NE(pot.find("\"X-Qrx-Code-Page: 932\\n\""), std::string::npos);
    EXPECT_NE(pot.find("msgid \"表示できません: コード %2、ファイル %1。\""), std::string::npos) << pot;
    EXPECT_EQ(test::runShell(dir.path(), "msgfmt --check -o /dev/null ja.pot").status, 0);
    ASSERT_EQ(run("compile --po ja.pot -o back.msg").status, 0);
    EXPECT_EQ(file("back.msg"), file("QRX.MSG"));
}

// The library's zero over the last byte of a text without a line end cuts
// a double-byte character in half: shown as U+FFFD, never as a lone byte.
TEST_F(JapaneseMessagesTest, AHalfCharacterBeforeTheZeroShowsAsAReplacement) {
    dir.write("ja.txt", "component QRX\nfirst 1\ncodepage 932\n0001 P \x91\xB1\x8D\x73\x81\x48\\c\n");  // 続行？
    ASSERT_EQ(run("compile ja.txt -o QRX.MSG").status, 0);
    const std::string where = " --file Z:\\\\QRX.MSG --drive Z=.";
    test::ToolRun r = run("message 1 --utf8" + where);
    EXPECT_EQ(r.out, "QRX0001P: 続行\uFFFD\n") << r.err;
    r = run("message 1 --json" + where);
    EXPECT_NE(r.out.find("\"text\": \"QRX0001P: 続行\uFFFD\""), std::string::npos) << r.out;
}

// A 437 template translated into 932 makes a file that records 932, so
// that it shows right without being told.
TEST_F(JapaneseMessagesTest, ATranslationInto932RecordsItsPage) {
    dir.write("en.txt", "component QRX\nfirst 1\n0001 E The component %1 is not installed.\n");
    ASSERT_EQ(run("compile en.txt -o en.msg").status, 0);
    ASSERT_EQ(run("po messages en.msg -o en.pot").status, 0);
    std::string po = file("en.pot");
    const std::string translated = "msgstr \"コンポーネント %1 はインストールされていません。\"";
    po.replace(po.rfind("msgstr \"\""), 9, translated);
    po.replace(po.find("X-Qrx-Code-Page: 437"), 20, "X-Qrx-Code-Page: 932");
    dir.write("ja.po", po);
    test::ToolRun r = run("compile --po ja.po -o QRX.MSG");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file("QRX.MSG").substr(16, 4), std::string("CP\xA4\x03", 4));
    r = run("message 1 QRXPD --utf8 --file Z:\\\\QRX.MSG --drive Z=.");
    EXPECT_EQ(r.out, "QRX0001E: コンポーネント QRXPD はインストールされていません。\n") << r.err;
}

po::Document readPo(const std::string& path) {
    std::vector<po::Problem> problems;
    auto document = po::read(path, problems);
    EXPECT_TRUE(document) << (problems.empty() ? "" : problems.front().describe());
    return document ? *document : po::Document{};
}

const DialogTemplate* findDialog(const std::vector<resgen::CompiledResource>& all, std::uint16_t id,
                                 std::optional<DialogTemplate>& holder) {
    for (const auto& r : all)
        if (r.kind == ResourceKind::Dialog && r.id == id) holder = readDialogTemplate(r.bytes);
    return holder ? &*holder : nullptr;
}

TEST(JapaneseCatalogueTest, TheTranslationIsReadByDoubleByteCharactersAndRecordsItsPage) {
    std::vector<std::string> findings;
    const po::CatalogueTranslation translation = po::readCatalogueTranslation(readPo(fixture("catalogue-932.po")), findings);
    EXPECT_EQ(translation.codePage, 932);
    // The mnemonic lost behind 0x81 0x7E, and the character 932 lacks.
    EXPECT_EQ(findings, (std::vector<std::string>{
                            "string 8192: the original marks a mnemonic with \"~\", the translation none",
                            "string 8194: \"\u0152\" is not a character of code page 932"}));
    EXPECT_EQ(translation.texts.at(po::stringKey(96)).text, "\x96\xB3\x91\xE8");
    EXPECT_EQ(translation.texts.at(po::stringKey(8193)).text.substr(0, 2), "\x83\x5C");

    // Built into the resources, every dialog records 932 and the texts are
    // 932's bytes; the fit check counts a double-byte character's two cells.
    resgen::Translation build;
    build.texts = &translation;
    std::vector<resgen::CompiledResource> all;
    std::string error;
    ASSERT_TRUE(resgen::compileDialogs(std::filesystem::path(QRX_SOURCE_DIR) / "resources", all, error, build))
        << error;
    ASSERT_TRUE(resgen::compileStrings(std::filesystem::path(QRX_SOURCE_DIR) / "resources", all, error, build))
        << error;
    for (const auto& r : all) {
        if (r.kind != ResourceKind::StringBundle) continue;
        EXPECT_EQ(bundleCodePage(r.bytes), 932) << "bundle " << r.id;
        if (r.id == stringBundleId(96)) {
            EXPECT_EQ(bundleText(r.bytes, stringSlot(96)), "\x96\xB3\x91\xE8");
        }
    }
    std::optional<DialogTemplate> holder;
    const DialogTemplate* d = findDialog(all, 8960, holder);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->codePage, 932);
    for (const auto& r : all)
        if (r.kind == ResourceKind::Dialog) {
            EXPECT_EQ(readDialogTemplate(r.bytes)->codePage, 932) << r.id;
        }
    const auto machine = std::find_if(d->controls.begin(), d->controls.end(), [](auto& c) { return c.id == 8962; });
    ASSERT_NE(machine, d->controls.end());
    EXPECT_EQ(machine->text, "\x83\x7D\x83\x56\x83\x93\x81\x45\x83\x5E\x83\x43\x83\x76");
    const auto unfit = tool::unfitTexts(*d);
    ASSERT_EQ(unfit.size(), 1u);
    EXPECT_EQ(unfit[0].control, 400);
    EXPECT_EQ(unfit[0].why, "\"モデル番号の表示です\" needs 80 dialog units across, the static-text has 60");

    // Drawn with fonts that have the glyphs, the mnemonic underlined whole.
    const std::string svg = tool::dialogSvg(*d, unfit);
    EXPECT_NE(svg.find("font-family=\"'Noto Sans CJK JP'"), std::string::npos);
    EXPECT_NE(svg.find(">マシン・タイプ</text>"), std::string::npos);
    EXPECT_NE(svg.find("了解(<tspan text-decoration=\"underline\">O</tspan>)"), std::string::npos);
    // The template made from the Japanese library carries its texts, from
    // the page it records, and reads back as a translation without finding.
    const tool::ResourceLookup lookup = [&all](ResourceKind kind, std::uint16_t id) {
        std::optional<std::span<const std::uint8_t>> found;
        for (const auto& r : all)
            if (r.kind == kind && r.id == id) found = std::span<const std::uint8_t>(r.bytes);
        return found;
    };
    const po::Document again = tool::catalogueTemplate(lookup);
    EXPECT_EQ(again.headerField("X-Qrx-Code-Page"), "932");
    bool sawKanji = false;
    for (const auto& e : again.entries) sawKanji |= e.context == "string 96" && e.id == "無題";
    EXPECT_TRUE(sawKanji);
    std::vector<std::string> againFindings;
    po::readCatalogueTranslation(again, againFindings);
    EXPECT_EQ(againFindings, std::vector<std::string>{});

    // The table in UTF-8 lines its columns up as a terminal shows them, a
    // kanji or kana two columns wide: the text column is as wide as the
    // widest text, the 22 columns of "モデル番号の表示です" in quotes.
    const std::string table = tool::dialogTable(*d, true);
    EXPECT_NE(table.find("title \"メッセージ・コンソール - ハードウェア情報\""), std::string::npos) << table;
    EXPECT_NE(table.find("static-text        8962  \"マシン・タイプ\"          18  153"), std::string::npos) << table;
    EXPECT_NE(table.find("entry-field        8963  \"\"                        20  139"), std::string::npos) << table;
    EXPECT_NE(table.find("\nkind                 id  text" + std::string(23, ' ') + "x    y"), std::string::npos)
        << table;
    // Without UTF-8 the table keeps the library's own bytes.
    EXPECT_NE(tool::dialogTable(*d).find("  \"\x83\x7D\x83\x56"), std::string::npos);
}

// In 932 a "~" may be the second byte of a character: it marks nothing and
// takes its cell.
TEST(JapaneseCatalogueTest, ASecondByteTildeIsNoMnemonic) {
    const std::string times = "\x83\x77\x83\x8B\x83\x76\x81\x7E";  // ヘルプ×
    EXPECT_EQ(po::mnemonicMark(times, 932), std::string::npos);
    EXPECT_EQ(po::mnemonicMark(times, 437), 7u);
    EXPECT_EQ(po::mnemonicMark(times + "(~H)", 932), 9u);
    EXPECT_EQ(tool::textUnits(times, 932), 8 * tool::kCharUnitsAcross);
    EXPECT_EQ(tool::textUnits(times, 437), 7 * tool::kCharUnitsAcross);
    EXPECT_EQ(tool::textUnits(times + "(~H)", 932), 11 * tool::kCharUnitsAcross);
}

// A word-wrapped text of 932 breaks between any two double-byte
// characters, and still between words of single bytes only at blanks.
TEST(JapaneseCatalogueTest, AWrappedTextBreaksBetweenDoubleByteCharacters) {
    // 問題判別ツール, seven characters of two cells: three a line of 24 units.
    const std::string text = "\x96\xE2\x91\xE8\x94\xBB\x95\xCA\x83\x63\x81\x5B\x83\x8B";
    EXPECT_EQ(tool::wrapLines(text, 24, 932),
              (std::vector<std::string>{text.substr(0, 6), text.substr(6, 6), text.substr(12)}));
    // Read as 437 the same bytes are one word, on a line of its own.
    EXPECT_EQ(tool::wrapLines(text, 24, 437), (std::vector<std::string>{text}));
    // A blank between pieces is kept, none is added between characters.
    const std::string mixed = "\x83\x74\x83\x40\x83\x43\x83\x8B QRX.MSG \x82\xF0";  // ファイル QRX.MSG を
    EXPECT_EQ(tool::wrapLines(mixed, 72, 932),
              (std::vector<std::string>{"\x83\x74\x83\x40\x83\x43\x83\x8B QRX.MSG", "\x82\xF0"}));
    EXPECT_EQ(tool::wrapLines("ab cd  ef", 20, 932), (std::vector<std::string>{"ab cd", "ef"}));
}

}  // namespace
}  // namespace qrx
