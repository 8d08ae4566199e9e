// A translated PO as one static HTML page for its reviewer: for a catalogue
// PO every dialog drawn in the original and in the translation side by
// side, the texts that do not fit outlined; the findings of the check; and
// every entry with its state, each with an anchor named by its msgctxt that
// the dialogs and the findings link to. No script and nothing fetched: the
// drawings are inline SVG.
#pragma once

#include <string>

#include "tools/po/po_file.h"
#include "tools/po/catalogue_po.h"

namespace qrx::tool {

// The anchor of an entry: "ctx-" and its msgctxt, every byte but a letter
// or a digit as "-" ("ctx-dialog-8960-control-400").
std::string entryAnchor(std::string_view context);

// The page for `po` (named `name` on it), the dialogs taken from `library`.
std::string reviewPage(const po::Document& po, const std::string& name, const ResourceLookup& library);

}  // namespace qrx::tool
