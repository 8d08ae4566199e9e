/*
 * Builds the escaped copy in one pass over the bytes, taken as unsigned so that 0x80 and above
 * compare as positive numbers.
 */
#include "tools/qrxnl/terminal_text.h"

#include <cstdio>

namespace qrx::tool {

std::string escapeControls(std::string_view text, bool eightBit) {
    std::string out;
    for (unsigned char c : text) {
        const bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || (eightBit && c >= 0x80 && c <= 0x9F);
        if (!control) {
            out += static_cast<char>(c);
            continue;
        }
        // Four characters and the NUL: byte 0x1B becomes \x1B.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

}  // namespace qrx::tool
