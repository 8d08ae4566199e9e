// po check: every finding of the French fixtures, each with its exact
// message and the entry it names; the untranslated template and the
// English dialogs have none; the command's exit statuses.
#include "tools/qrxnl/po_check.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/qrxnl/dialog_fit.h"

namespace qrx::tool {
namespace {

const std::string kData = std::string(QRX_SOURCE_DIR) + "/tests/tools/data/";

ResourceLookup libraryLookup() {
    return [](ResourceKind kind, std::uint16_t id) { return findLibraryResource(kind, id); };
}

po::Document fixture(const std::string& name) {
    std::vector<po::Problem> problems;
    auto d = po::read(kData + name, problems);
    EXPECT_TRUE(d) << (problems.empty() ? name : problems.front().describe());
    return d ? *d : po::Document{};
}

TEST(PoCheckTest, FrenchCatalogueFixtureGivesOneFindingForEachMistake) {
    const std::vector<std::string> expected{
        "dialog 9216 control 9234: \"Œ\" is not a character of code page 437",
        "string 17154: the insertion points differ: the original has %1 %2, the translation %1",
        "dialog 12544 control 400: more than one \"~\"; a text marks one mnemonic at most",
        "string 99: 272 characters, more than the 254 a string holds",
        "string 100: the msgid is not the catalogue's text; merge the PO with the new template",
        "dialog 14592 control 14594: does not fit: \"T~aille\" needs 24 dialog units across, the static-text has 20",
        "dialog 18176 control 18201: the mnemonic \"o\" is already marked by control 18177",
        "dialog 9216 control 9999: the catalogue has no such text",
    };
    EXPECT_EQ(checkPo(fixture("fr_catalogue.po"), libraryLookup()), expected);
}

TEST(PoCheckTest, FrenchMessageFixtureGivesOneFindingForEachMistake) {
    const std::vector<std::string> expected{
        "QRX0004I: \"€\" is not a character of code page 850",
        "QRX0012E: the insertion points differ: the original has %1, the translation %1 %2",
        "entry \"string 96\": not a message identifier (QRX0012E)",
    };
    EXPECT_EQ(checkPo(fixture("fr_messages.po"), libraryLookup()), expected);
}

po::Document messagePo(std::string_view index, std::vector<std::pair<std::string, std::string>> texts) {
    po::Document d;
    d.setHeaderField("X-Qrx-Source", "messages");
    d.setHeaderField("X-Qrx-Code-Page", "437");
    d.setHeaderField("X-Qrx-Index", index);
    for (auto& [id, text] : texts) {
        po::Entry e;
        e.context = id;
        e.id = "x";
        e.translation = text;
        d.entries.push_back(e);
    }
    return d;
}

// An identifier is three letters of the component, digits, and the type
// letter last: a letter among the digits, a missing type or a bad length
// is no identifier.
TEST(PoCheckTest, OnlyDigitsStandBetweenTheComponentAndTheType) {
    struct Case {
        const char* id;
        bool valid;
    };
    const Case cases[] = {
        {"QRX0012E", true}, {"QRX1E", true},      {"QRX000012E", false}, {"QRX00A2E", false}, {"QRXA012E", false},
        {"QRX00123", false}, {"QRXE", false},     {"QRX0012", false},    {"QRX001.E", false},
    };
    for (const Case& c : cases) {
        const auto findings = checkMessagePo(messagePo("32", {{c.id, "text"}}));
        const bool refused = !findings.empty() && findings[0].find("not a message identifier") != std::string::npos;
        EXPECT_EQ(refused, !c.valid) << c.id << (findings.empty() ? "" : ": " + findings[0]);
    }
}

TEST(PoCheckTest, MessageRecordsMustFitWhatTheFileFormatHolds) {
    // A record is the type letter, the text and CR LF: 65532 text bytes is
    // the most one holds.
    EXPECT_TRUE(checkMessagePo(messagePo("32", {{"QRX0001I", std::string(65532, 'x')}})).empty());
    EXPECT_EQ(checkMessagePo(messagePo("32", {{"QRX0001I", std::string(65533, 'x')}})),
              std::vector<std::string>{"QRX0001I: does not fit: its record would be 65536 bytes, and a message "
                                       "file's record holds at most 65535"});
    // Under a 16-bit index the whole file ends by offset 65535: 31 header
    // bytes, two index entries, and the record.
    EXPECT_TRUE(checkMessagePo(messagePo("16", {{"QRX0001I", std::string(65535 - 31 - 4 - 3, 'x')}})).empty());
    EXPECT_EQ(checkMessagePo(messagePo("16", {{"QRX0001I", std::string(65535 - 31 - 4 - 2, 'x')}})),
              std::vector<std::string>{"the messages do not fit: their file would be at least 65536 bytes, and a "
                                       "16-bit index (X-Qrx-Index: 16) reaches offset 65535 at most"});
    auto otherPage = messagePo("16", {{"QRX0001I", "ok"}});
    otherPage.setHeaderField("X-Qrx-Code-Page", "1252");
    EXPECT_EQ(checkMessagePo(otherPage),
              std::vector<std::string>{"the header's X-Qrx-Code-Page is \"1252\"; a message file is in 437, 850 or 932"});
}

TEST(PoCheckTest, TheUntranslatedTemplateAndTheEnglishDialogsHaveNoFinding) {
    EXPECT_TRUE(checkPo(catalogueTemplate(libraryLookup()), libraryLookup()).empty());
    for (auto id : kCatalogueDialogIds) {
        const auto t = readDialogTemplate(*findLibraryResource(ResourceKind::Dialog, id));
        ASSERT_TRUE(t);
        const auto unfit = unfitTexts(*t);
        EXPECT_TRUE(unfit.empty()) << id << ": " << unfit.front().why;
    }
    po::Document foreign;
    EXPECT_EQ(checkPo(foreign, libraryLookup()),
              std::vector<std::string>{"not a PO of qrxnl: its header has no X-Qrx-Source of messages or catalogue"});
}

TEST(PoCheckTest, CommandPrintsTheFindingsAndExitsTwo) {
    test::TempDir dir;
    const auto found = test::runQrxnl(dir.path(), "po check " + kData + "fr_catalogue.po");
    EXPECT_EQ(found.status, 2) << found.err;
    EXPECT_NE(found.out.find("fr_catalogue.po: dialog 14592 control 14594: does not fit: "), std::string::npos);
    EXPECT_NE(found.err.find("8 findings"), std::string::npos) << found.err;

    const auto clean = test::runShell(dir.path(), "\"$QRXNL\" po catalogue -o t.pot && \"$QRXNL\" po check t.pot");
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out, "");

    EXPECT_EQ(test::runQrxnl(dir.path(), "po check missing.po").status, 1);
    dir.write("bad.po", "msgid \"a\"\nmsgstr \"b\"\nmsgid \"a\"\nmsgstr \"c\"\n");
    EXPECT_EQ(test::runQrxnl(dir.path(), "po check bad.po").status, 2);
    dir.write("foreign.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n");
    const auto foreign = test::runQrxnl(dir.path(), "po check foreign.po");
    EXPECT_EQ(foreign.status, 2);
    EXPECT_NE(foreign.out.find("not a PO of qrxnl"), std::string::npos);
    EXPECT_NE(foreign.err.find(": 1 finding\n"), std::string::npos) << foreign.err;
}

TEST(DrawPoTest, DrawsTheTranslationAndOutlinesWhatDoesNotFit) {
    test::TempDir dir;
    const auto run = test::runQrxnl(dir.path(), "draw --po " + kData + "fr_catalogue.po 14592 -o font.svg");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto svg = test::slurp(dir.path() / "font.svg");
    // "T~aille" drawn with its mnemonic, outlined, and listed.
    EXPECT_NE(svg.find(">T<tspan text-decoration=\"underline\">a</tspan>ille<"), std::string::npos);
    const auto group = svg.find("<g data-id=\"14594\"");
    const auto outline = svg.find("<g data-part=\"unfit\">", group);
    ASSERT_NE(group, std::string::npos);
    EXPECT_LT(outline, svg.find("<g data-id=", group + 1));
    EXPECT_EQ(svg.find("data-part=\"unfit\"", outline + 20), std::string::npos) << "one outline only";
    EXPECT_NE(run.err.find("dialog 14592 control 14594: does not fit: \"T~aille\" needs 24 dialog units across"),
              std::string::npos)
        << run.err;
    // An entry the PO cannot give keeps its original and is named.
    EXPECT_NE(run.err.find("dialog 9216 control 9234: \"Œ\" is not a character of code page 437"), std::string::npos);

    const auto english = test::runQrxnl(dir.path(), "draw 14592 -o plain.svg");
    ASSERT_EQ(english.status, 0);
    EXPECT_EQ(test::slurp(dir.path() / "plain.svg").find("data-part=\"unfit\""), std::string::npos);
    EXPECT_EQ(test::runQrxnl(dir.path(), "draw --po " + kData + "fr_messages.po 14592 -o m.svg").status, 2);
    EXPECT_EQ(test::runQrxnl(dir.path(), "draw --po missing.po 14592 -o m.svg").status, 1);
}

}  // namespace
}  // namespace qrx::tool
