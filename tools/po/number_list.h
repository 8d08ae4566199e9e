// Lists of message numbers as the PO headers spell them: ascending numbers
// and ranges separated by spaces, "5 9-11" for 5, 9, 10 and 11.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::po {

// The numbers, which must ascend, with every run of three or more written
// as a range; "" for none.
std::string formatNumberList(const std::vector<std::uint32_t>& numbers);

// The numbers of a list, ascending; nothing, with the reason, for a word
// that is no number or range, a number past `limit`, a range written
// backwards, or numbers that do not ascend.
std::optional<std::vector<std::uint32_t>> parseNumberList(std::string_view text, std::uint32_t limit,
                                                          std::string& why);

}  // namespace qrx::po
