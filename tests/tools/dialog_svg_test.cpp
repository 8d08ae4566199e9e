// The dialog pictures of qrxnl draw: well-formed XML for every template, one
// group per control in creation order, texts escaped and mnemonics
// underlined, and y flipped so that the template's origin is lower left.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "resources/dialog_template.h"
#include "resources/resource.h"
#include "tools/qrxnl/dialog_svg.h"

namespace qrx {
namespace {

// Checks the SVG text that tool::dialogSvg draws, mostly by parsing it with a small XML checker
// and comparing what it finds with the template. parseXml gives a flat list of elements in
// document order, and attribute looks up a value in one of them. Nesting is checked during the
// parse but not kept in the list, so a test that asks what lies inside a group has to go by order.
// The checker is tested on malformed strings itself, because the drawing tests rest on it.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// A small XML checker: one root element, balanced tags, every attribute
// quoted and unique, no raw "<" or stray "&" in text or values. Returns the
// elements in document order, or none with the reason.
std::optional<std::vector<Element>> parseXml(const std::string& s, std::string& why) {
    std::vector<Element> elements;
    // A stack of the tags still open, the innermost last; an end tag must match its back.
    std::vector<std::string> open;
    std::size_t i = 0;
    int roots = 0;
    // Reads i when called. Within a tag i still stands at its "<", so the offset names the start
    // of the tag and not the exact character.
    auto fail = [&](const std::string& r) {
        why = r + " at offset " + std::to_string(i);
        return std::nullopt;
    };
    // The cast is needed because isalnum is undefined for negative values, which the bytes of
    // UTF-8 text are where char is signed.
    auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ':' || c == '_'; };
    // The "^" ties the match to the given offset. Without it, an entity further on in the text
    // would excuse a bare "&" here.
    auto entityOk = [&](std::size_t at) {
        static const std::regex entity("^&(amp|lt|gt|quot|apos|#[0-9]+|#x[0-9a-fA-F]+);");
        return std::regex_search(s.begin() + static_cast<long>(at), s.end(), entity);
    };
    // A declaration is taken only at offset 0. Anywhere else "<?" fails as a "<" that starts no
    // tag, and so do comments, since "!" is no name character.
    if (s.compare(0, 5, "<?xml") == 0) {
        i = s.find("?>");
        if (i == std::string::npos) return fail("unterminated declaration");
        i += 2;
    }
    // Each pass takes one text character, one end tag or one start tag, and moves i only after
    // that piece has passed its checks.
    while (i < s.size()) {
        if (s[i] != '<') {
            if (s[i] == '&' && !entityOk(i)) return fail("a bare &");
            if (s[i] == '>') return fail("a bare >");
            // Whitespace is allowed outside the root, so a newline after the declaration or after
            // the last end tag passes.
            if (open.empty() && !std::isspace(static_cast<unsigned char>(s[i]))) return fail("text outside the root");
            ++i;
            continue;
        }
        if (s.compare(i, 2, "</") == 0) {
            std::size_t j = i + 2;
            while (j < s.size() && isName(s[j])) ++j;
            const std::string name = s.substr(i + 2, j - i - 2);
            if (j >= s.size() || s[j] != '>') return fail("a malformed end tag");
            // For "<svg><g></svg>" the stack holds svg, g when "</svg>" comes; its back is g, so
            // the tag is refused.
            if (open.empty() || open.back() != name) return fail("</" + name + "> closes nothing open");
            open.pop_back();
            i = j + 1;
            continue;
        }
        std::size_t j = i + 1;
        while (j < s.size() && isName(s[j])) ++j;
        Element e{s.substr(i + 1, j - i - 1), {}};
        if (e.name.empty()) return fail("a < that starts no tag");
        // Counts a root only when nothing is open. In "<svg/><svg/>" the first tag leaves the
        // stack empty, so the second raises the count to 2.
        if (open.empty() && ++roots > 1) return fail("a second root element");
        // Leaves the loop with j on ">" or on the "/" of "/>", which the code after it relies on.
        for (;;) {
            while (j < s.size() && s[j] == ' ') ++j;
            if (j >= s.size()) return fail("an unterminated tag");
            if (s[j] == '>' || s.compare(j, 2, "/>") == 0) break;
            std::size_t k = j;
            while (k < s.size() && isName(s[k])) ++k;
            const std::string attr = s.substr(j, k - j);
            // The length is tested before s[k] and s[k + 1] are read; the order of these
            // conditions matters.
            if (attr.empty() || k + 1 >= s.size() || s[k] != '=' || (s[k + 1] != '"' && s[k + 1] != '\''))
                return fail("an attribute without a quoted value in <" + e.name + ">");
            const char quote = s[k + 1];
            // Looks for the same quote that opened the value, so the other kind may stand inside
            // it.
            const std::size_t end = s.find(quote, k + 2);
            if (end == std::string::npos) return fail("an unterminated attribute value");
            const std::string value = s.substr(k + 2, end - k - 2);
            for (std::size_t v = 0; v < value.size(); ++v) {
                if (value[v] == '<') return fail("a < in an attribute value");
                // The value begins at k + 2 in s, so this turns an index in the value into an
                // offset in the whole text.
                if (value[v] == '&' && !entityOk(k + 2 + v)) return fail("a bare & in an attribute value");
            }
            for (const auto& [name, _] : e.attributes)
                if (name == attr) return fail("attribute " + attr + " given twice");
            e.attributes.emplace_back(attr, value);
            j = end + 1;
            // Refuses a="1"b="2". The "/" is let through so that "/>" may follow a value directly.
            if (j < s.size() && s[j] != ' ' && s[j] != '>' && s[j] != '/') return fail("no blank between attributes");
        }
        const bool empty = s[j] == '/';
        // An empty element is never opened, as no end tag will come for it. The name must be read
        // before e is moved away on the next line.
        if (!empty) open.push_back(e.name);
        elements.push_back(std::move(e));
        i = j + (empty ? 2 : 1);
    }
    if (!open.empty()) return fail("<" + open.back() + "> is never closed");
    // Reached with a count of 0 by an empty or blank text; a second root was refused above.
    if (roots != 1) return fail("no root element");
    return elements;
}

// An absent attribute and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string attribute(const Element& e, const std::string& name) {
    for (const auto& [n, v] : e.attributes)
        if (n == name) return v;
    return {};
}

TEST(DialogSvgTest, TheCheckerRefusesMalformedXml) {
    const char* bad[] = {
        "<svg><g></svg>",         "<svg><g></g>",          "<svg a=b/>",          "<svg a=\"1\" a=\"2\"/>",
        "<svg>x & y</svg>",       "<svg>a < b</svg>",      "<svg/><svg/>",        "<svg a=\"<\"/>",
        "<svg a=\"&x\"/>",        "text<svg/>",            "<svg a=\"1\"b=\"2\"/>", "",
    };
    for (const char* s : bad) {
        std::string why;
        EXPECT_FALSE(parseXml(s, why)) << s;
    }
    std::string why;
    // The good sample joins what the checker must let pass: a declaration, a single-quoted value,
    // named and numeric entities, an empty element and newlines outside the root.
    EXPECT_TRUE(parseXml("<?xml version=\"1.0\"?>\n<svg a='&amp;'><g>&lt;&#38;</g><t/></svg>\n", why)) << why;
}

TEST(DialogSvgTest, EveryDialogIsWellFormedWithOneGroupPerControl) {
    std::size_t dialogs = 0;
    for (const auto& r : libraryResources()) {
        if (r.kind != ResourceKind::Dialog) continue;
        ++dialogs;
        const auto t = readDialogTemplate(r.bytes);
        ASSERT_TRUE(t) << r.id;
        const std::string svg = tool::dialogSvg(*t);
        std::string why;
        const auto elements = parseXml(svg, why);
        ASSERT_TRUE(elements) << "dialog " << r.id << ": " << why;
        // A successful parse has exactly one root, so front() has an element to return.
        EXPECT_EQ(elements->front().name, "svg") << r.id;
        std::vector<std::uint16_t> groups;
        for (const auto& e : *elements)
            if (e.name == "g" && !attribute(e, "data-id").empty())
                groups.push_back(static_cast<std::uint16_t>(std::stoul(attribute(e, "data-id"))));
        std::vector<std::uint16_t> ids;
        for (const auto& c : t->controls) ids.push_back(c.id);
        // Comparing the lists whole catches a missing, doubled or misplaced group. Groups without
        // a data-id were left out above.
        EXPECT_EQ(groups, ids) << "dialog " << r.id;
        // The title is shown, and no "~" is left in any label.
        if (!t->title.empty()) {
            // Searches for the title as it is stored, which works only for titles without
            // characters that are escaped in the drawing.
            EXPECT_NE(svg.find(">" + t->title + "</text>"), std::string::npos) << r.id;
        }
        EXPECT_EQ(svg.find('~'), std::string::npos) << r.id;
    }
    // Keeps the loop from passing on too few dialogs; the number has to change when the library
    // gains or loses one.
    EXPECT_EQ(dialogs, 12u);
}

TEST(DialogSvgTest, EscapesTextsUnderlinesMnemonicsAndFlipsY) {
    DialogTemplate t{.id = 1, .title = "A & <B> \"C\"", .cx = 100, .cy = 60, .frameStyle = kFrameVisible};
    // 47 + 13 = 60 = cy, so the button touches the top edge of the client area, which the last
    // check of this test needs.
    t.controls.push_back({ControlKind::PushButton, 10, "~Top", 0, 47, 38, 13, 0x80000000});
    // The "~" stands between characters that need escaping, so marking the mnemonic and escaping
    // the text have to work together.
    t.controls.push_back({ControlKind::CheckBox, 11, "x<y & \"~z\"", 0, 0, 60, 10, 0x80000002});
    const std::string svg = tool::dialogSvg(t);
    std::string why;
    const auto elements = parseXml(svg, why);
    ASSERT_TRUE(elements) << why << "\n" << svg;
    EXPECT_NE(svg.find("A &amp; &lt;B&gt; &quot;C&quot;"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<tspan text-decoration=\"underline\">T</tspan>op"), std::string::npos) << svg;
    EXPECT_NE(svg.find("x&lt;y &amp; &quot;<tspan text-decoration=\"underline\">z</tspan>&quot;"), std::string::npos)
        << svg;

    // The first drawn rectangle of each control: the button at the top of
    // the dialog lies above the check box at its bottom.
    auto firstRectY = [&](const char* id) {
        // The list has no end tags, so a group counts as current until the next "g" element
        // starts.
        bool inside = false;
        for (const auto& e : *elements) {
            if (e.name == "g") inside = attribute(e, "data-id") == id;
            if (inside && e.name == "rect") return std::stoi(attribute(e, "y"));
        }
        // No rectangle found; the ASSERT_GE checks below turn this into a failure.
        return -1;
    };
    const int top = firstRectY("10"), bottom = firstRectY("11");
    ASSERT_GE(top, 0);
    ASSERT_GE(bottom, 0);
    // SVG counts y downwards: the button has the larger y in the template, 47 against 0, and must
    // get the smaller one here.
    EXPECT_LT(top, bottom);
    // A control at y = cy - its height starts at the client area's top edge.
    EXPECT_EQ(top, tool::kSvgFrameBorder + tool::kSvgTitleBarHeight);
}

// A refused text is outlined dashed around the very box its text has: the
// title bar for a title, the control for a control's; an unfit one in red
// around the same box, closer in.
TEST(DialogSvgTest, ARefusedTextIsOutlinedAroundItsOwnBox) {
    DialogTemplate t{.id = 1, .title = "Title", .cx = 100, .cy = 60, .frameStyle = kFrameVisible};
    t.controls.push_back({ControlKind::PushButton, 10, "~Top", 0, 47, 38, 13, 0x80000000});
    // The second argument lists the unfit texts, the third the refused ones. The entries with true
    // and 0 are for the title, the one with false and 10 for the button.
    const std::string svg = tool::dialogSvg(t, {{true, 0, "too wide"}}, {{true, 0, "why"}, {false, 10, "why not"}});
    std::string why;
    ASSERT_TRUE(parseXml(svg, why)) << why << "\n" << svg;
    // Client area 100 units of 2 pixels across; the title bar 22 - 2 high
    // inside the 4-pixel border.
    const int border = tool::kSvgFrameBorder, bar = tool::kSvgTitleBarHeight - 2, client = 100 * 2;
    // Leaves the element unclosed, so that the drawing may add further attributes after the
    // height.
    auto box = [](int x, int y, int w, int h) {
        return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
               "\" height=\"" + std::to_string(h) + "\"";
    };
    // One pixel out on every side: the width is 200 + 2 = 202. The refused outline below lies two
    // pixels out, 204 wide, so both can be seen around the same title.
    EXPECT_NE(svg.find("<g data-part=\"unfit\"><title>too wide</title>" + box(border - 1, border - 1, client + 2, bar + 2)),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<g data-part=\"refused\"><title>refused, shown in English: why</title>" +
                       box(border - 2, border - 2, client + 4, bar + 4)),
              std::string::npos)
        << svg;
    const auto button = svg.find("<g data-id=\"10\"");
    const auto mark = svg.find("<title>refused, shown in English: why not</title>");
    // npos is the largest value, so a missing button fails this line and a missing mark fails the
    // next. Together they place the mark after the start of the button's group and before the end
    // of the picture.
    EXPECT_GT(mark, button);
    EXPECT_LT(mark, svg.find("</svg>"));
}

}  // namespace
}  // namespace qrx
