/*
 * Writes ascending numbers as a compact list of numbers and ranges, and reads such a list back
 * into single numbers. The reader is the stricter side: it checks syntax, limit and order, so its
 * callers can search the result as sorted.
 */
#include "tools/po/number_list.h"

#include <charconv>

namespace qrx::po {

std::string formatNumberList(const std::vector<std::uint32_t>& numbers) {
    std::string out;
    for (std::size_t i = 0; i < numbers.size();) {
        // j ends on the last number of the run that begins at i. 9, 10, 11 gives j - i = 2 and
        // "9-11"; 9, 10 gives 1, so 9 is written alone and 10 in the next round.
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (!out.empty()) out += ' ';
        out += std::to_string(numbers[i]);
        // Two neighbours read better as themselves than as a range.
        if (j - i >= 2) {
            out += '-' + std::to_string(numbers[j]);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

namespace {

bool parseNumber(std::string_view s, std::uint32_t limit, std::uint32_t& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out <= limit;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> parseNumberList(std::string_view text, std::uint32_t limit,
                                                          std::string& why) {
    std::vector<std::uint32_t> numbers;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(end);
        const std::size_t dash = word.find('-');
        std::uint32_t low = 0, high = 0;
        // A single number is read as a range from itself to itself. An empty side of the dash, as
        // in "-5" or "5-", fails in parseNumber.
        const bool ok = dash == std::string_view::npos
                            ? parseNumber(word, limit, low) && ((high = low), true)
                            : parseNumber(word.substr(0, dash), limit, low) &&
                                  parseNumber(word.substr(dash + 1), limit, high);
        if (!ok) {
            why = "\"" + std::string(word) + "\" is not a number or a range of numbers from 0 to " +
                  std::to_string(limit);
            return std::nullopt;
        }
        if (high < low) {
            why = "the range " + std::string(word) + " runs backwards";
            return std::nullopt;
        }
        // Comparing with the last number taken refuses duplicates and overlaps too, such as "5 5"
        // or "3-6 6".
        if (!numbers.empty() && low <= numbers.back()) {
            why = "the numbers do not ascend at " + std::string(word);
            return std::nullopt;
        }
        // Stops on equality after the push, since n <= high would never turn false for the largest
        // 32-bit number.
        for (std::uint32_t n = low;; ++n) {
            numbers.push_back(n);
            if (n == high) break;
        }
    }
    return numbers;
}

}  // namespace qrx::po
