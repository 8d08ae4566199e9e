// Texts between the code pages of message files and resources (437, 850,
// 932) and UTF-8, the charset of every PO file we read and write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrx::po {

// What a conversion could not take: where in the input, and what.
struct Unconvertible {
    std::size_t offset = 0;  // byte offset in the input
    std::string what;        // the character (UTF-8) or byte ("0x81") that failed
};

// True for 437, 850 and 932.
bool isPoCodePage(std::uint16_t codePage);

// The page's bytes as UTF-8; nothing, with the first byte the page has no
// character for (a lead byte without its second byte, in 932), when any
// byte fails. Control bytes map to the same control characters.
std::optional<std::string> toUtf8(std::string_view bytes, std::uint16_t codePage, Unconvertible* failed = nullptr);

// The page's bytes as UTF-8, always valid: a byte the page has no character
// for, or a lead byte without its second byte, becomes U+FFFD; a page this
// does not know keeps ASCII and replaces every other byte.
std::string toUtf8Replacing(std::string_view bytes, std::uint16_t codePage);

// UTF-8 as the page's bytes; nothing, with the first character the page
// cannot hold (or the first byte that is not UTF-8), when any fails.
std::optional<std::string> fromUtf8(std::string_view utf8, std::uint16_t codePage, Unconvertible* failed = nullptr);

}  // namespace qrx::po
