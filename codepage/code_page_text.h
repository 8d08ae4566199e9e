// Texts between the code pages of the system (437, 850, 932) and Unicode:
// UTF-8 for PO files, JSON and terminals, one character at a time for the
// tables the kernel derives per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrx::codepage {

// What a conversion could not take: where in the input, and what.
struct Unconvertible {
    std::size_t offset = 0;  // byte offset in the input
    std::string what;        // the character (UTF-8) or byte ("0x81") that failed
};

// U+FFFD in UTF-8, what a replacing conversion puts for a byte it cannot take.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// True for 437, 850 and 932.
bool isKnown(std::uint16_t codePage);

// True for a byte that begins a double-byte character of the page (932:
// 0x81 to 0x9F and 0xE0 to 0xFC).
bool isLeadByte(std::uint8_t byte, std::uint16_t codePage);
// The bytes of the character `bytes` begins with: 2 for a lead byte with a
// byte behind it, else 1 (0 for no bytes).
std::size_t characterLength(std::string_view bytes, std::uint16_t codePage);

// The page's bytes as UTF-8; nothing, with the first byte the page has no
// character for (a lead byte without its second byte, in 932), when any
// byte fails. Control bytes map to the same control characters.
std::optional<std::string> toUtf8(std::string_view bytes, std::uint16_t codePage, Unconvertible* failed = nullptr);

// The page's bytes as UTF-8, always whole: a byte the page has no character
// for, or a lead byte without its second byte, becomes `replacement`; a page
// this does not know keeps ASCII and replaces every other byte.
std::string toUtf8Replacing(std::string_view bytes, std::uint16_t codePage,
                            std::string_view replacement = kReplacementCharacter);

// UTF-8 as the page's bytes; nothing, with the first character the page
// cannot hold (or the first byte that is not UTF-8), when any fails.
std::optional<std::string> fromUtf8(std::string_view utf8, std::uint16_t codePage, Unconvertible* failed = nullptr);

// One page's single bytes and the characters they stand for, both ways,
// for tables derived byte by byte. The converters are opened once.
class PageCharacters {
public:
    explicit PageCharacters(std::uint16_t codePage);
    ~PageCharacters();
    PageCharacters(const PageCharacters&) = delete;
    PageCharacters& operator=(const PageCharacters&) = delete;

    // False when the page is not known or the system has no converter.
    bool ready() const;
    // The character the byte stands for alone; none for a byte without one
    // (a lead byte among them).
    std::optional<char32_t> character(std::uint8_t byte);
    // The one byte that holds `ch`; none when the page holds it in no byte
    // or only in two.
    std::optional<std::uint8_t> singleByte(char32_t ch);

private:
    void* toUnicode_;
    void* fromUnicode_;
};

}  // namespace qrx::codepage
