// The code pages the stand-in kernel knows and the country setting of a
// process: 437 (the default) and 850 are single-byte pages, 932 a
// double-byte page with lead bytes 0x81-0x9F and 0xE0-0xFC. The country
// services (HostUppercase, HostQueryDbcsRanges) answer from here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qrx::zephos {

// A process's country and code page. The kernel's mappings depend on the
// code page alone; the country number is kept as the process was given it.
struct CountrySetting {
    std::uint16_t country = 1;
    std::uint16_t codePage = 437;

    friend bool operator==(CountrySetting, CountrySetting) = default;
};

// True for 437, 850 and 932.
bool isKnownCodePage(std::uint16_t codePage);

// The lead-byte ranges of a known page as (first, last) byte pairs, without
// the closing pair of zero bytes; empty for a single-byte page.
std::span<const std::uint8_t> leadByteRanges(std::uint16_t codePage);
bool isLeadByte(std::uint16_t codePage, std::uint8_t byte);

// The upper case of every single byte of a known page. It is derived once
// per page from the C library: the byte's character (iconv to UTF-32), its
// upper case in the built-in C.UTF-8 locale, and that character's byte in
// the page; a byte without a character, whose upper case is the same or
// is not in the page, and every lead byte, maps to itself.
const std::array<std::uint8_t, 256>& upperCaseTable(std::uint16_t codePage);

// Maps `text` of a known page to upper case in place. A double-byte
// character (a lead byte and the byte after it) is left alone, and so is a
// lead byte that ends the text.
void uppercaseText(std::uint16_t codePage, std::span<std::uint8_t> text);

}  // namespace qrx::zephos
