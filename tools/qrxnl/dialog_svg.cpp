// Drawing a dialog template as an SVG picture: the frame with its title bar
// and each control by kind at its place.
//
// A dialog unit is a quarter of a character's width across and an eighth of
// its height up; with characters of 8 by 16 pixels both come to 2 pixels.
// Template y grows upwards from the lower-left corner, SVG y downwards from
// the top, so every control is flipped: top = cy - (y + cy).
#include "tools/qrxnl/dialog_svg.h"

#include "codepage/code_page_text.h"
#include "tools/po/catalogue_translation.h"
#include "tools/po/dialog_fit.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::tool {

namespace {

// Pixels per dialog unit. Template coordinates are multiplied by these once, in dialogSvg; the
// drawing functions then work in pixels.
constexpr int kUnitX = 2, kUnitY = 2;
constexpr int kBorder = kSvgFrameBorder, kTitleBar = kSvgTitleBarHeight;
constexpr int kFontSize = 12;
// 16 pixels, the same height dialog_fit counts for a line as kCharUnitsUp, so the drawn lines take
// the height that was measured.
constexpr int kLineHeight = 8 * kUnitY;  // one character high
// Already in pixels, unlike the template's sizes, so it is not multiplied by a unit.
constexpr int kScrollBar = 14;

constexpr const char* kFace = "#d4d0c8";
constexpr const char* kLight = "#ffffff";
constexpr const char* kShadow = "#808080";
constexpr const char* kDark = "#404040";
constexpr const char* kInk = "#000000";

// Text for an attribute or character data: & < > " escaped, TAB shown as a
// blank, another control byte as "?", and a byte above 0x7E (a translated
// text's accented letter, or a double-byte character of 932 with the byte
// behind it) as its character of the code page in UTF-8.
std::string escaped(std::string_view s, std::uint16_t codePage) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = codepage::characterLength(s.substr(i), codePage);
        const char ch = s[i];
        const auto c = static_cast<unsigned char>(ch);
        const std::string_view one = s.substr(i, n);
        i += n;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\t': out += ' '; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += '?';
                } else if (c > 0x7F) {
                    const auto utf8 = codepage::toUtf8(one, codePage);
                    out += utf8 ? *utf8 : "?";
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

// UTF-8 text (a reason the tool wrote) for character data: & < > " escaped.
std::string escapedUtf8(std::string_view s) {
    // Bytes above 0x7E are copied as they are. Passing this text through escaped() would convert
    // it a second time and turn the two bytes of an accented letter into two wrong characters.
    std::string out;
    for (char ch : s) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// A label's content: the letter after "~" underlined, the "~" removed.
std::string labelContent(std::string_view text, std::uint16_t codePage) {
    const auto at = po::mnemonicMark(text, codePage);
    if (at == std::string_view::npos || at + 1 >= text.size()) return escaped(text, codePage);
    const std::size_t n = codepage::characterLength(text.substr(at + 1), codePage);
    return escaped(text.substr(0, at), codePage) + "<tspan text-decoration=\"underline\">" +
           escaped(text.substr(at + 1, n), codePage) + "</tspan>" + escaped(text.substr(at + 1 + n), codePage);
}

// The fonts a drawing asks for: under 932 ones that have the kanji and
// kana, before the generic family; the single-byte pages need no more.
const char* fontFamily(std::uint16_t codePage) {
    return codePage == 932
               ? "'Noto Sans CJK JP', 'Noto Sans JP', 'IPAGothic', 'IPAexGothic', 'VL Gothic', 'TakaoGothic', "
                 "'MS UI Gothic', sans-serif"
               : "sans-serif";
}

// The last pixel inside is x + w - 1 across and y + h - 1 down, which is where bevel puts its far
// edges.
struct Box {
    int x, y, w, h;  // pixels, y downwards
};

class Writer {
public:
    std::ostringstream out;
    std::uint16_t codePage = 437;  // of the texts drawn

    void rect(const Box& b, const char* fill, const char* stroke, double width = 1, const char* extra = "") {
        out << "<rect x=\"" << b.x << "\" y=\"" << b.y << "\" width=\"" << std::max(b.w, 0) << "\" height=\""
            << std::max(b.h, 0) << "\" fill=\"" << fill << "\" stroke=\"" << stroke << "\" stroke-width=\"" << width
            << "\"" << extra << "/>";
    }
    void line(int x1, int y1, int x2, int y2, const char* stroke, double width = 1) {
        out << "<line x1=\"" << x1 << "\" y1=\"" << y1 << "\" x2=\"" << x2 << "\" y2=\"" << y2 << "\" stroke=\""
            << stroke << "\" stroke-width=\"" << width << "\"/>";
    }
    // A 3-D edge: raised puts the light on the top and left.
    void bevel(const Box& b, bool raised) {
        const char* tl = raised ? kLight : kShadow;
        const char* br = raised ? kDark : kLight;
        const int r = b.x + b.w - 1, bottom = b.y + b.h - 1;
        line(b.x, b.y, r, b.y, tl);
        line(b.x, b.y, b.x, bottom, tl);
        line(b.x, bottom, r, bottom, br);
        line(r, b.y, r, bottom, br);
    }
    // anchor: start, middle or end; baseline in pixels.
    void text(int x, int baseline, std::string_view label, const char* anchor = "start", const char* fill = kInk) {
        if (label.empty()) return;
        out << "<text x=\"" << x << "\" y=\"" << baseline << "\" text-anchor=\"" << anchor << "\" fill=\"" << fill
            << "\">" << labelContent(label, codePage) << "</text>";
    }
    void polygon(const std::vector<std::pair<int, int>>& points, const char* fill, const char* stroke) {
        out << "<polygon points=\"";
        for (std::size_t i = 0; i < points.size(); ++i)
            out << (i ? " " : "") << points[i].first << "," << points[i].second;
        out << "\" fill=\"" << fill << "\" stroke=\"" << stroke << "\"/>";
    }
    void arrow(const Box& b, bool down) {
        const int cx = b.x + b.w / 2, cy = b.y + b.h / 2;
        if (down)
            polygon({{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}}, kInk, "none");
        else
            polygon({{cx - 4, cy + 2}, {cx + 4, cy + 2}, {cx, cy - 2}}, kInk, "none");
    }
    void rightArrow(const Box& b, bool right) {
        const int cx = b.x + b.w / 2, cy = b.y + b.h / 2;
        if (right)
            polygon({{cx - 2, cy - 4}, {cx - 2, cy + 4}, {cx + 2, cy}}, kInk, "none");
        else
            polygon({{cx + 2, cy - 4}, {cx + 2, cy + 4}, {cx - 2, cy}}, kInk, "none");
    }
    void button(const Box& b) {
        rect(b, kFace, "none");
        bevel(b, true);
    }
    void verticalScrollBar(const Box& b) {
        rect(b, "#e8e8e8", "none");
        const Box up{b.x, b.y, b.w, std::min(b.w, b.h / 2)};
        const Box down{b.x, b.y + b.h - up.h, b.w, up.h};
        button(up);
        arrow(up, false);
        button(down);
        arrow(down, true);
        if (b.h > 3 * up.h) button({b.x, up.y + up.h, b.w, std::min(b.w, b.h - 2 * up.h)});  // the thumb
    }
    void horizontalScrollBar(const Box& b) {
        rect(b, "#e8e8e8", "none");
        const Box left{b.x, b.y, std::min(b.h, b.w / 2), b.h};
        const Box right{b.x + b.w - left.w, b.y, left.w, b.h};
        button(left);
        rightArrow(left, false);
        button(right);
        rightArrow(right, true);
        if (b.w > 3 * left.w) button({left.x + left.w, b.y, std::min(b.h, b.w - 2 * left.w), b.h});
    }
};

bool has(const DialogControl& c, std::string_view option) {
    const auto bit = controlOptionBit(c.kind, option);
    return bit && (c.style & *bit);
}

void drawStatic(Writer& w, const DialogControl& c, const Box& b) {
    if (c.text.empty()) {
        // Filled in by the tool at run time: show where.
        w.rect(b, "none", "#a0a0a0", 1, " stroke-dasharray=\"2,2\"");
        return;
    }
    const bool centred = has(c, "centred");
    const int x = centred ? b.x + b.w / 2 : b.x;
    const char* anchor = centred ? "middle" : "start";
    if (has(c, "word-wrapped")) {
        const auto lines = wrapLines(c.text, c.cx, w.codePage);
        int baseline = b.y + kFontSize;
        for (const auto& l : lines) {
            w.text(x, baseline, l, anchor);
            baseline += kLineHeight;
        }
        return;
    }
    const int baseline = has(c, "vertically-centred") ? b.y + b.h / 2 + kFontSize / 3 + 1 : b.y + kFontSize;
    w.text(x, baseline, c.text, anchor);
}

void drawGroupBox(Writer& w, const DialogControl& c, const Box& b) {
    // The frame's top edge runs through the middle of the title.
    const int top = b.y + kFontSize / 2;
    // The height loses what the top edge moved down, so the bottom edge stays at the control's own
    // bottom.
    const Box frame{b.x, top, b.w, b.h - (top - b.y)};
    // The light rectangle goes first, one pixel down and right, and the shadow over it; together
    // they look like an engraved line.
    w.rect({frame.x + 1, frame.y + 1, frame.w - 1, frame.h - 1}, "none", kLight);
    w.rect({frame.x, frame.y, frame.w - 1, frame.h - 1}, "none", kShadow);
    if (!c.text.empty()) {
        std::string shown = c.text;
        shown.erase(std::remove(shown.begin(), shown.end(), '~'), shown.end());
        // An estimate of 6 pixels a character plus 6 of padding, without the "~": "~Printer" gives
        // 7 * 6 + 6 = 48.
        const int width = static_cast<int>(shown.size()) * 6 + 6;
        // Wipes the frame's line behind the title, so it has to come after the frame and before
        // the text.
        w.rect({b.x + 6, b.y, width, kFontSize + 2}, kFace, "none");
        w.text(b.x + 9, b.y + kFontSize - 1, c.text);
    }
}

void drawIcon(Writer& w, const Box& b) {
    // "#3", the host's wait pointer: an hourglass.
    const int s = std::min(b.w, b.h) - 2;
    const int x = b.x + (b.w - s) / 2, y = b.y + (b.h - s) / 2;
    w.rect({x, y, s, 2}, kDark, "none");
    w.rect({x, y + s - 2, s, 2}, kDark, "none");
    // The outline runs down the right side and back up the left; its two middle points lie one
    // pixel either side of the centre and form the neck.
    w.polygon({{x + 2, y + 2}, {x + s - 2, y + 2}, {x + s / 2 + 1, y + s / 2}, {x + s - 2, y + s - 2},
               {x + 2, y + s - 2}, {x + s / 2 - 1, y + s / 2}},
              "#fff8d0", kInk);
    w.polygon({{x + s / 2 - 3, y + s - 3}, {x + s / 2 + 3, y + s - 3}, {x + s / 2, y + s / 2 + 2}}, "#c09040",
              "none");
}

void drawEntryField(Writer& w, const DialogControl& c, const Box& b) {
    // The margin is drawn outside the text rectangle, as the host does.
    const int m = has(c, "margin") ? 2 : 0;
    // Only the outline grows by the margin; the text below is still placed from the control's own
    // box, so it does not move with this option.
    const Box field{b.x - m, b.y - m, b.w + 2 * m, b.h + 2 * m};
    w.rect(field, has(c, "read-only") ? "#f0f0f0" : kLight, "none");
    w.bevel(field, false);
    w.bevel({field.x + 1, field.y + 1, field.w - 2, field.h - 2}, false);
    w.text(b.x + 2, b.y + b.h / 2 + kFontSize / 3 + 1, c.text);
}

void drawPushButton(Writer& w, const DialogControl& c, const Box& b) {
    w.button(b);
    w.bevel({b.x + 1, b.y + 1, b.w - 2, b.h - 2}, true);
    // The stroke is centred on a rectangle one pixel larger all round, so its 2 pixels lie just
    // outside the button and leave the bevel visible.
    if (c.kind == ControlKind::DefaultPushButton) w.rect({b.x - 1, b.y - 1, b.w + 2, b.h + 2}, "none", kInk, 2);
    w.text(b.x + b.w / 2, b.y + b.h / 2 + kFontSize / 3 + 1, c.text, "middle");
}

void drawCheck(Writer& w, const DialogControl& c, const Box& b) {
    // The box or circle is 10 pixels whatever the control's height, and is centred on it.
    const int s = 10, y = b.y + (b.h - s) / 2;
    if (c.kind == ControlKind::CheckBox) {
        w.rect({b.x + 1, y, s, s}, kLight, "none");
        w.bevel({b.x + 1, y, s, s}, false);
    } else {
        w.out << "<circle cx=\"" << b.x + 1 + s / 2 << "\" cy=\"" << y + s / 2 << "\" r=\"" << s / 2
              << "\" fill=\"" << kLight << "\" stroke=\"" << kShadow << "\"/>";
    }
    // The text starts 10 + 6 = 16 pixels in, which is the 8 units dialog_fit sets aside as
    // kCheckBoxRoom; change one and the other must follow.
    w.text(b.x + s + 6, b.y + b.h / 2 + kFontSize / 3 + 1, c.text);
}

void drawList(Writer& w, const DialogControl& c, const Box& b, bool border, bool vertical, bool horizontal,
                     const char* fill) {
    w.rect(b, fill, "none");
    if (border) {
        w.bevel(b, false);
        w.bevel({b.x + 1, b.y + 1, b.w - 2, b.h - 2}, false);
    }
    // The scroll bars lie inside the two bevel lines, and each gives way to the other so that the
    // corner stays free. With a border and both bars, a box of 100 by 80 gets a vertical bar 80 -
    // 4 - 14 = 62 high and a horizontal one 100 - 4 - 14 = 82 wide.
    const int in = border ? 2 : 0;
    const int bottom = horizontal ? kScrollBar : 0;
    if (vertical) w.verticalScrollBar({b.x + b.w - in - kScrollBar, b.y + in, kScrollBar, b.h - 2 * in - bottom});
    if (horizontal)
        w.horizontalScrollBar({b.x + in, b.y + b.h - in - kScrollBar, b.w - 2 * in - (vertical ? kScrollBar : 0),
                               kScrollBar});
    (void)c;
}

void drawDropDown(Writer& w, const Box& b) {
    // Closed, only the selection field at the top shows; the list opens
    // below it over the rest of the rectangle.
    const Box field{b.x, b.y, b.w, std::min(b.h, kLineHeight + 4)};
    w.rect(field, kLight, "none");
    w.bevel(field, false);
    // One pixel in from the field's edge, so the button does not cover the bevel.
    const Box button{field.x + field.w - kScrollBar - 1, field.y + 1, kScrollBar, field.h - 2};
    w.button(button);
    w.arrow(button, true);
    // The dotted outline marks where the opened list would go; its height comes to 0 when the
    // control is no higher than the field.
    w.rect({b.x, field.y + field.h, b.w, b.h - field.h}, "none", "#b0b0b0", 1, " stroke-dasharray=\"1,3\"");
}

}  // namespace

std::string dialogSvg(const DialogTemplate& t) { return dialogSvg(t, {}); }

std::string dialogSvg(const DialogTemplate& t, const std::vector<UnfitText>& unfit,
                      const std::vector<UnfitText>& refused) {
    Writer w;
    w.codePage = t.codePage;
    const int clientW = t.cx * kUnitX, clientH = t.cy * kUnitY;
    const int width = clientW + 2 * kBorder, height = clientH + kTitleBar + 2 * kBorder;
    const int ox = kBorder, oy = kBorder + kTitleBar;
    w.out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
          << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"" << fontFamily(t.codePage)
          << "\" font-size=\""
          << kFontSize << "\" data-dialog=\"" << t.id << "\">\n";
    w.out << "<title>" << escaped("Dialog " + std::to_string(t.id) + (t.title.empty() ? "" : ": " + t.title), t.codePage)
          << "</title>\n";
    // The frame: a dialog border, the title bar and the client area.
    w.out << "<g data-part=\"frame\">";
    w.rect({0, 0, width, height}, kFace, kDark);
    w.bevel({1, 1, width - 2, height - 2}, true);
    w.rect({kBorder, kBorder, clientW, kTitleBar - 2}, "#0a246a", "none");
    if (!t.title.empty()) {
        w.out << "<text x=\"" << kBorder + 6 << "\" y=\"" << kBorder + 15 << "\" fill=\"#ffffff\" font-weight=\"bold\">"
              << escaped(t.title, t.codePage) << "</text>";
    }
    w.out << "</g>\n";
    // A text that does not fit: its control (or the title bar) outlined in
    // red, with the reason as the outline's title.
    auto mark = [&](const Box& b, const std::string& why) {
        w.out << "<g data-part=\"unfit\"><title>" << escapedUtf8(why) << "</title>";
        w.rect({b.x - 1, b.y - 1, b.w + 2, b.h + 2}, "none", "#e00000", 2);
        w.out << "</g>";
    };
    // A translation that is refused: the English text drawn in its place,
    // outlined dashed, with the reason.
    auto markRefused = [&](const Box& b, const std::string& why) {
        w.out << "<g data-part=\"refused\"><title>" << escapedUtf8("refused, shown in English: " + why) << "</title>";
        w.rect({b.x - 2, b.y - 2, b.w + 4, b.h + 4}, "none", "#ff8c00", 2, " stroke-dasharray=\"4,2\"");
        w.out << "</g>";
    };
    for (std::size_t index = 0; index < t.controls.size(); ++index) {
        const auto& c = t.controls[index];
        const Box b{ox + c.x * kUnitX, oy + (t.cy - (c.y + c.cy)) * kUnitY, c.cx * kUnitX, c.cy * kUnitY};
        const auto* info = controlKindInfo(c.kind);
        w.out << "<g data-id=\"" << c.id << "\" data-kind=\"" << (info ? info->name : "unknown") << "\"><title>"
              << (info ? info->name : "unknown") << " " << c.id << "</title>";
        switch (c.kind) {
            case ControlKind::StaticText:
                // The host clips a static's text to its rectangle; it matters
                // where two explanations share one.
                w.out << "<clipPath id=\"clip-" << c.id << "-" << index << "\">";
                w.rect(b, kInk, "none");
                w.out << "</clipPath><g clip-path=\"url(#clip-" << c.id << "-" << index << ")\">";
                drawStatic(w, c, b);
                w.out << "</g>";
                break;
            case ControlKind::GroupBox: drawGroupBox(w, c, b); break;
            case ControlKind::SystemIcon: drawIcon(w, b); break;
            case ControlKind::EntryField: drawEntryField(w, c, b); break;
            case ControlKind::PushButton:
            case ControlKind::DefaultPushButton:
            case ControlKind::HelpPushButton: drawPushButton(w, c, b); break;
            case ControlKind::CheckBox:
            case ControlKind::RadioButton: drawCheck(w, c, b); break;
            case ControlKind::ListBox: drawList(w, c, b, true, true, has(c, "horizontal-scroll-bar"), kLight); break;
            case ControlKind::DropDownList: drawDropDown(w, b); break;
            case ControlKind::MultiLineEdit:
                drawList(w, c, b, has(c, "border"), has(c, "vertical-scroll-bar"), false,
                         has(c, "read-only") ? "#f4f4f4" : kLight);
                break;
        }
        for (const auto& u : unfit)
            if (!u.title && u.control == c.id) mark(b, u.why);
        for (const auto& r : refused)
            if (!r.title && r.control == c.id) markRefused(b, r.why);
        w.out << "</g>\n";
    }
    for (const auto& u : unfit)
        if (u.title) mark({kBorder, kBorder, clientW, kTitleBar - 2}, u.why);
    for (const auto& r : refused)
        if (r.title) markRefused({kBorder, kBorder, clientW, kTitleBar - 2}, r.why);
    w.out << "</svg>\n";
    return w.out.str();
}

}  // namespace qrx::tool
