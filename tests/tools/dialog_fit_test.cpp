// Whether a text fits its control, by the drawing's metrics (a character 4
// dialog units across, 8 up, a "~" taking no room): each kind's room at its
// exact edge, word-wrapped lines against the height, and the picture that
// outlines what does not fit.
#include "tools/po/dialog_fit.h"

#include <gtest/gtest.h>

#include "tools/qrxnl/dialog_svg.h"

namespace qrx::tool {
namespace {

DialogControl control(ControlKind kind, std::string text, std::uint16_t cx, std::uint16_t cy = 8,
                      std::uint32_t options = 0) {
    DialogControl c;
    c.kind = kind;
    c.id = 7;
    c.text = std::move(text);
    c.cx = cx;
    c.cy = cy;
    c.style = kControlVisible | controlKindInfo(kind)->kindBits | options;
    return c;
}

bool fits(const DialogControl& c) {
    DialogTemplate t;
    t.cx = 400;
    t.controls = {c};
    return unfitTexts(t).empty();
}

TEST(DialogFitTest, EachKindHasItsRoomToTheUnit) {
    struct Case {
        ControlKind kind;
        const char* text;
        std::uint16_t cx;
        bool fits;
    } const cases[] = {
        {ControlKind::StaticText, "abcde", 20, true},     // 5 characters, 20 units
        {ControlKind::StaticText, "abcdef", 20, false},
        {ControlKind::StaticText, "ab~cde", 20, true},    // the "~" takes no room
        {ControlKind::StaticText, "a~b~c", 8, false},     // a second "~" is drawn
        {ControlKind::PushButton, "abcd", 20, true},      // 2 units of bevel each side
        {ControlKind::PushButton, "abcde", 23, false},
        {ControlKind::HelpPushButton, "abcde", 24, true},
        {ControlKind::CheckBox, "abc", 20, true},         // 8 units for the box
        {ControlKind::RadioButton, "abc", 19, false},
        {ControlKind::GroupBox, "abc", 20, true},
        {ControlKind::GroupBox, "abc", 19, false},
        {ControlKind::EntryField, "abc", 14, true},
        {ControlKind::EntryField, "abc", 13, false},
        {ControlKind::ListBox, "not drawn at all", 1, true},
        {ControlKind::SystemIcon, "#3", 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fits(control(c.kind, c.text, c.cx)), c.fits)
            << controlKindInfo(c.kind)->name << " \"" << c.text << "\" in " << c.cx;
}

TEST(DialogFitTest, WordWrappedTextNeedsALineEightUnitsHighForEachLine) {
    constexpr std::uint32_t kWrapped = 0x4000;
    // "aaaa bbbb cccc" in 36 units: two words to a line, so two lines.
    EXPECT_EQ(wrapLines("aaaa bbbb cccc", 36), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
    // The blank between two words takes a character's room too.
    EXPECT_EQ(wrapLines("aaaa bbbb cccc", 35), (std::vector<std::string>{"aaaa", "bbbb", "cccc"}));
    EXPECT_TRUE(fits(control(ControlKind::StaticText, "aaaa bbbb cccc", 36, 16, kWrapped)));
    EXPECT_FALSE(fits(control(ControlKind::StaticText, "aaaa bbbb cccc", 36, 15, kWrapped)));
    EXPECT_FALSE(fits(control(ControlKind::StaticText, "aaaaaaaaaa", 36, 80, kWrapped)));  // one word too wide
    DialogTemplate t;
    t.cx = 400;
    t.controls = {control(ControlKind::StaticText, "aaaa bbbb cccc", 36, 15, kWrapped)};
    EXPECT_EQ(unfitTexts(t).at(0).why,
              "\"aaaa bbbb cccc\" needs 2 lines (16 dialog units up), the static-text has 1 (15)");
}

TEST(DialogFitTest, TitleHasTheBarLessThreeUnitsEachSide) {
    DialogTemplate t;
    t.cx = 46;
    t.title = "abcdefghij";  // 40 units
    EXPECT_TRUE(unfitTexts(t).empty());
    t.cx = 45;
    ASSERT_EQ(unfitTexts(t).size(), 1u);
    EXPECT_TRUE(unfitTexts(t)[0].title);
}

TEST(DialogFitTest, PictureOutlinesWhatDoesNotFitAndDrawsCodePage437Letters) {
    DialogTemplate t;
    t.id = 1;
    t.cx = 100;
    t.cy = 40;
    t.controls = {control(ControlKind::StaticText, "Donn\x82" "es trop longues", 20)};
    const auto unfit = unfitTexts(t);
    ASSERT_EQ(unfit.size(), 1u);
    EXPECT_EQ(unfit[0].why, "\"Données trop longues\" needs 80 dialog units across, the static-text has 20");
    const auto plain = dialogSvg(t), marked = dialogSvg(t, unfit);
    EXPECT_EQ(plain.find("data-part=\"unfit\""), std::string::npos);
    const auto group = marked.find("<g data-id=\"7\"");
    const auto outline = marked.find("<g data-part=\"unfit\"><title>&quot;Données trop longues&quot; needs 80");
    ASSERT_NE(outline, std::string::npos) << marked;
    EXPECT_GT(outline, group);
    EXPECT_LT(outline, marked.find("</g>\n", group));
    EXPECT_NE(plain.find(">Données trop longues<"), std::string::npos);
}

}  // namespace
}  // namespace qrx::tool
