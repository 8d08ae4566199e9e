// Message texts made fit for a terminal or for UTF-8 output.
#pragma once

#include <string>
#include <string_view>

namespace qrx::tool {

// Control bytes other than TAB and line feed shown as \xNN, so that a
// record cannot send escape sequences to the terminal; with eightBit also
// 0x80 to 0x9F, which 8-bit terminals take as controls.
std::string escapeControls(std::string_view text, bool eightBit);

}  // namespace qrx::tool
