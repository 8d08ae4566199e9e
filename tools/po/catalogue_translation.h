// A translated catalogue PO read back into code page 437 texts by entry,
// with every problem that keeps a text out of a library named as a finding
// ("dialog 14592 control 14594: ..."). The build refuses a PO with any
// finding; `qrxnl po check` and `qrxnl draw --po` list them.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "resources/dialog_template.h"
#include "tools/po/catalogue_keys.h"
#include "tools/po/po_file.h"

namespace qrx::po {

// The catalogue's own texts are code page 437, and a string's length byte
// counts its NUL. A translated library carries its texts in the page its
// PO names (X-Qrx-Code-Page: 437, 850 or 932), and records it in the code
// page word of every dialog template, where its callers learn it.
inline constexpr std::uint16_t kCatalogueCodePage = 437;
inline constexpr std::size_t kMaxStringText = 254;
inline constexpr std::string_view kCodePageField = "X-Qrx-Code-Page";

// True for the pages a translated library can carry: 437, 850, 932.
bool isLibraryCodePage(std::uint16_t codePage);

// Where the first "~" of a text in the page stands that marks a mnemonic
// (under 932 one that is the second byte of a character marks nothing), or
// npos.
std::size_t mnemonicMark(std::string_view text, std::uint16_t codePage, std::size_t from = 0);

struct TranslatedText {
    std::string original;  // the msgid, code page 437
    std::string text;      // the msgstr, in the translation's code page
};

struct CatalogueTranslation {
    std::uint16_t codePage = kCatalogueCodePage;    // of the translated texts
    std::map<CatalogueKey, TranslatedText> texts;  // translated entries that are not fuzzy
    std::size_t untranslated = 0;                   // entries that keep their original
    std::size_t fuzzy = 0;                          // left out, as msgfmt leaves them out
    std::map<CatalogueKey, std::string> refused;    // entries left out for a finding, with it
};

// Every entry of the PO that is not obsolete. A finding for: a header that
// names another code page, a msgctxt that names no place of a catalogue, a
// character code page 437 cannot hold, a control character other than TAB,
// insertion points %1-%9 that differ from the msgid's, more than one "~"
// or one that marks no letter, a mnemonic lost, a string over 254
// characters. An entry with a finding is left out of `texts`.
// The texts are read in `codePage` when it is given (not 0), else in the
// page the header names, else in 437; a page no library carries is a
// finding.
CatalogueTranslation readCatalogueTranslation(const Document& po, std::vector<std::string>& findings,
                                              std::uint16_t codePage = 0);

// The text that replaces `original` at `key`, or `original` itself when the
// entry is untranslated; a finding when the entry's msgid is not
// `original` (the PO is older than the catalogue) unless `original` is the
// translation itself (a library built from this PO). Marks the key used.
std::string translatedText(const CatalogueTranslation& translation, const CatalogueKey& key,
                           const std::string& original, std::set<CatalogueKey>& used,
                           std::vector<std::string>& findings);

// The title and every control's text of `dialog` through translatedText;
// the template then records the translation's code page.
void translateDialog(DialogTemplate& dialog, const CatalogueTranslation& translation, std::set<CatalogueKey>& used,
                     std::vector<std::string>& findings);

// The line of the entry a finding names at its start ("dialog 14592
// control 14594: ..."), for FILE:LINE: as msgfmt gives it; 0 for none.
std::size_t findingLine(const Document& po, std::string_view finding);

// A finding for each translated entry that no text of the catalogue used.
void reportUnused(const CatalogueTranslation& translation, const std::set<CatalogueKey>& used,
                  std::vector<std::string>& findings);

}  // namespace qrx::po
