// A translator's mistakes that the gettext tools let through, each found
// by po check at its entry's line and refused by the build where the
// product would show it wrong; and the update trip through the real
// msgmerge --previous, which keeps the templates' "qrx:" marks.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/po/message_po.h"
#include "tools/po/text_marks.h"

namespace qrx::tool {
namespace {

const std::string kData = std::string(QRX_SOURCE_DIR) + "/tests/data/po/";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "FILE:LINE: ENTRY" of each line, the reason left out.
std::vector<std::string> placesOf(const std::string& text, const std::string& prefix = "") {
    std::vector<std::string> places;
    for (const auto& line : linesOf(text)) {
        if (!line.starts_with(prefix)) continue;
        std::string rest = line.substr(prefix.size());
        std::size_t colon = rest.find(": ");
        colon = rest.find(": ", colon + 2);  // past FILE:LINE
        if (rest.compare(colon + 2, 9, "warning: ") == 0) colon = rest.find(": ", colon + 11);
        places.push_back(rest.substr(0, colon));
    }
    return places;
}

TEST(PoMistakesTest, GermanMessagesEachMistakeFoundAtItsLineAndRefusedByCompile) {
    test::TempDir dir;
    const std::string po = kData + "messages-de-mistakes.po";
    // The gettext tools see one of them, the insertion point dropped.
    const auto gettext = test::runShell(dir.path(), "msgfmt --check -o /dev/null " + po);
    EXPECT_NE(gettext.status, 0);
    // msgfmt's one finding: line 110, the translation lacking argument 1.
    const std::vector<std::string> found = placesOf(gettext.err, "");
    ASSERT_EQ(found.size(), 2u) << gettext.err;
    EXPECT_TRUE(found[0].starts_with(po + ":110: ")) << found[0];
    EXPECT_NE(found[0].find("for argument 1 doesn't exist in 'msgstr'"), std::string::npos) << found[0];
    EXPECT_EQ(found[1], "msgfmt: found 1 fatal error");

    const auto check = test::runQrxnl(dir.path(), "po check " + po);
    EXPECT_EQ(check.status, 2) << check.err;
    const std::vector<std::string> expected{
        po + ":66: QRX0006I: the entry has plural forms (msgid_plural, msgstr[N]), which a message file cannot hold: "
             "give it one msgid and one msgstr, as the template has it",
        po + ":109: QRX0012E: the translation has no insertion points; the original has %1: keep each of the "
             "original's, in any order",
        po + ":128: QRX0020H: a line ends in LF alone: the original's line ends are CR LF; write \\r\\n",
        po + ":179: QRX0026P: the original ends with a blank, the translation does not: end it with a blank (the "
             "product writes the text's closing zero over its last character)",
        po + ":195: QRX0028W: the entry is fuzzy: review the translation and remove the fuzzy flag, or compile with "
             "--use-fuzzy",
        po + ":202: QRX0029I: the msgid is not the template's text (its sum differs): the original text is the one "
             "the product looks for; put the template's msgid back (msgmerge --previous with the template shows it "
             "as \"#| msgid\"; --template TEMPLATE.pot names it here) and translate only the msgstr",
        po + ":210: QRX0030E: the msgid is not the template's text (its sum differs): the original text is the one "
             "the product looks for; put the template's msgid back (msgmerge --previous with the template shows it "
             "as \"#| msgid\"; --template TEMPLATE.pot names it here) and translate only the msgstr",
    };
    EXPECT_EQ(linesOf(check.out), expected);

    // compile --po refuses exactly what po check reports, at the same places.
    const auto compiled = test::runQrxnl(dir.path(), "compile --po " + po + " -o de.msg");
    EXPECT_EQ(compiled.status, 2);
    auto refused = placesOf(compiled.err, "qrxnl: ");
    ASSERT_FALSE(refused.empty());
    refused.pop_back();  // "N refused; nothing written"
    EXPECT_EQ(refused, placesOf(check.out));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "de.msg"));

    // With the template, the edited msgid is named with its original text.
    const auto named = test::runShell(dir.path(), "\"$QRXNL\" po messages builtin:QRX.MSG -o qrx.pot && \"$QRXNL\" "
                                                  "po check --template qrx.pot " + po + " | grep QRX0030E");
    EXPECT_EQ(named.out, po + ":210: QRX0030E: the msgid is not the template's text, which is \"The entry at offset "
                              "%1 of %2 is not a valid log record.\": put it back as the msgid (msgmerge --previous "
                              "with the template does, marking the entry fuzzy) and translate only the msgstr\n");
}

TEST(PoMistakesTest, FrenchCatalogueLayoutMistakesAreFoundThatMsgfmtPasses) {
    test::TempDir dir;
    const std::string po = kData + "catalogue-fr-layout.po";
    EXPECT_EQ(test::runShell(dir.path(), "msgfmt --check -o /dev/null " + po).status, 0);
    const auto check = test::runQrxnl(dir.path(), "po check " + po);
    EXPECT_EQ(check.status, 2);
    const std::vector<std::string> expected{
        po + ":27: string 12800: the TAB is lost: keep it, with the key after it, as the original has it",
        po + ":36: string 13829: the translation is 57 characters, the fixed-column line exactly 46: pad or shorten "
             "it to 46",
        po + ":44: string 8663: the original ends with a blank, the translation does not: end it with a blank (the "
             "tool writes what follows right after it)",
        po + ":51: string 94: the entry has plural forms (msgid_plural, msgstr[N]), which the catalogue cannot hold: "
             "give it one msgid and one msgstr, as the template has it",
        po + ":62: warning: string 8664: the entry is fuzzy, so the library keeps the original text: review the "
             "translation and remove the fuzzy flag",
    };
    EXPECT_EQ(linesOf(check.out), expected);
    EXPECT_NE(check.err.find("5 findings (4 the build refuses, 1 warning)"), std::string::npos) << check.err;
}

// Under 932 the closing zero over a prompt's last byte leaves a double-byte
// character's lead byte alone: compiled, but warned about with the fix.
TEST(PoMistakesTest, ADoubleByteCharacterUnderTheClosingZeroIsAWarning) {
    po::MessageRefusal refusal;
    auto document = po::messagesToPo({"QRX", 1, false, {"PContinue? ", "ICR LF ends\r\n"}}, 932, refusal);
    ASSERT_TRUE(document) << refusal.describe();
    document->entries[0].extractedComments.clear();  // no last-blank mark: the warning alone
    document->entries[1].translation = "続行しますか？";   // terminated: the zero takes the LF
    struct Case {
        const char* translation;
        bool warned;
    } cases[] = {{"続行しますか？", true}, {"続行しますか？ ", false}, {"Continue?", false}};
    for (const Case& c : cases) {
        document->entries[0].translation = c.translation;
        po::MessageImportCounts counts;
        std::vector<po::MessageRefusal> refusals;
        const auto catalog = po::messagesFromPo(*document, {}, counts, refusals);
        ASSERT_TRUE(catalog) << c.translation << ": " << refusals.front().describe();
        ASSERT_EQ(counts.warnings.size(), c.warned ? 1u : 0u) << c.translation;
        if (c.warned) {
            EXPECT_EQ(counts.warnings[0].describe(),
                      "QRX0001P: the text ends in a double-byte character with no blank after it: the product's "
                      "closing zero takes its second byte and leaves the first alone; end the text with a blank");
        }
    }
}

// The trip after the sources changed: msgmerge --previous takes the new
// template's marks, keeps the changed text's translation as fuzzy with the
// old msgid, and puts an edited msgid back; the merged PO's old header is
// then named as the cause, and --template compiles it.
TEST(PoMistakesTest, MsgmergePreviousKeepsTheMarksAndTheFixIsNamed) {
    test::TempDir dir;
    const auto trip = test::runShell(
        dir.path(),
        "\"$QRXNL\" dump builtin:QRX.MSG > src.txt && "
        "sed -e \"s/^0029 I Tracing has been stopped.\\$/0029 I Tracing stopped./\" src.txt > new.txt && "
        "echo \"0031 E The log %1 is locked.\" >> new.txt && "
        "\"$QRXNL\" compile new.txt -o new.msg && \"$QRXNL\" po messages new.msg -o new.pot && "
        "cp " + kData + "messages-de-mistakes.po de.po && "
        "msgmerge --quiet --previous --update --backup=off de.po new.pot");
    ASSERT_EQ(trip.status, 0) << trip.err;
    const std::string merged = test::slurp(dir.path() / "de.po");
    // The edited msgid is the template's again, the translation fuzzy.
    EXPECT_NE(merged.find("#, fuzzy, qt-format\n#| msgctxt \"QRX0030E\"\n#| msgid \"The entry at offset %1 is not a valid log record.\"\n"
                          "msgctxt \"QRX0030E\"\nmsgid \"The entry at offset %1 of %2 is not a valid log record.\""),
              std::string::npos)
        << merged;
    // The prompt's mark came from the template.
    EXPECT_NE(merged.find("#. qrx: ends-with-blank sum=9207fa27\nmsgctxt \"QRX0026P\""), std::string::npos);
    const auto check = test::runQrxnl(dir.path(), "po check de.po");
    EXPECT_NE(check.out.find("QRX0031E: no message of the template has this identifier: its messages are 1 to 30; "
                             "if the PO was merged with a newer template, its header still describes the old file"),
              std::string::npos)
        << check.out;
    const auto withTemplate = test::runQrxnl(dir.path(), "po check de.po --template new.pot");
    EXPECT_EQ(withTemplate.out.find("QRX0031E"), std::string::npos) << withTemplate.out;
    EXPECT_NE(withTemplate.out.find("QRX0030E: the entry is fuzzy"), std::string::npos) << withTemplate.out;
    EXPECT_EQ(withTemplate.out.find("sum differs"), std::string::npos) << withTemplate.out;
}

// From a message source, the template points each entry at its line and
// carries the developer's comments right above it, and still compiles back
// to the very file the source compiles to.
TEST(PoMistakesTest, ATemplateFromASourceCarriesItsReferencesAndComments) {
    test::TempDir dir;
    dir.write("qrx.txt", "component QRX\nfirst 1\nindex 16\n# The console greets with this.\n# Keep it short.\n"
                         "0001 I Hello %1.\n\n# not about message 2\n\n0002 P Go on? \\c\n");
    const auto run = test::runShell(dir.path(), "\"$QRXNL\" po messages qrx.txt -o qrx.pot && msgfmt --check -o "
                                                "/dev/null qrx.pot && \"$QRXNL\" compile qrx.txt -o a.msg && "
                                                "\"$QRXNL\" compile --po qrx.pot -o b.msg && cmp a.msg b.msg");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string pot = test::slurp(dir.path() / "qrx.pot");
    EXPECT_NE(pot.find("#. message 1, information\n#. The console greets with this.\n#. Keep it short.\n"
                       "#. qrx: sum=b735330a\n#: qrx.txt:6\n#, qt-format\nmsgctxt \"QRX0001I\"\n"),
              std::string::npos)
        << pot;
    EXPECT_NE(pot.find("#. message 2, prompt; no line end follows the text\n#. qrx: ends-with-blank sum=661f0d89\n"
                       "#: qrx.txt:10\nmsgctxt \"QRX0002P\"\n"),
              std::string::npos)
        << pot;
}

// From the resource sources, every catalogue entry points at its text's
// line, as grep finds it.
TEST(PoMistakesTest, ACatalogueTemplateFromTheResourceSourcesPointsAtEachText) {
    test::TempDir dir;
    const std::string resources = std::string(QRX_SOURCE_DIR) + "/resources";
    const auto run = test::runShell(
        dir.path(), "\"$QRXNL\" po catalogue --resources " + resources + " -o c.pot && grep -c \"^#: \" c.pot && "
                    "grep -c ^msgctxt c.pot && grep -n \"^13829 \" " + resources + "/strings/system_reports.txt && "
                    "grep -n \"^control static-text 14594 \" " + resources + "/dialogs/14592.txt");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], lines[1]) << "every entry has its reference";
    const std::string pot = test::slurp(dir.path() / "c.pot");
    const auto at = [](const std::string& grepped) { return grepped.substr(0, grepped.find(':')); };
    EXPECT_NE(pot.find("#: " + resources + "/strings/system_reports.txt:" + at(lines[2]) + "\nmsgctxt \"string 13829\""),
              std::string::npos);
    EXPECT_NE(pot.find("#: " + resources + "/dialogs/14592.txt:" + at(lines[3]) +
                       "\nmsgctxt \"dialog 14592 control 14594\""),
              std::string::npos);
    EXPECT_EQ(test::runQrxnl(dir.path(), "po catalogue --resources nowhere -o x.pot").status, 1);
}

// A catalogue text changed at its place: msgmerge finds the new msgid too
// unlike the old and sends the translation to "#~"; po update keeps it, by
// the msgctxt, as fuzzy with the old msgid, and obsoletes what is gone.
TEST(PoMistakesTest, UpdateKeepsAChangedTextsTranslationWhereMsgmergeDropsIt) {
    test::TempDir dir;
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"X-Qrx-Source: catalogue\\n\"\n\"X-Qrx-Code-Page: %s\\n\"\n\n";
    auto withPage = [&](const char* page) {
        std::string h = header;
        h.replace(h.find("%s"), 2, page);
        return h;
    };
    dir.write("de.po", withPage("437") +
                           "# mine\nmsgctxt \"dialog 14592 title\"\nmsgid \"Font sample\"\nmsgstr \"Schriftprobe\"\n\n"
                           "#, fuzzy\n#| msgid \"Untitld\"\nmsgctxt \"string 96\"\nmsgid \"Untitled\"\nmsgstr "
                           "\"Unbenannt\"\n\n"
                           "msgctxt \"string 97\"\nmsgid \"Gone\"\nmsgstr \"Weg\"\n");
    dir.write("new.pot", withPage("850") +
                             "#. qrx: tab\nmsgctxt \"dialog 14592 title\"\nmsgid \"Sample\"\nmsgstr \"\"\n\n"
                             "msgctxt \"string 96\"\nmsgid \"Untitled\"\nmsgstr \"\"\n");
    const auto merged = test::runShell(dir.path(), "msgmerge --quiet --previous de.po new.pot");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_NE(merged.out.find("#~ msgstr \"Schriftprobe\""), std::string::npos) << merged.out;

    const auto run = test::runQrxnl(dir.path(), "po update de.po new.pot -o -");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"X-Qrx-Code-Page: 850\\n\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("# mine\n#. qrx: tab\n#, fuzzy\n#| msgctxt \"dialog 14592 title\"\n#| msgid \"Font "
                           "sample\"\nmsgctxt \"dialog 14592 title\"\nmsgid \"Sample\"\nmsgstr \"Schriftprobe\"\n"),
              std::string::npos)
        << run.out;
    // An entry still to review stays so, with its own previous msgid.
    EXPECT_NE(run.out.find("#, fuzzy\n#| msgctxt \"string 96\"\n#| msgid \"Untitld\"\nmsgctxt \"string 96\"\nmsgid "
                           "\"Untitled\"\nmsgstr \"Unbenannt\"\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("#~ msgctxt \"string 97\"\n#~ msgid \"Gone\"\n#~ msgstr \"Weg\"\n"), std::string::npos);
    // The gettext tools read what it writes.
    EXPECT_EQ(test::runShell(dir.path(), "\"$QRXNL\" po update de.po new.pot && msgfmt --check -o /dev/null de.po")
                  .status,
              0);
    EXPECT_EQ(test::runQrxnl(dir.path(), "po update de.po none.pot").status, 1);
}

}  // namespace
}  // namespace qrx::tool
