/*
 * Upper-cases code page text through a 256-entry table for each page. uppercaseText walks the
 * bytes, uses isLeadByte to skip double-byte characters, and sends the rest through the table that
 * upperCaseTable returns. deriveUpperCase starts that table as the identity and changes only bytes
 * whose capital exists in the same page, so if the page or the locale can't be opened, text passes
 * through unchanged.
 */
#include "zephos/code_pages.h"

#include <locale.h>

#include <cwctype>

#include "codepage/code_page_text.h"

namespace qrx::zephos {

namespace {

// Flat pairs of first and last byte, both inclusive. isLeadByte reads them two at a time, so the
// count must stay even.
constexpr std::uint8_t kLeadBytes932[] = {0x81, 0x9F, 0xE0, 0xFC};

std::array<std::uint8_t, 256> deriveUpperCase(std::uint16_t codePage) {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<std::uint8_t>(b);

    codepage::PageCharacters page(codePage);
    // The built-in C.UTF-8 locale: the plain C locale upper-cases ASCII only.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (page.ready() && utf8 != static_cast<locale_t>(nullptr)) {
        for (std::size_t b = 0; b < table.size(); ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            if (isLeadByte(codePage, byte)) continue;
            const auto ch = page.character(byte);
            if (!ch) continue;
            const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(*ch), utf8));
            if (upper == *ch) continue;
            // In page 437, byte 0x81 is U+00FC, whose capital U+00DC is byte 0x9A, so table[0x81]
            // becomes 0x9A. Byte 0x98 is U+00FF, whose capital U+0178 the page lacks, so it keeps
            // its own value.
            if (const auto back = page.singleByte(upper)) table[b] = *back;
        }
    }
    if (utf8 != static_cast<locale_t>(nullptr)) freelocale(utf8);
    return table;
}

}  // namespace

bool isKnownCodePage(std::uint16_t codePage) { return codepage::isKnown(codePage); }

std::span<const std::uint8_t> leadByteRanges(std::uint16_t codePage) {
    if (codePage == 932) return kLeadBytes932;
    return {};
}

bool isLeadByte(std::uint16_t codePage, std::uint8_t byte) {
    auto ranges = leadByteRanges(codePage);
    for (std::size_t i = 0; i + 1 < ranges.size(); i += 2)
        if (byte >= ranges[i] && byte <= ranges[i + 1]) return true;
    return false;
}

const std::array<std::uint8_t, 256>& upperCaseTable(std::uint16_t codePage) {
    // Each page's table is made on first use; the statics make that safe
    // when several threads ask at once.
    switch (codePage) {
    case 850: {
        static const auto table = deriveUpperCase(850);
        return table;
    }
    case 932: {
        static const auto table = deriveUpperCase(932);
        return table;
    }
    // Any number other than 850 and 932 gets the 437 table; an unknown page is not rejected here.
    default: {
        static const auto table = deriveUpperCase(437);
        return table;
    }
    }
}

void uppercaseText(std::uint16_t codePage, std::span<std::uint8_t> text) {
    const auto& table = upperCaseTable(codePage);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In page 932 the pair 0x83 0x61 must stay whole, though 0x61 on its own would become
        // 0x41.
        if (isLeadByte(codePage, text[i])) {
            ++i;  // the trail byte belongs to the double-byte character
            continue;
        }
        text[i] = table[text[i]];
    }
}

}  // namespace qrx::zephos
