/*
 * Prepares message text for display: one function replaces control bytes with visible escapes, the
 * other converts code page 437 to UTF-8. They are independent and keep no state.
 */
#include "tools/qrxnl/terminal_text.h"

#include <iconv.h>

#include <cstdio>

namespace qrx::tool {

std::string escapeControls(std::string_view text, bool eightBit) {
    std::string out;
    // Read as unsigned, so that bytes from 0x80 up compare as 128 and more instead of as negative
    // numbers.
    for (unsigned char c : text) {
        const bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || (eightBit && c >= 0x80 && c <= 0x9F);
        if (!control) {
            out += static_cast<char>(c);
            continue;
        }
        // Room for the backslash, the x, two digits and the closing NUL: byte 0x1B becomes \x1B.
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

std::optional<std::string> cp437ToUtf8(std::string_view text) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // The extra byte keeps the buffer from being empty when the text is.
    std::string out(text.size() * 3 + 1, '\0');  // one code page 437 byte is at most three UTF-8 bytes
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
    // outLeft is the unused room: 10 input bytes give a buffer of 31, and with 19 left the result
    // is 12 bytes long.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace qrx::tool
