/*
 * Spells numbers and bytes as text: fixed-width hex through snprintf, runs of bytes through a
 * digit table, and two escaping passes that copy what can be shown and spell the rest as escapes.
 * The functions share no state.
 */
#include "tools/common/hex_text.h"

#include <cstdio>

namespace qrx::tool {

std::string hexWord(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string hexByteLiteral(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string hexLongLiteral(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string hexBytes(std::span<const std::uint8_t> bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High half first: 0x4A gives 4 from the shift and 10 from the mask, so "4A".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string hexBytes(std::string_view bytes, HexCase letters) {
    return hexBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters);
}

std::string escapeControls(std::string_view text, bool eightBit) {
    std::string out;
    for (unsigned char c : text) {
        // With eightBit the test still works byte by byte, so it also hits UTF-8 continuation
        // bytes: of C3 89, the 89 is shown as \x89.
        const bool control = (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F || (eightBit && c >= 0x80 && c <= 0x9F);
        if (!control) {
            out += static_cast<char>(c);
            continue;
        }
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

std::string argumentSpelling(std::span<const std::uint8_t> bytes) {
    std::string out;
    char text[8];
    for (std::uint8_t b : bytes) {
        // Tested before the printable range, which holds the backslash too; left single, it could
        // not be told from the start of an escape.
        if (b == '\\') out += "\\\\";
        else if (b == '\t') out += "\\t";
        else if (b == '\n') out += "\\n";
        else if (b >= 0x20 && b < 0x7F) out += static_cast<char>(b);
        else {
            std::snprintf(text, sizeof text, "\\x%02x", b);
            out += text;
        }
    }
    return out;
}

}  // namespace qrx::tool
