#include "resources/dialog_template.h"

#include <algorithm>

#include "resources/string_bundle.h"

namespace qrx {

namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    put16(out, at, static_cast<std::uint16_t>(v));
    put16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at) {
    return get16(b, at) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}

std::optional<DialogTemplate> fail(std::string* why, std::string reason) {
    if (why) *why = std::move(reason);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeDialogTemplate(const DialogTemplate& t) {
    std::size_t size = kDialogHeaderSize + kDialogControlSize * t.controls.size() + t.title.size() + 1;
    for (const auto& c : t.controls) size += c.text.size() + 1;
    if (size > kDialogMaxSize || t.controls.size() > 0xFFFF) return std::nullopt;
    if (t.title.find('\0') != std::string::npos) return std::nullopt;
    for (const auto& c : t.controls)
        if (c.text.find('\0') != std::string::npos) return std::nullopt;

    std::vector<std::uint8_t> out(size, 0);
    for (std::size_t i = 0; i < kDialogSignature.size(); ++i) out[i] = kDialogSignature[i];
    put16(out, 4, kDialogFormatVersion);
    put16(out, 6, t.codePage);
    put32(out, 8, static_cast<std::uint32_t>(size));
    put16(out, 12, t.id);
    put16(out, 14, static_cast<std::uint16_t>(t.x));
    put16(out, 16, static_cast<std::uint16_t>(t.y));
    put16(out, 18, t.cx);
    put16(out, 20, t.cy);
    put32(out, 22, t.frameStyle);
    put32(out, 26, t.creationWord);
    put16(out, 30, static_cast<std::uint16_t>(t.controls.size()));
    put16(out, 32, static_cast<std::uint16_t>(kDialogHeaderSize));
    std::size_t text = kDialogHeaderSize + kDialogControlSize * t.controls.size();
    put16(out, 34, static_cast<std::uint16_t>(text));
    auto putText = [&](std::size_t at, const std::string& s) {
        put16(out, at, static_cast<std::uint16_t>(text));
        put16(out, at + 2, static_cast<std::uint16_t>(s.size()));
        for (char ch : s) out[text++] = static_cast<std::uint8_t>(ch);
        out[text++] = 0;
    };
    putText(36, t.title);
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const auto& c = t.controls[i];
        const std::size_t at = kDialogHeaderSize + kDialogControlSize * i;
        out[at] = static_cast<std::uint8_t>(c.kind);
        put16(out, at + 2, c.id);
        put16(out, at + 4, static_cast<std::uint16_t>(c.x));
        put16(out, at + 6, static_cast<std::uint16_t>(c.y));
        put16(out, at + 8, c.cx);
        put16(out, at + 10, c.cy);
        put32(out, at + 12, c.style);
        putText(at + 16, c.text);
    }
    return out;
}

std::vector<std::string_view> controlOptionNames(ControlKind kind, std::uint32_t style) {
    std::vector<std::string_view> names;
    for (const auto& o : kCommonOptions)
        if (style & o.bit) names.push_back(o.name);
    // Option bits have a meaning only within a kind: 0x0004 is auto-scroll on an entry field but
    // vertical-scroll-bar on a multi-line edit. An unknown kind yields the common names alone.
    if (const auto* info = controlKindInfo(kind))
        for (const auto& o : info->options)
            if (!o.name.empty() && (style & o.bit)) names.push_back(o.name);
    return names;
}

std::uint32_t unexplainedStyleBits(ControlKind kind, std::uint32_t style) {
    std::uint32_t known = kControlVisible;
    for (const auto& o : kCommonOptions) known |= o.bit;
    const auto* info = controlKindInfo(kind);
    // With an unknown kind nothing is explained, not even the visible and common bits.
    if (!info) return style;
    // Kind bits must be there as a whole; a kind whose bits are only partly
    // set (0x0003 on a system icon) is not that kind.
    if ((style & info->kindBits) != info->kindBits) return style & ~known;
    // A check box with style 0x80020006 has known bits 0x80030002, which leaves 0x0004.
    known |= info->kindBits;
    for (const auto& o : info->options) known |= o.bit;
    return style & ~known;
}

std::optional<DialogTemplate> readDialogTemplate(std::span<const std::uint8_t> b, std::string* why) {
    if (b.size() < kDialogHeaderSize) return fail(why, "shorter than the header");
    if (!std::equal(kDialogSignature.begin(), kDialogSignature.end(), b.begin()))
        return fail(why, "no dialog template signature");
    if (get16(b, 4) != kDialogFormatVersion) return fail(why, "unknown format version");
    if (!isResourceCodePage(get16(b, 6))) return fail(why, "code page is not 437, 850 or 932");
    if (get32(b, 8) != b.size()) return fail(why, "total size does not match the bytes given");
    if (b.size() > kDialogMaxSize) return fail(why, "larger than 64 KiB");

    DialogTemplate t;
    t.codePage = get16(b, 6);
    t.id = get16(b, 12);
    t.x = static_cast<std::int16_t>(get16(b, 14));
    t.y = static_cast<std::int16_t>(get16(b, 16));
    t.cx = get16(b, 18);
    t.cy = get16(b, 20);
    t.frameStyle = get32(b, 22);
    t.creationWord = get32(b, 26);
    const std::size_t count = get16(b, 30);
    if (get16(b, 32) != kDialogHeaderSize) return fail(why, "control table is not right after the header");
    const std::size_t textStart = kDialogHeaderSize + kDialogControlSize * count;
    if (textStart > b.size()) return fail(why, "control table runs past the end");
    if (get16(b, 34) != textStart) return fail(why, "text area is not right after the control table");

    // Texts are in encoder order with no gaps, so each must start exactly
    // where the previous one's NUL ended.
    std::size_t next = textStart;
    auto readText = [&](std::size_t at, std::string& out, const char* whose) -> bool {
        const std::size_t offset = get16(b, at), length = get16(b, at + 2);
        if (offset != next) {
            if (why) *why = std::string(whose) + " text is not where the previous one ends";
            return false;
        }
        if (offset + length >= b.size()) {
            if (why) *why = std::string(whose) + " text runs past the end";
            return false;
        }
        const auto text = b.subspan(offset, length);
        if (std::find(text.begin(), text.end(), 0) != text.end() || b[offset + length] != 0) {
            if (why) *why = std::string(whose) + " text is not NUL-terminated exactly at its length";
            return false;
        }
        out.assign(text.begin(), text.end());
        next = offset + length + 1;
        return true;
    };
    if (!readText(36, t.title, "the title")) return std::nullopt;

    t.controls.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kDialogHeaderSize + kDialogControlSize * i;
        DialogControl c;
        const auto kind = static_cast<ControlKind>(b[at]);
        if (!controlKindInfo(kind)) return fail(why, "control " + std::to_string(i) + " has an unknown kind");
        if (b[at + 1] != 0) return fail(why, "control " + std::to_string(i) + " has a reserved byte set");
        c.kind = kind;
        c.id = get16(b, at + 2);
        c.x = static_cast<std::int16_t>(get16(b, at + 4));
        c.y = static_cast<std::int16_t>(get16(b, at + 6));
        c.cx = get16(b, at + 8);
        c.cy = get16(b, at + 10);
        c.style = get32(b, at + 12);
        const std::string whose = "control " + std::to_string(i) + "'s";
        if (!readText(at + 16, c.text, whose.c_str())) return std::nullopt;
        t.controls.push_back(std::move(c));
    }
    if (next != b.size()) return fail(why, "bytes after the last text");
    return t;
}

}  // namespace qrx
