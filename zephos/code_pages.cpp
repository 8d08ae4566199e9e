/*
 * Tells which bytes lead a double-byte character, and upper-cases text in three code pages.
 * iconvName() decides which pages are known. upperCaseTable() has deriveUpperCase() build a page's
 * table on the first request and keeps it for the life of the process; uppercaseText() then
 * applies it byte by byte, stepping over double-byte characters. An unknown page has no lead bytes
 * and gets the table of 437.
 */
#include "zephos/code_pages.h"

#include <iconv.h>
#include <locale.h>

#include <cstring>
#include <cwctype>

namespace qrx::zephos {

namespace {

constexpr std::uint8_t kLeadBytes932[] = {0x81, 0x9F, 0xE0, 0xFC};

const char* iconvName(std::uint16_t codePage) {
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 932: return "CP932";
    default: return nullptr;
    }
}

// One conversion of a whole input; false when iconv refuses any of it.
bool convert(iconv_t cd, const void* in, std::size_t inSize, void* out, std::size_t& outSize) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    char* ip = const_cast<char*>(static_cast<const char*>(in));
    char* op = static_cast<char*>(out);
    std::size_t outLeft = outSize;
    if (iconv(cd, &ip, &inSize, &op, &outLeft) == static_cast<std::size_t>(-1) || inSize != 0)
        return false;
    // iconv counts outLeft down as it writes, so the difference is the size of the output: 8 bytes
    // of room with 7 left means 1 written.
    outSize -= outLeft;
    return true;
}

std::array<std::uint8_t, 256> deriveUpperCase(std::uint16_t codePage) {
    std::array<std::uint8_t, 256> table{};
    // Starting from the identity means that a byte skipped below maps to itself, as does the whole
    // table when a converter or the locale cannot be opened.
    for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<std::uint8_t>(b);

    const char* name = iconvName(codePage);
    // Naming the byte order keeps iconv from putting a byte order mark before the character, which
    // would not fit in the four bytes of ch.
    iconv_t toUnicode = iconv_open("UTF-32LE", name);
    iconv_t fromUnicode = iconv_open(name, "UTF-32LE");
    // The built-in C.UTF-8 locale: the plain C locale upper-cases ASCII only.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (toUnicode != reinterpret_cast<iconv_t>(-1) && fromUnicode != reinterpret_cast<iconv_t>(-1) &&
        utf8 != static_cast<locale_t>(nullptr)) {
        for (std::size_t b = 0; b < table.size(); ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            if (isLeadByte(codePage, byte)) continue;
            std::uint32_t ch = 0;
            std::size_t chSize = sizeof ch;
            if (!convert(toUnicode, &byte, 1, &ch, chSize) || chSize != sizeof ch) continue;
            const auto upper = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(ch), utf8));
            if (upper == ch) continue;
            std::uint8_t back[8];
            std::size_t backSize = sizeof back;
            // Only a one-byte result fits the table. In 437, 0x81 (ü) becomes 0x9A (Ü), but 0x98
            // (ÿ) stays, as the page has no capital for it.
            if (convert(fromUnicode, &upper, sizeof upper, back, backSize) && backSize == 1)
                table[b] = back[0];
        }
    }
    if (utf8 != static_cast<locale_t>(nullptr)) freelocale(utf8);
    if (fromUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(fromUnicode);
    if (toUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(toUnicode);
    return table;
}

}  // namespace

bool isKnownCodePage(std::uint16_t codePage) { return iconvName(codePage) != nullptr; }

std::span<const std::uint8_t> leadByteRanges(std::uint16_t codePage) {
    if (codePage == 932) return kLeadBytes932;
    return {};
}

bool isLeadByte(std::uint16_t codePage, std::uint8_t byte) {
    auto ranges = leadByteRanges(codePage);
    // Steps through (first, last) pairs, both ends included: in 932, 0x9F is a lead byte and 0xA0
    // is not.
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
    default: {
        static const auto table = deriveUpperCase(437);
        return table;
    }
    }
}

void uppercaseText(std::uint16_t codePage, std::span<std::uint8_t> text) {
    const auto& table = upperCaseTable(codePage);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A trail byte can have the value of a letter: in 932, 0x83 0x61 0x61 becomes 0x83 0x61
        // 0x41. Mapping the middle byte too would turn the character into another one.
        if (isLeadByte(codePage, text[i])) {
            ++i;  // the trail byte belongs to the double-byte character
            continue;
        }
        text[i] = table[text[i]];
    }
}

}  // namespace qrx::zephos
