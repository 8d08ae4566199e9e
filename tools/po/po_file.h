// PO files, read and written through the gettext project's own library, so
// that what we write is what the gettext tools and the editors built on
// them read, and what they write is what we read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::po {

// One entry. Texts are UTF-8, as the file's header declares them.
struct Entry {
    std::string context;             // msgctxt; empty when the entry has none
    std::string id;                  // msgid
    std::string translation;         // msgstr; empty when untranslated
    std::string translatorComments;  // "# " lines, joined by '\n'
    std::string extractedComments;   // "#." lines, joined by '\n'
    std::vector<std::string> formats;  // format flags set, e.g. "qt-format"
    bool fuzzy = false;
    bool obsolete = false;  // "#~" entries; read, and written back as such
    std::string plural;     // msgid_plural; neither of our formats has plural forms
    std::string previousId;  // "#| msgid": the msgid a fuzzy entry was translated from
    std::vector<std::pair<std::string, std::size_t>> references;  // "#: FILE:LINE", the text's source
    std::size_t line = 0;   // of its msgid in the file read, as msgfmt counts; 0 when not known

    bool hasFormat(std::string_view format) const;
    bool translated() const { return !translation.empty(); }
};

// A whole file: the header entry's text ("Field: value\n" lines) and the
// entries in file order. The default header names every field the gettext
// tools expect, with no date, so that the same texts give the same file.
struct Document {
    std::string header = defaultHeader();
    bool headerFuzzy = false;
    std::vector<Entry> entries;

    static std::string defaultHeader();
    std::optional<std::string> headerField(std::string_view field) const;
    // Replaces the field's value, or appends the field when it is absent.
    void setHeaderField(std::string_view field, std::string_view value);
};

// A problem the gettext library reported, with where it was found.
struct Problem {
    std::string file;
    std::size_t line = 0;  // 0 when not tied to a line
    std::string text;
    std::string describe() const;  // "FILE:LINE: TEXT"
};

// Reads `path` ("-" for standard input). Nothing, with every problem the
// library reported, when the file cannot be read or has any error (a
// syntax error, a duplicate entry, a header that is not UTF-8 ...). A file
// that is plainly no PO (its first line that is not blank or a comment is
// no keyword or string) gets one problem, not one per word; of a long list
// of problems only the first few are kept. Entries read from a named file
// carry their msgid's line.
std::optional<Document> read(const std::string& path, std::vector<Problem>& problems);

// The document as PO text, as the gettext library writes it.
std::string format(const Document& document);

}  // namespace qrx::po
