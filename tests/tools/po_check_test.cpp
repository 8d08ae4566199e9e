// po check: every finding of the French fixtures, each with its exact
// message and the entry it names; the untranslated template and the
// English dialogs have none; the command's exit statuses.
#include "tools/qrxnl/po_check.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/po/dialog_fit.h"

namespace qrx::tool {
namespace {

// Checks translated PO files on two levels. The first tests call the checking functions directly,
// on fixtures from this directory and on documents built in memory, and compare the findings'
// text, severity and, for the catalogue, line. The later ones run the qrxnl command in a temporary
// directory and look at its exit status, its two output streams and the SVG it draws. Both levels
// share the catalogue fixture, so a change to that file shifts the line numbers, the finding
// counts and the drawings expected here together.
const std::string kData = std::string(QRX_SOURCE_DIR) + "/tests/tools/data/";

// Wraps findLibraryResource in the callable that checkPo and catalogueTemplate take. The template
// test passes it to both, so the template is checked against the same texts it was made from.
ResourceLookup libraryLookup() {
    return [](ResourceKind kind, std::uint16_t id) { return findLibraryResource(kind, id); };
}

// Keeps the severity as a prefix but drops the line, for tests that compare messages alone. The
// catalogue test builds its own pairs because it compares lines too.
std::vector<std::string> texts(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    // The parentheses are needed: without them the + would bind to the empty string alone, and a
    // warning would come out as the bare prefix with its text lost.
    for (const auto& f : findings) out.push_back((f.warning ? "warning: " : "") + f.text);
    return out;
}

// A fixture that can't be read is recorded as a failure and replaced by an empty document, so the
// caller still runs and then fails on its comparison. EXPECT is used because gtest's ASSERT macros
// return without a value and can't stand in a function that returns one.
po::Document fixture(const std::string& name) {
    std::vector<po::Problem> problems;
    auto d = po::read(kData + name, problems);
    EXPECT_TRUE(d) << (problems.empty() ? name : problems.front().describe());
    return d ? *d : po::Document{};
}

TEST(PoCheckTest, FrenchCatalogueFixtureGivesOneFindingForEachMistakeInFileOrder) {
    // Each pair is the finding's line in the PO file and its text. The vectors are compared whole,
    // so a missing, extra or reordered finding fails. Three of the nine are warnings and six are
    // not, which is the split the command test expects in its summary.
    const std::vector<std::pair<std::size_t, std::string>> expected{
        {31, "warning: string 97: the entry is fuzzy, so the library keeps the original text: review the translation "
             "and remove the fuzzy flag"},
        {36, "dialog 9216 control 9234: \"Œ\" is not a character of code page 437"},
        {42, "string 17154: the insertion points differ: the original has %1 %2, the translation %1"},
        {47, "warning: dialog 14592 control 14594: does not fit: \"T~aille\" needs 24 dialog units across, the "
             "static-text has 20"},
        {56, "warning: dialog 18176 control 18201: the mnemonic \"o\" is already marked by control 18177 "
             "(\"~Origine\"): mark another letter in one of them"},
        {61, "dialog 12544 control 400: more than one \"~\"; a text marks one mnemonic at most"},
        {66, "string 99: 272 characters, more than the 254 a string holds"},
        {75, "string 100: the msgid is not the catalogue's text, which is \"----\": merge the PO with the new "
             "template (msgmerge --previous) and review the entry"},
        {80, "dialog 9216 control 9999: the catalogue has no such text"},
    };
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const auto& f : checkPo(fixture("fr_catalogue.po"), libraryLookup()))
        found.emplace_back(f.line, (f.warning ? "warning: " : "") + f.text);
    EXPECT_EQ(found, expected);
}

TEST(PoCheckTest, FrenchMessageFixtureGivesOneFindingForEachMistake) {
    const std::vector<std::string> expected{
        "QRX0004I: code page 850 cannot hold \"€\" (U+20AC), at byte 12 of the translation",
        "QRX0012E: the translation has the insertion points %1 %2; the original has %1: keep each of the "
        "original's, in any order",
        "string 96: the template's identifiers begin with its component QRX",
    };
    EXPECT_EQ(texts(checkPo(fixture("fr_messages.po"), libraryLookup())), expected);
}

// A message PO with a whole header: one present message per text, numbered
// from 1, each of type I.
po::Document messagePo(std::string_view index, std::vector<std::pair<std::string, std::string>> texts) {
    // The header is derived from the list so that it agrees with the entries: two texts give
    // X-Qrx-Last 2 and X-Qrx-Types "II". A test can then spoil one thing and know that a finding
    // comes from that alone.
    po::Document d;
    d.setHeaderField("X-Qrx-Source", "messages");
    d.setHeaderField("X-Qrx-Component", "QRX");
    d.setHeaderField("X-Qrx-First", "1");
    d.setHeaderField("X-Qrx-Last", std::to_string(texts.size()));
    d.setHeaderField("X-Qrx-Types", std::string(texts.size(), 'I'));
    d.setHeaderField("X-Qrx-Code-Page", "437");
    d.setHeaderField("X-Qrx-Index", index);
    for (auto& [id, text] : texts) {
        po::Entry e;
        e.context = id;
        // The same msgid serves all entries, since the context tells them apart. It has no
        // insertion points, so a translation without them raises no finding about them.
        e.id = "x";
        e.translation = text;
        d.entries.push_back(e);
    }
    return d;
}

// po check takes identifiers as compile --po does: spelled as the template
// spells them, the component, the number in at least four digits, the type.
TEST(PoCheckTest, OnlyTheTemplatesSpellingOfAnIdentifierIsTaken) {
    struct Case {
        const char* id;
        bool valid;
    };
    // The header built for one text describes message 1 of type I, so a single spelling can match.
    // The others differ in padding (QRX1I, QRX000001I), in a character where a digit belongs
    // (QRX00A1I), in the type letter (QRX00013 ends in a digit, QRX0001 has none) or in the
    // component (ABC0001I).
    const Case cases[] = {
        {"QRX0001I", true}, {"QRX1I", false},     {"QRX000001I", false}, {"QRX00A1I", false}, {"QRXA001I", false},
        {"QRX00013", false}, {"QRXI", false},     {"QRX0001", false},    {"QRX001.I", false}, {"ABC0001I", false},
    };
    for (const Case& c : cases) {
        const auto findings = checkMessagePo(messagePo("32", {{c.id, "text"}}));
        EXPECT_EQ(findings.empty(), c.valid) << c.id << (findings.empty() ? "" : ": " + findings[0].text);
    }
}

// Each limit is tested from both sides, with the longest text that fits and one a byte longer. For
// the record alone, 1 + 65532 + 2 = 65535, the largest number 16 bits hold; one more x makes
// 65536.
TEST(PoCheckTest, MessageRecordsMustFitWhatTheFileFormatHolds) {
    // A record is the type letter, the text and CR LF: 65532 text bytes is
    // the most one holds.
    EXPECT_TRUE(checkMessagePo(messagePo("32", {{"QRX0001I", std::string(65532, 'x')}})).empty());
    const auto tooLong = checkMessagePo(messagePo("32", {{"QRX0001I", std::string(65533, 'x')}}));
    ASSERT_EQ(tooLong.size(), 1u);
    EXPECT_FALSE(tooLong[0].warning);
    // Under a 16-bit index the whole file ends by offset 65535: 31 header
    // bytes, two index entries, and the record.
    EXPECT_TRUE(checkMessagePo(messagePo("16", {{"QRX0001I", std::string(65535 - 31 - 4 - 3, 'x')}})).empty());
    // The text that fits has 65535 - 31 - 4 - 3 = 65497 bytes, so its record takes 65500 and the
    // file ends at 31 + 4 + 65500 = 65535. This one has 65498 and ends at 65536. The 4 is two
    // index entries of 2 bytes for a single message.
    EXPECT_EQ(checkMessagePo(messagePo("16", {{"QRX0001I", std::string(65535 - 31 - 4 - 2, 'x')}})).size(), 1u);
    // What compile --po refuses, po check reports: under 932 a minus sign
    // U+2212 that would read back as another character, and a fuzzy entry.
    auto japanese = messagePo("32", {{"QRX0001I", "1−2"}, {"QRX0002I", "ok"}});
    // Replaces the 437 that messagePo set; the entries stay as they were.
    japanese.setHeaderField("X-Qrx-Code-Page", "932");
    japanese.entries[1].fuzzy = true;
    const auto refused = checkMessagePo(japanese);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_NE(refused[0].text.find("QRX0001I: code page 932 cannot hold \"−\" (U+2212): it would read back as"),
              std::string::npos)
        << refused[0].text;
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(refused[1].text.rfind("QRX0002I: the entry is fuzzy", 0), 0u) << refused[1].text;
    // A fuzzy entry is refused in a message PO, while in the catalogue fixture it is only a
    // warning, because there the library keeps the original text.
    EXPECT_FALSE(refused[0].warning || refused[1].warning);
    auto otherPage = messagePo("16", {{"QRX0001I", "ok"}});
    otherPage.setHeaderField("X-Qrx-Code-Page", "1252");
    // An unknown code page gives this one finding for the header and none for the entry.
    EXPECT_EQ(texts(checkMessagePo(otherPage)),
              std::vector<std::string>{"the header's code page \"1252\" is not 437, 850 or 932"});
}

TEST(PoCheckTest, TheUntranslatedTemplateAndTheEnglishDialogsHaveNoFinding) {
    EXPECT_TRUE(checkPo(catalogueTemplate(libraryLookup()), libraryLookup()).empty());
    for (auto id : kCatalogueDialogIds) {
        const auto t = readDialogTemplate(*findLibraryResource(ResourceKind::Dialog, id));
        ASSERT_TRUE(t);
        const auto unfit = unfitTexts(*t);
        // The streamed text is evaluated only when the expectation fails, and then the list has a
        // first element.
        EXPECT_TRUE(unfit.empty()) << id << ": " << unfit.front().why;
    }
    // A document with no header field set can't be told to be messages or catalogue, so checkPo
    // gives one finding for the whole of it.
    po::Document foreign;
    EXPECT_EQ(texts(checkPo(foreign, libraryLookup())),
              std::vector<std::string>{"not a PO of qrxnl: its header has no X-Qrx-Source of messages or catalogue"});
}

TEST(PoCheckTest, CommandPrintsTheFindingsAndExitsTwo) {
    test::TempDir dir;
    // The findings go to standard output, each led by file and line, and the count goes to
    // standard error.
    const auto found = test::runQrxnl(dir.path(), "po check " + kData + "fr_catalogue.po");
    EXPECT_EQ(found.status, 2) << found.err;
    EXPECT_NE(found.out.find("fr_catalogue.po:47: warning: dialog 14592 control 14594: does not fit: "),
              std::string::npos);
    EXPECT_NE(found.err.find("9 findings (6 the build refuses, 3 warnings)"), std::string::npos) << found.err;

    // The && makes the status cover both commands: a template that could not be written fails here
    // as well as one with findings.
    const auto clean = test::runShell(dir.path(), "\"$QRXNL\" po catalogue -o t.pot && \"$QRXNL\" po check t.pot");
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "");

    // A file that can't be opened exits with 1. One that opens but is malformed, such as bad.po
    // with its msgid defined twice, exits with 2, as does a well-formed PO that has findings.
    EXPECT_EQ(test::runQrxnl(dir.path(), "po check missing.po").status, 1);
    dir.write("bad.po", "msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n");
    EXPECT_EQ(test::runQrxnl(dir.path(), "po check bad.po").status, 2);
    dir.write("foreign.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
    const auto foreign = test::runQrxnl(dir.path(), "po check foreign.po");
    EXPECT_EQ(foreign.status, 2);
    EXPECT_NE(foreign.out.find("not a PO of qrxnl"), std::string::npos);
    EXPECT_NE(foreign.err.find(": 1 finding ("), std::string::npos) << foreign.err;
}

TEST(DrawPoTest, DrawsTheTranslationAndOutlinesWhatDoesNotFit) {
    test::TempDir dir;
    const auto run = test::runQrxnl(dir.path(), "draw --po " + kData + "fr_catalogue.po 14592 -o font.svg");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto svg = test::slurp(dir.path() / "font.svg");
    // "T~aille" drawn with its mnemonic, outlined, and listed.
    EXPECT_NE(svg.find(">T<tspan text-decoration=\"underline\">a</tspan>ille<"), std::string::npos);
    const auto group = svg.find("<g data-id=\"14594\"");
    // The search starts at the control's group, and the outline must come before the next group,
    // which places it inside this one. A missing outline gives npos, the largest value, so the
    // comparison below fails as it should.
    const auto outline = svg.find("<g data-part=\"unfit\">", group);
    ASSERT_NE(group, std::string::npos);
    EXPECT_LT(outline, svg.find("<g data-id=", group + 1));
    // Starting 20 characters on skips the mark already found, whose attribute begins 3 characters
    // into the tag.
    EXPECT_EQ(svg.find("data-part=\"unfit\"", outline + 20), std::string::npos) << "one outline only";
    EXPECT_NE(run.err.find("dialog 14592 control 14594: does not fit: \"T~aille\" needs 24 dialog units across"),
              std::string::npos)
        << run.err;
    // An entry the PO cannot give keeps its original and is named.
    EXPECT_NE(run.err.find("dialog 9216 control 9234: \"Œ\" is not a character of code page 437"), std::string::npos);

    // The run above drew 14592 yet also named an entry of dialog 9216 on standard error, and still
    // exited with 0. Such an entry must not leave a mark in this drawing.
    EXPECT_EQ(svg.find("data-part=\"refused\""), std::string::npos) << "nothing of 14592 is refused";
    // The refused text of 9216 is drawn in English, marked as refused
    // inside its own control's group.
    ASSERT_EQ(test::runQrxnl(dir.path(), "draw --po " + kData + "fr_catalogue.po 9216 -o config.svg").status, 0);
    const auto config = test::slurp(dir.path() / "config.svg");
    const auto control = config.find("<g data-id=\"9234\"");
    ASSERT_NE(control, std::string::npos);
    // Searched from the start of the file, so the two comparisons below show that the first
    // refused mark lies in this control's group and not in an earlier one. The quotes appear as
    // &quot; because the reason is escaped for XML.
    const auto refused = config.find("<g data-part=\"refused\"><title>refused, shown in English: &quot;Œ&quot; is not "
                                     "a character of code page 437</title>");
    EXPECT_GT(refused, control);
    EXPECT_LT(refused, config.find("<g data-id=", control + 1));
    EXPECT_EQ(config.find("data-part=\"refused\"", refused + 20), std::string::npos) << "one mark only";

    // A translation of a msgid that is no longer the dialog's is refused
    // when the dialog is drawn, and marked so.
    dir.write("old.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nX-Qrx-Source: catalogue\\n\"\n\n"
                        "msgctxt \"dialog 14592 control 14596\"\nmsgid \"~Bolder\"\nmsgstr \"~Gras\"\n");
    const auto old = test::runQrxnl(dir.path(), "draw --po old.po 14592 -o old.svg");
    ASSERT_EQ(old.status, 0) << old.err;
    EXPECT_NE(old.err.find("old.po:5: dialog 14592 control 14596: the msgid is not the catalogue's text, which is "
                           "\"~Bold\""),
              std::string::npos)
        << old.err;
    const auto oldSvg = test::slurp(dir.path() / "old.svg");
    const auto bold = oldSvg.find("<g data-id=\"14596\"");
    ASSERT_NE(bold, std::string::npos);
    const auto boldMark = oldSvg.find("<g data-part=\"refused\"><title>refused, shown in English: the msgid is not");
    EXPECT_GT(boldMark, bold);
    EXPECT_LT(boldMark, oldSvg.find("<g data-id=", bold + 1));

    // Without a PO the same dialog has no outline, so the one found above comes from the
    // translation.
    const auto english = test::runQrxnl(dir.path(), "draw 14592 -o plain.svg");
    ASSERT_EQ(english.status, 0);
    EXPECT_EQ(test::slurp(dir.path() / "plain.svg").find("data-part=\"unfit\""), std::string::npos);
    // A message PO is refused with 2 because draw needs dialog texts; a missing file gives 1, the
    // same split as in po check.
    EXPECT_EQ(test::runQrxnl(dir.path(), "draw --po " + kData + "fr_messages.po 14592 -o m.svg").status, 2);
    EXPECT_EQ(test::runQrxnl(dir.path(), "draw --po missing.po 14592 -o m.svg").status, 1);
}

}  // namespace
}  // namespace qrx::tool
