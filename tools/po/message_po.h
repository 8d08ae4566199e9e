// A message file as a PO file and back. The PO's header carries what the
// entries cannot (the component, the numbers, the absent ones, the index
// width, the type letters, the records without a line end), so that a
// translated PO alone rebuilds the file: an untranslated one byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgfile/msgfile.h"
#include "tools/po/po_file.h"

namespace qrx::po {

// The header fields of a messages PO.
namespace message_field {
inline constexpr std::string_view kSource = "X-Qrx-Source";        // "messages"
inline constexpr std::string_view kComponent = "X-Qrx-Component";  // three characters, "QRX"
inline constexpr std::string_view kFirst = "X-Qrx-First";          // the first number
inline constexpr std::string_view kLast = "X-Qrx-Last";            // the last number
inline constexpr std::string_view kIndex = "X-Qrx-Index";          // 16 or 32
inline constexpr std::string_view kCodePage = "X-Qrx-Code-Page";   // of the texts in the file
inline constexpr std::string_view kTypes = "X-Qrx-Types";          // the present messages' type letters, in order
inline constexpr std::string_view kAbsent = "X-Qrx-Absent";        // every absent number, "5 9-11"
inline constexpr std::string_view kAbsentRecords = "X-Qrx-Absent-Records";  // "20=480D0A": absent records other than "?"
inline constexpr std::string_view kUnterminated = "X-Qrx-Unterminated";     // present records without CR LF
// Whether the file records its code page: its page ("932"), or "none" for a
// file that records none exported in another page than 437. Absent for one
// that records none exported in 437.
inline constexpr std::string_view kRecordedCodePage = "X-Qrx-Recorded-Code-Page";
}  // namespace message_field

inline constexpr std::string_view kNothingRecorded = "none";

inline constexpr std::string_view kMessagesSource = "messages";

// Why one entry (or, with an empty entry, the file) cannot be taken.
struct MessageRefusal {
    std::string entry;  // the identifier, "QRX0012E"; empty for the header
    std::string reason;
    std::size_t line = 0;  // of the entry's msgid; 0 for the header or the file
    std::string describe() const;  // "QRX0012E: reason", or the reason alone
};

// What the header says about the file, checked for consistency.
struct MessageLayout {
    std::string component;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool wideIndex = false;
    std::uint16_t codePage = 437;
    std::string types;  // one letter per present message
    std::vector<std::uint32_t> absent;
    std::map<std::uint32_t, std::string> absentRecords;  // the bytes of absent records other than "?"
    std::vector<std::uint32_t> unterminated;
};

// The identifier of a message as its msgctxt: component, the number in at
// least four digits, the type letter.
std::string messageIdentifier(std::string_view component, std::uint32_t number, char type);

// Where a message stands in its source and what its developer wrote above
// it ("#" lines, without the "#").
struct SourceNote {
    std::size_t line = 0;
    std::string comments;  // joined by '\n'
};
struct SourceNotes {
    std::string file;  // as the references name it
    std::map<std::uint32_t, SourceNote> byNumber;
};

// The notes of a message source: each message line's number and the
// comment lines right above it (a blank line ends a comment's reach).
SourceNotes sourceNotes(std::string_view source, std::string file);

// The catalog as a PO template: one entry per present message, its text in
// UTF-8 from `codePage`; from a source, with each message's reference (#:)
// and its developer's comments as extracted comments. Nothing, with the
// message named, when a text cannot travel through a PO file in that page
// and come back the same.
std::optional<Document> messagesToPo(const msgfile::Catalog& catalog, std::uint16_t codePage,
                                     MessageRefusal& refusal, const SourceNotes* notes = nullptr);

// The code page a file compiled from the PO in `codePage` records (0 for
// none): the file exported records it again, one that recorded none
// records none, and a PO without the field (a 437 template, perhaps given
// another page by its translator) records any page but 437.
std::uint16_t codePageToRecord(const Document& document, std::uint16_t codePage);

// The header's fields, or nothing with the reason.
std::optional<MessageLayout> readMessageHeader(const Document& document, std::string& why);

struct MessageImportOptions {
    std::optional<std::uint16_t> codePage;  // the header's when unset
    bool useFuzzy = false;
    // The template the translation was made from: its header describes the
    // file in place of the translation's (which msgmerge leaves as it was),
    // and its msgids are the original texts an edited msgid is named by.
    const Document* templateDocument = nullptr;
};

struct MessageImportCounts {
    std::size_t translated = 0;    // entries with a translation, fuzzy ones taken included
    std::size_t fuzzy = 0;         // of them, fuzzy ones taken under useFuzzy
    std::size_t untranslated = 0;  // entries that keep their original text
    std::size_t absent = 0;        // absent numbers
    // What compiles but would show wrong in the product (a double-byte
    // character under the closing zero), in entry order.
    std::vector<MessageRefusal> warnings;
};

// The catalog the translated PO describes. Nothing, with every refusal in
// entry order, when any entry cannot be taken: a character the code page
// cannot hold, insertion points other than the original's, an identifier
// that is not the template's, a fuzzy entry (unless useFuzzy), a message
// of the template missing or given twice, a header that does not describe
// a message file, plural forms, a msgid edited against the template's sum,
// a translation that drops what its "qrx:" marks keep (a TAB, CR LF line
// ends, a last blank).
std::optional<msgfile::Catalog> messagesFromPo(const Document& document, const MessageImportOptions& options,
                                               MessageImportCounts& counts, std::vector<MessageRefusal>& refusals);

}  // namespace qrx::po
