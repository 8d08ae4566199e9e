// The names a catalogue PO gives its entries (msgctxt): "string 8206",
// "dialog 9216 title", "dialog 9216 control 9234". A name says where the
// text goes back to; the same English text in two places is two entries.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrx::po {

struct CatalogueKey {
    enum class Kind : std::uint8_t { String, DialogTitle, DialogControl };
    Kind kind = Kind::String;
    std::uint16_t id = 0;       // the string id, or the dialog id
    std::uint16_t control = 0;  // the control id, for Kind::DialogControl

    auto operator<=>(const CatalogueKey&) const = default;
};

CatalogueKey stringKey(std::uint16_t id);
CatalogueKey dialogTitleKey(std::uint16_t dialog);
CatalogueKey dialogControlKey(std::uint16_t dialog, std::uint16_t control);

// The msgctxt of a key, and back; none for a name that is not one of ours
// (numbers are plain decimal 0-65535, no sign, no leading zero).
std::string contextOf(const CatalogueKey& key);
std::optional<CatalogueKey> parseContext(std::string_view context);

}  // namespace qrx::po
