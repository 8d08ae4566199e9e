#include "tools/qrxnl/terminal_text.h"

#include <iconv.h>

#include <cerrno>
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
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

std::optional<std::string> cp437ToUtf8(std::string_view text) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 3 + 1, '\0');  // one code page 437 byte is at most three UTF-8 bytes
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::string codePageToUtf8(std::string_view text, std::uint16_t codePage) {
    const std::string name = "CP" + std::to_string(codePage);
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    std::string out;
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (unsigned char c : text) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\xEF\xBF\xBD";
        return out;
    }
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char chunk[256];
    while (inLeft > 0) {
        char* to = chunk;
        std::size_t outLeft = sizeof chunk;
        const std::size_t rc = iconv(cd, &in, &inLeft, &to, &outLeft);
        const int why = errno;
        out.append(chunk, sizeof chunk - outLeft);
        if (rc != static_cast<std::size_t>(-1) || why == E2BIG) continue;
        // A byte the code page has no character for, or a lead byte cut
        // off at the end: the replacement character, and on.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace qrx::tool
