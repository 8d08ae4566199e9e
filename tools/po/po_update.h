// A translation brought up to a newer template by each entry's msgctxt,
// which names the place of a text and stays when the text changes: msgmerge
// matches by msgid and sends a translation whose text changed much to "#~".
#pragma once

#include "tools/po/po_file.h"

namespace qrx::po {

// The template's entries in its order, each with the translation of the
// PO's entry of the same msgctxt (or, without one, the same msgid): kept
// as it was when the msgid is the same, fuzzy with the old msgid as the
// previous one ("#|") when it changed (a plural entry's first form, fuzzy). Translated entries the template no
// longer has become obsolete. The PO's header stays, but for the fields
// the template describes the file with (X-Qrx-*, POT-Creation-Date).
Document updated(const Document& translation, const Document& templateDocument);

}  // namespace qrx::po
