// The review page as a reader follows it: every link leads to an element of
// the page, every entry has its row and its state, every finding of the
// check is on the page beside its entry, and each dialog is drawn twice.
#include "tools/qrxnl/review_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "resources/resource.h"
#include "tools/qrxnl/po_check.h"

namespace qrx::tool {
namespace {

ResourceLookup libraryLookup() {
    return [](ResourceKind kind, std::uint16_t id) { return findLibraryResource(kind, id); };
}

po::Document readPo(const std::string& path) {
    std::vector<po::Problem> problems;
    auto document = po::read(path, problems);
    EXPECT_TRUE(document) << path;
    return document ? *document : po::Document{};
}

std::string html(std::string s) {
    for (auto [from, to] : {std::pair{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}})
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += std::string(to).size())
            s.replace(at, 1, to);
    return s;
}

void expectLinksLeadSomewhere(const std::string& page) {
    std::set<std::string> ids;
    const std::regex id(" id=\"([^\"]+)\""), href("href=\"#([^\"]+)\"|url\\(#([^)]+)\\)");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(ids.insert((*it)[1]).second) << "two elements are " << (*it)[1];
    for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(ids.count((*it)[1].matched ? (*it)[1] : (*it)[2])) << "a reference to " << (*it)[0]
                                                                          << ", which is not on the page";
}

TEST(ReviewPageTest, ACataloguePoIsDrawnCheckedAndListed) {
    const std::string path = std::string(QRX_TEST_DATA_DIR) + "/ja/catalogue-932.po";
    const po::Document po = readPo(path);
    const std::string page = reviewPage(po, "catalogue-932.po", libraryLookup());
    expectLinksLeadSomewhere(page);
    for (const auto& finding : checkPo(po, libraryLookup()))
        EXPECT_NE(page.find("<div class=\"finding\">" + html(finding.describe("catalogue-932.po")) + "</div>"),
                  std::string::npos)
            << finding.text;
    for (const auto& e : po.entries)
        EXPECT_NE(page.find("<tr id=\"" + entryAnchor(e.context) + "\""), std::string::npos) << e.context;
    EXPECT_EQ(entryAnchor("dialog 8960 control 400"), "ctx-dialog-8960-control-400");
    EXPECT_NE(page.find("<tr id=\"ctx-dialog-8960-control-400\" class=\"state-translated has-findings\""),
              std::string::npos);
    EXPECT_NE(page.find("<tr id=\"ctx-string-96\" class=\"state-translated\""), std::string::npos);
    // Each of the twelve dialogs twice, the overflow outlined once, in the
    // translation only; the original keeps its English.
    std::size_t drawings = 0;
    for (std::size_t at = 0; (at = page.find("<svg ", at)) != std::string::npos; ++at) ++drawings;
    EXPECT_EQ(drawings, 24u);
    const auto article = page.find("<article class=\"dialog\" id=\"dialog-8960\" data-dialog=\"8960\" data-unfit=\"1\">");
    ASSERT_NE(article, std::string::npos);
    const auto end = page.find("</article>", article);
    const std::string dialog = page.substr(article, end - article);
    const auto translation = dialog.find("<figure class=\"translation\">");
    EXPECT_EQ(dialog.find("data-part=\"unfit\""), dialog.find("data-part=\"unfit\"", translation));
    EXPECT_NE(dialog.find(">Model Number</text>"), std::string::npos);
    EXPECT_NE(dialog.find("<li class=\"unfit\"><a href=\"#ctx-dialog-8960-control-400\">"), std::string::npos);
    EXPECT_EQ(page.find("<?xml"), std::string::npos);
}

TEST(ReviewPageTest, AMessagesPoListsItsEntriesWithTheirStatesAndNoDialogs) {
    const std::string path = std::string(QRX_TEST_DATA_DIR) + "/po/messages-fr-mistakes.po";
    const po::Document po = readPo(path);
    const std::string page = reviewPage(po, "messages-fr-mistakes.po", libraryLookup());
    expectLinksLeadSomewhere(page);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    const auto findings = checkPo(po, libraryLookup());
    ASSERT_FALSE(findings.empty());
    for (const auto& finding : findings)
        EXPECT_NE(page.find(html(finding.describe("messages-fr-mistakes.po"))), std::string::npos) << finding.text;
    for (const auto& e : po.entries) {
        if (e.obsolete) continue;
        const std::string state = !e.translated() ? "untranslated" : e.fuzzy ? "fuzzy" : "translated";
        EXPECT_NE(page.find("<tr id=\"" + entryAnchor(e.context) + "\" class=\"state-" + state), std::string::npos)
            << e.context;
    }
}

// Each state of an entry on its row; text from the PO is escaped, so a
// translation cannot add markup to the page.
TEST(ReviewPageTest, EveryStateOfAnEntryIsShownAndItsTextEscaped) {
    po::Document po;
    po.setHeaderField("X-Qrx-Source", "catalogue");
    po::Entry untranslated, fuzzy, translated;
    untranslated.context = "string 94";
    untranslated.id = "Quorix Help";
    fuzzy.context = "string 96";
    fuzzy.id = "Untitled";
    fuzzy.translation = "Sans titre";
    fuzzy.fuzzy = true;
    translated.context = "string 95";
    translated.id = " - ";
    translated.translation = " <b>&</b> ";
    po.entries = {untranslated, fuzzy, translated};
    const std::string page = reviewPage(po, "a<b>.po", libraryLookup());
    EXPECT_NE(page.find("<tr id=\"ctx-string-94\" class=\"state-untranslated\" data-state=\"untranslated\">"),
              std::string::npos);
    // A fuzzy entry is a finding of the check too.
    EXPECT_NE(page.find("<tr id=\"ctx-string-96\" class=\"state-fuzzy has-findings\" data-state=\"fuzzy\">"),
              std::string::npos);
    EXPECT_NE(page.find("<tr id=\"ctx-string-95\" class=\"state-translated\" data-state=\"translated\">"),
              std::string::npos);
    EXPECT_NE(page.find("<p id=\"summary\">3 entries: 1 translated, 1 fuzzy, 1 untranslated;"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("<title>Review of a&lt;b&gt;.po</title>"), std::string::npos);
    EXPECT_NE(page.find(" &lt;b&gt;&amp;&lt;/b&gt; "), std::string::npos);
    expectLinksLeadSomewhere(page);
}

}  // namespace
}  // namespace qrx::tool
