// The insertion points of a message text, as the kernel fills them: a
// percent sign followed by a digit 1 to 9 (%1 ... %9). A translation must
// keep the same ones; their order and repetition are free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qrx::po {

// Bit n is set when the text uses %n.
std::uint16_t insertionPoints(std::string_view text);

// "%1 %3", or "none".
std::string describeInsertionPoints(std::uint16_t points);

}  // namespace qrx::po
