#include "tools/qrxnl/resource_views.h"

#include <cstdio>
#include <sstream>

#include "codepage/code_page_text.h"
#include "resources/string_bundle.h"
#include "tools/common/hex_text.h"

namespace qrx::tool {

namespace {

std::string join(const std::vector<std::string_view>& words) {
    std::string out;
    for (auto w : words) out += (out.empty() ? "" : " ") + std::string(w);
    return out.empty() ? "-" : out;
}

// True for the wide characters a terminal gives two columns: the kanji,
// kana and full-width forms of the East Asian pages.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6);
}

// The columns a text takes: one per byte, or in UTF-8 one per character
// and two for a wide one.
std::size_t columns(std::string_view s, bool utf8) {
    if (!utf8) return s.size();
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < s.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        n += isWide(c) ? 2 : 1;
        i += length;
    }
    return n;
}

// The most of a text that takes at most `n` columns, never half a
// character of UTF-8.
std::string firstColumns(std::string_view s, std::size_t n, bool utf8) {
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t next = at + 1;
        if (utf8)
            while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
        if (columns(s.substr(0, next), utf8) > n) break;
        at = next;
    }
    return std::string(s.substr(0, at));
}

std::string pad(std::string s, std::size_t width, bool right = false, bool utf8 = false) {
    const std::size_t have = columns(s, utf8);
    if (have >= width) return s;
    return right ? std::string(width - have, ' ') + s : s + std::string(width - have, ' ');
}

}  // namespace

std::string quotedText(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\t') out += "\\t";
        else if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out + "\"";
}

std::uint16_t dialogCodePage(const DialogTemplate& t) { return codepage::isKnown(t.codePage) ? t.codePage : 437; }

std::string dialogTable(const DialogTemplate& original, bool utf8) {
    DialogTemplate t = original;
    if (utf8) {
        const std::uint16_t page = dialogCodePage(original);
        t.title = codepage::toUtf8Replacing(t.title, page);
        for (auto& c : t.controls) c.text = codepage::toUtf8Replacing(c.text, page);
    }
    std::ostringstream out;
    out << "dialog " << t.id << "  title " << quotedText(t.title) << "  x " << t.x << "  y " << t.y << "  cx " << t.cx
        << "  cy " << t.cy << "  " << (t.createdVisible() ? "visible" : "hidden") << "  frame style "
        << hexLongLiteral(t.frameStyle) << "  creation word " << hexLongLiteral(t.creationWord) << "  code page " << t.codePage << "  "
        << t.controls.size() << " controls\n";
    // Columns as wide as their longest entry, the text capped so that one
    // long explanation does not push every row across the screen.
    std::size_t kindW = 4, textW = 4, optW = 7;
    for (const auto& c : t.controls) {
        kindW = std::max(kindW, controlKindInfo(c.kind)->name.size());
        textW = std::max(textW, std::min<std::size_t>(columns(quotedText(c.text), utf8), 30));
        optW = std::max(optW, join(controlOptionNames(c.kind, c.style)).size());
    }
    out << pad("kind", kindW) << "  " << pad("id", 5, true) << "  " << pad("text", textW) << "  " << pad("x", 4, true)
        << " " << pad("y", 4, true) << " " << pad("cx", 4, true) << " " << pad("cy", 4, true) << "  "
        << pad("options", optW) << "  style\n";
    for (const auto& c : t.controls) {
        std::string text = quotedText(c.text);
        const bool cut = columns(text, utf8) > textW;
        if (cut) text = firstColumns(text, textW - 4, utf8) + "...\"";
        out << pad(std::string(controlKindInfo(c.kind)->name), kindW) << "  " << pad(std::to_string(c.id), 5, true)
            << "  " << pad(text, textW, false, utf8) << "  " << pad(std::to_string(c.x), 4, true) << " "
            << pad(std::to_string(c.y), 4, true) << " " << pad(std::to_string(c.cx), 4, true) << " "
            << pad(std::to_string(c.cy), 4, true) << "  " << pad(join(controlOptionNames(c.kind, c.style)), optW)
            << "  " << hexLongLiteral(c.style);
        if (const auto extra = unexplainedStyleBits(c.kind, c.style)) out << "  (unexplained bits " << hexLongLiteral(extra) << ")";
        out << '\n';
        if (cut) out << std::string(kindW + 9, ' ') << quotedText(c.text) << '\n';
    }
    return out.str();
}

std::string hexDump(std::span<const std::uint8_t> bytes) {
    std::ostringstream out;
    char buf[24];
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        std::snprintf(buf, sizeof buf, "%04zX ", at);
        out << buf;
        std::string ascii;
        for (std::size_t i = at; i < at + 16; ++i) {
            if (i < bytes.size()) {
                std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
                out << buf;
                ascii += bytes[i] >= 0x20 && bytes[i] <= 0x7E ? static_cast<char>(bytes[i]) : '.';
            } else {
                out << "   ";
            }
        }
        out << "  " << ascii << '\n';
    }
    return out.str();
}

std::string menuView(const MenuTemplate& m) {
    std::ostringstream out;
    out << "menu 2  code page " << m.codePage << "  header word " << m.headerWord << "  " << m.itemCount
        << " items\n";
    // The library's one menu is empty by design; say so rather than leave
    // "0 items" looking like a reading fault.
    if (m.itemCount == 0) out << "(the library stores menu 2 with no items: its 10-byte template is the header alone)\n";
    return out.str();
}

std::string acceleratorView(const AcceleratorTable& t, std::uint16_t id) {
    std::ostringstream out;
    out << "accelerator table " << id << "  code page " << t.codePage << "  " << t.entries.size() << " entries\n";
    out << "entry  flags   key   kind         modifiers  command\n";
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
        const auto& e = t.entries[i];
        char buf[96];
        const bool virtualKey = (e.flags & kAccelVirtualKey) != 0;
        const bool otherBits = (e.flags & ~kAccelVirtualKey) != 0;
        std::snprintf(buf, sizeof buf, "%5zu  0x%04X  0x%02X  %-11s  %-9s  %u%s\n", i + 1, e.flags, e.key,
                      virtualKey ? "virtual-key" : "character", otherBits ? "(other)" : "none", e.command,
                      virtualKey && e.key == kVirtualKeyF5 ? "  (F5)" : "");
        out << buf;
    }
    return out.str();
}

std::string bundleView(std::span<const std::uint8_t> bytes, std::uint16_t bundle) {
    const auto texts = bundleTexts(bytes);
    if (!texts) return {};
    std::ostringstream out;
    out << "string bundle " << bundle << "  ids " << 16u * (bundle - 1u) << "-" << 16u * bundle - 1u
        << "  code page " << bundleCodePage(bytes).value_or(kStringCodePage) << "\n";
    for (unsigned slot = 0; slot < kStringsPerBundle; ++slot)
        out << pad(std::to_string(slot), 4, true) << "  " << pad(std::to_string(16u * (bundle - 1u) + slot), 5, true)
            << "  " << ((*texts)[slot].empty() ? "(empty)" : quotedText((*texts)[slot])) << '\n';
    return out.str();
}

}  // namespace qrx::tool
