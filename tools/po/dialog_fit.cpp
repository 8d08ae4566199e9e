#include "tools/po/dialog_fit.h"

#include "codepage/code_page_text.h"

namespace qrx::tool {
namespace {

constexpr int kTitleMargin = 3;      // units either side of the title in its bar
constexpr int kButtonMargin = 2;     // units of bevel either side of a button's text
constexpr int kCheckBoxRoom = 8;     // the box or circle and the gap after it
constexpr int kGroupTitleInset = 8;  // the title's inset from the frame's left, and its gap at the right
constexpr int kEntryInset = 2;       // the entry field's text inset

std::string shown(std::string_view text, std::uint16_t codePage) {
    auto utf8 = codepage::toUtf8(text, codePage);
    return "\"" + (utf8 ? *utf8 : std::string(text)) + "\"";
}

bool has(const DialogControl& c, std::string_view option) {
    const auto bit = controlOptionBit(c.kind, option);
    return bit && (c.style & *bit);
}

}  // namespace

int textUnits(std::string_view text, std::uint16_t codePage) {
    // A cell per byte: a double-byte character is drawn twice as wide.
    int cells = 0;
    bool marked = false;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = codepage::characterLength(text.substr(i), codePage);
        // One "~" marks the mnemonic and is not drawn; the second byte of a
        // double-byte character is no mark.
        if (n == 1 && text[i] == '~' && !marked) marked = true;
        else cells += static_cast<int>(n);
        i += n;
    }
    return cells * kCharUnitsAcross;
}

std::vector<std::string> wrapLines(std::string_view text, int units, std::uint16_t codePage) {
    std::vector<std::string> lines;
    std::string line;
    bool blank = false;  // a blank stood between the line so far and the next piece
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ' || text[at] == '\t') {
            blank = true;
            ++at;
            continue;
        }
        // The next piece: a word of single bytes, or one double-byte
        // character, since a line of 932 may break between any two of them.
        std::size_t end = at + codepage::characterLength(text.substr(at), codePage);
        if (end == at + 1)
            while (end < text.size() && text[end] != ' ' && text[end] != '\t' &&
                   codepage::characterLength(text.substr(end), codePage) == 1)
                ++end;
        const std::string_view piece = text.substr(at, end - at);
        at = end;
        const bool spaced = blank && !line.empty();
        blank = false;
        const int blankUnits = spaced ? kCharUnitsAcross : 0;
        if (!line.empty() && textUnits(line, codePage) + blankUnits + textUnits(piece, codePage) > units) {
            lines.push_back(line);
            line.clear();
        }
        line += (spaced && !line.empty() ? " " : "") + std::string(piece);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::optional<int> textRoom(const DialogControl& c) {
    switch (c.kind) {
        case ControlKind::StaticText: return c.cx;
        case ControlKind::GroupBox: return c.cx - kGroupTitleInset;
        case ControlKind::EntryField: return c.cx - kEntryInset;
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
        case ControlKind::HelpPushButton: return c.cx - 2 * kButtonMargin;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: return c.cx - kCheckBoxRoom;
        case ControlKind::SystemIcon:
        case ControlKind::ListBox:
        case ControlKind::DropDownList:
        case ControlKind::MultiLineEdit: return std::nullopt;
    }
    return std::nullopt;
}

int titleRoom(const DialogTemplate& dialog) { return dialog.cx - 2 * kTitleMargin; }

std::vector<UnfitText> unfitTexts(const DialogTemplate& dialog) {
    std::vector<UnfitText> out;
    const std::uint16_t page = dialog.codePage;
    auto shown = [page](std::string_view text) { return qrx::tool::shown(text, page); };
    auto textUnits = [page](std::string_view text) { return qrx::tool::textUnits(text, page); };
    if (const int need = textUnits(dialog.title); need > titleRoom(dialog))
        out.push_back({true, 0,
                       shown(dialog.title) + " needs " + std::to_string(need) + " dialog units across, the title bar has " +
                           std::to_string(titleRoom(dialog))});
    for (const auto& c : dialog.controls) {
        const auto room = textRoom(c);
        if (c.text.empty() || !room) continue;
        const std::string kind(controlKindInfo(c.kind)->name);
        if (c.kind == ControlKind::StaticText && has(c, "word-wrapped")) {
            const auto lines = wrapLines(c.text, *room, page);
            int widest = 0;
            for (const auto& l : lines) widest = std::max(widest, textUnits(l));
            const int high = static_cast<int>(lines.size()) * kCharUnitsUp;
            if (widest > *room)
                out.push_back({false, c.id,
                               shown(c.text) + " has a word " + std::to_string(widest) +
                                   " dialog units across, the " + kind + " has " + std::to_string(*room)});
            else if (high > c.cy)
                out.push_back({false, c.id,
                               shown(c.text) + " needs " + std::to_string(lines.size()) + " lines (" +
                                   std::to_string(high) + " dialog units up), the " + kind + " has " +
                                   std::to_string(c.cy / kCharUnitsUp) + " (" + std::to_string(c.cy) + ")"});
            continue;
        }
        if (const int need = textUnits(c.text); need > *room)
            out.push_back({false, c.id,
                           shown(c.text) + " needs " + std::to_string(need) + " dialog units across, the " + kind +
                               " has " + std::to_string(*room)});
    }
    return out;
}

}  // namespace qrx::tool
