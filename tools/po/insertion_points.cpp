/*
 * Folds the insertion points of a text into a bit mask, so that two texts can be compared as
 * integers, and spells such a mask out.
 */
#include "tools/po/insertion_points.h"

namespace qrx::po {

std::uint16_t insertionPoints(std::string_view text) {
    std::uint16_t points = 0;
    // Written as i + 1 < size() because size() - 1 would wrap for an empty text.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            // "%3 of %1" gives 0x8 | 0x2 = 0xA.
            points = static_cast<std::uint16_t>(points | 1u << (text[i + 1] - '0'));
            ++i;
        }
    return points;
}

std::string describeInsertionPoints(std::uint16_t points) {
    std::string text;
    for (int n = 1; n <= 9; ++n)
        if (points & 1u << n) {
            if (!text.empty()) text += ' ';
            text += '%';
            text += static_cast<char>('0' + n);
        }
    return text.empty() ? "none" : text;
}

}  // namespace qrx::po
