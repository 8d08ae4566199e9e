// The gettext project's PO library, bound at first use rather than linked:
// only the commands that read or write PO files pay for loading it (and
// the Unicode library beneath it), so every other command of the tool
// starts without them.
#pragma once

#include <gettext-po.h>

#include <string>

namespace qrx::po {

// Every function of the library this program calls. The header renames
// some of them to their current versions (po_file_read is
// po_file_read_v3), and the members take the same names, so a call reads
// as the plain one and binds the version the header declares.
#define QRX_GETTEXT_PO_FUNCTIONS(X)                                                                    \
    X(po_file_create) X(po_file_read) X(po_file_write) X(po_file_free) X(po_file_domains)              \
    X(po_header_field) X(po_header_set_field) X(po_message_iterator) X(po_message_iterator_free)       \
    X(po_next_message) X(po_message_insert) X(po_message_create) X(po_message_msgctxt)                 \
    X(po_message_set_msgctxt) X(po_message_msgid) X(po_message_set_msgid) X(po_message_msgid_plural)   \
    X(po_message_msgstr) X(po_message_set_msgstr) X(po_message_comments) X(po_message_set_comments)    \
    X(po_message_extracted_comments) X(po_message_set_extracted_comments) X(po_message_filepos)        \
    X(po_message_add_filepos) X(po_message_set_prev_msgctxt) X(po_message_prev_msgid)                  \
    X(po_message_set_prev_msgid) X(po_message_is_obsolete) X(po_message_set_obsolete)                  \
    X(po_message_is_fuzzy) X(po_message_set_fuzzy) X(po_message_is_format) X(po_message_set_format)    \
    X(po_filepos_file) X(po_filepos_start_line) X(po_format_list)

struct GettextPo {
#define QRX_GETTEXT_PO_MEMBER(function) decltype(&::function) function = nullptr;
    QRX_GETTEXT_PO_FUNCTIONS(QRX_GETTEXT_PO_MEMBER)
#undef QRX_GETTEXT_PO_MEMBER
};

// The library named `soname`, loaded and bound whole; a tool Failure
// (exit status 3) naming the library and what the loader said when it
// cannot be loaded or lacks a function.
GettextPo loadGettextPo(const std::string& soname);

// The library this program was built against, loaded once by whichever
// thread first needs it; the same error as above, every time, when it is
// missing.
const GettextPo& gettextPo();

}  // namespace qrx::po
