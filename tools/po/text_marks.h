// What a text's layout needs kept, marked in the template for translators'
// tools and for our checks in one extracted comment line the gettext tools
// carry through msgmerge (it takes extracted comments from the template):
//   #. qrx: width=46 tab ends-with-blank crlf sum=1a2b3c4d
// width is an exact width in characters, tab a TAB to keep, ends-with-blank
// a last blank to keep, crlf line ends to keep as CR LF, sum the CRC-32 of
// the template's msgid, by which an edited msgid is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/po/po_file.h"

namespace qrx::po {

struct TextMarks {
    std::optional<std::size_t> width;
    bool tab = false;
    bool endsWithBlank = false;
    bool crlf = false;
    std::optional<std::uint32_t> sum;

    bool operator==(const TextMarks&) const = default;
};

inline constexpr std::string_view kMarksPrefix = "qrx:";

// CRC-32 (the one of zlib and PNG) of the bytes.
std::uint32_t textSum(std::string_view bytes);

// The marks an original text (its code page bytes) needs: TAB and CR LF
// when it holds them, a last blank when `lastCharacterMatters` and it ends
// in one, `width` when given.
TextMarks marksFor(std::string_view original, bool lastCharacterMatters, std::optional<std::size_t> width);

// The comment line, "qrx: tab sum=...", or empty when there is no mark.
std::string marksComment(const TextMarks& marks);
// The marks of an entry's "qrx:" extracted comment line; none without one.
std::optional<TextMarks> marksOf(const Entry& entry);

// What a translation (code page bytes) breaks of the marks, with what to
// do; empty when it keeps them all. `lastBlankWhy` says why a last blank
// matters where the text goes.
std::string marksBroken(const TextMarks& marks, std::string_view translation, std::string_view lastBlankWhy);

}  // namespace qrx::po
