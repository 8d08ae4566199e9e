#include "tools/qrxnl/resource_views.h"

#include <cstdio>
#include <sstream>

#include "resources/string_bundle.h"
#include "tools/common/hex_text.h"

namespace qrx::tool {

namespace {

std::string join(const std::vector<std::string_view>& words) {
    std::string out;
    for (auto w : words) out += (out.empty() ? "" : " ") + std::string(w);
    return out.empty() ? "-" : out;
}

std::string pad(std::string s, std::size_t width, bool right = false) {
    if (s.size() >= width) return s;
    return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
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

std::string dialogTable(const DialogTemplate& t) {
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
        textW = std::max(textW, std::min<std::size_t>(quotedText(c.text).size(), 30));
        optW = std::max(optW, join(controlOptionNames(c.kind, c.style)).size());
    }
    out << pad("kind", kindW) << "  " << pad("id", 5, true) << "  " << pad("text", textW) << "  " << pad("x", 4, true)
        << " " << pad("y", 4, true) << " " << pad("cx", 4, true) << " " << pad("cy", 4, true) << "  "
        << pad("options", optW) << "  style\n";
    for (const auto& c : t.controls) {
        std::string text = quotedText(c.text);
        const bool cut = text.size() > textW;
        if (cut) text = text.substr(0, textW - 4) + "...\"";
        out << pad(std::string(controlKindInfo(c.kind)->name), kindW) << "  " << pad(std::to_string(c.id), 5, true)
            << "  " << pad(text, textW) << "  " << pad(std::to_string(c.x), 4, true) << " "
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
        << "  code page " << kStringCodePage << "\n";
    for (unsigned slot = 0; slot < kStringsPerBundle; ++slot)
        out << pad(std::to_string(slot), 4, true) << "  " << pad(std::to_string(16u * (bundle - 1u) + slot), 5, true)
            << "  " << ((*texts)[slot].empty() ? "(empty)" : quotedText((*texts)[slot])) << '\n';
    return out.str();
}

}  // namespace qrx::tool
