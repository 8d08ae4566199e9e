// What keeps a translated PO from working in the product, listed before it
// is built: everything the build of a catalogue PO or `compile --po` of a
// message PO refuses, by the same code, and what they take but the product
// would show wrong (a catalogue text that does not fit its control by the
// drawing's font metrics, mnemonic letters two controls of one dialog mark,
// a fuzzy catalogue entry that stays English, a double-byte character under
// a prompt's closing zero). Each finding names its entry and its line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/po/po_file.h"
#include "tools/po/catalogue_po.h"

namespace qrx::tool {

struct Finding {
    std::size_t line = 0;  // of the entry's msgid; 0 for the header or the file
    std::string text;      // "dialog 14592 control 14594: does not fit: ..."
    bool warning = false;  // taken by the build, but shown wrong or not at all
    // "FILE:LINE: TEXT", "FILE:LINE: warning: TEXT"; "FILE: ..." without a line.
    std::string describe(const std::string& file) const;
};

// In file order: the header's and the file's first, then by line.
std::vector<Finding> checkCataloguePo(const po::Document& po, const ResourceLookup& library);
// With the template the PO was made from, as compile --po --template.
std::vector<Finding> checkMessagePo(const po::Document& po, const po::Document* templateDocument = nullptr);

// By the header's X-Qrx-Source; a PO with neither source has one finding.
std::vector<Finding> checkPo(const po::Document& po, const ResourceLookup& library,
                             const po::Document* templateDocument = nullptr);

}  // namespace qrx::tool
