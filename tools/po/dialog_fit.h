// Whether a dialog's texts fit their controls, measured with the font
// metrics the drawing uses: a character is the system font's average
// character, 4 dialog units across and 8 up (a dialog unit is defined from
// it), a "~" takes no room and a word-wrapped text breaks between words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/dialog_template.h"

namespace qrx::tool {

inline constexpr int kCharUnitsAcross = 4;
inline constexpr int kCharUnitsUp = 8;

// The dialog units a one-line text of the code page takes across: a
// double-byte character of 932 takes two characters' room.
int textUnits(std::string_view text, std::uint16_t codePage = 437);

// The words of a text broken into lines no wider than `units`, under 932
// between double-byte characters too; a word wider than a line stands on
// a line of its own.
std::vector<std::string> wrapLines(std::string_view text, int units, std::uint16_t codePage = 437);

// The room a control's text has across, in dialog units, after the parts
// the drawing gives its kind (a button's bevel, a check box's box); none
// for a kind whose text is not shown (lists, drop-down lists, multi-line
// edits, the system icon).
std::optional<int> textRoom(const DialogControl& control);
// The room of the title in the title bar.
int titleRoom(const DialogTemplate& dialog);

struct UnfitText {
    bool title = false;
    std::uint16_t control = 0;  // the control's id, when not the title
    std::string why;            // "\"Taille\" needs 24 dialog units across, the static-text has 20"
};

// Every text of the dialog that does not fit, title first, then the
// controls in creation order; the texts are in the template's code page.
std::vector<UnfitText> unfitTexts(const DialogTemplate& dialog);

}  // namespace qrx::tool
