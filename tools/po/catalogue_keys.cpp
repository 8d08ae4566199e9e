/*
 * Turns the keys of catalogue texts into their written names and reads such names back. The two
 * directions mirror each other: parseContext takes words and numbers off the front of a view in
 * the order contextOf wrote them, and builds its result with the same key functions callers use. A
 * name is accepted only if nothing is left over at the end.
 */
#include "tools/po/catalogue_keys.h"

#include <charconv>

namespace qrx::po {
namespace {

// A decimal 0-65535 at the front of `s`, taken off it.
std::optional<std::uint16_t> takeNumber(std::string_view& s) {
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // Five digits at most keep the value within unsigned before the range check; 65536 gets past
    // here and fails below. Refusing "08" but not "0" leaves each number one spelling.
    if (digits == 0 || digits > 5 || (digits > 1 && s[0] == '0')) return std::nullopt;
    unsigned value = 0;
    std::from_chars(s.data(), s.data() + digits, value);
    if (value > 0xFFFF) return std::nullopt;
    s.remove_prefix(digits);
    return static_cast<std::uint16_t>(value);
}

// On a mismatch `s` stays whole, so the caller can try another word; substr clamps, so a shorter
// `s` simply differs.
bool takeWord(std::string_view& s, std::string_view word) {
    if (s.substr(0, word.size()) != word) return false;
    s.remove_prefix(word.size());
    return true;
}

}  // namespace

CatalogueKey stringKey(std::uint16_t id) { return {CatalogueKey::Kind::String, id, 0}; }
CatalogueKey dialogTitleKey(std::uint16_t dialog) { return {CatalogueKey::Kind::DialogTitle, dialog, 0}; }
CatalogueKey dialogControlKey(std::uint16_t dialog, std::uint16_t control) {
    return {CatalogueKey::Kind::DialogControl, dialog, control};
}

std::string contextOf(const CatalogueKey& key) {
    switch (key.kind) {
        case CatalogueKey::Kind::String: return "string " + std::to_string(key.id);
        case CatalogueKey::Kind::DialogTitle: return "dialog " + std::to_string(key.id) + " title";
        case CatalogueKey::Kind::DialogControl:
            return "dialog " + std::to_string(key.id) + " control " + std::to_string(key.control);
    }
    return {};
}

std::optional<CatalogueKey> parseContext(std::string_view s) {
    if (takeWord(s, "string ")) {
        const auto id = takeNumber(s);
        if (!id || !s.empty()) return std::nullopt;
        return stringKey(*id);
    }
    if (!takeWord(s, "dialog ")) return std::nullopt;
    const auto dialog = takeNumber(s);
    if (!dialog) return std::nullopt;
    // "dialog 9216 title" has " title" left here; "dialog 9216 control 9234" goes on to the second
    // number.
    if (s == " title") return dialogTitleKey(*dialog);
    if (!takeWord(s, " control ")) return std::nullopt;
    const auto control = takeNumber(s);
    if (!control || !s.empty()) return std::nullopt;
    return dialogControlKey(*dialog, *control);
}

}  // namespace qrx::po
