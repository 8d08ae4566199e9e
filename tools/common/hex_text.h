// Numbers and bytes as hex, and bytes made safe to show, in the spellings
// the tools print: one place, so that every command spells them alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qrx::tool {

// "00FF": a word as four upper-case digits (selectors, offsets, registers).
std::string hexWord(std::uint16_t value);
// "0x0F": a byte as a C literal.
std::string hexByteLiteral(std::uint8_t value);
// "0x0000FFFF": a long as a C literal.
std::string hexLongLiteral(std::uint32_t value);

enum class HexCase { Lower, Upper };
// The bytes as unbroken pairs of digits: "00ff41".
std::string hexBytes(std::span<const std::uint8_t> bytes, HexCase letters);
std::string hexBytes(std::string_view bytes, HexCase letters);

// Control bytes other than TAB and line feed shown as \xNN, so that a
// record cannot send escape sequences to the terminal; with eightBit also
// 0x80 to 0x9F, which 8-bit terminals take as controls.
std::string escapeControls(std::string_view text, bool eightBit);

// Printable ASCII as it is, backslash, TAB and line feed as \\ \t \n and
// every other byte as \xnn: the spelling of an s: call argument, so that
// what is shown can be pasted back.
std::string argumentSpelling(std::span<const std::uint8_t> bytes);

}  // namespace qrx::tool
