// What keeps a translated PO from working in the product, listed before it
// is built: for a catalogue PO, texts that do not fit their control (by the
// drawing's font metrics) or their string, mnemonic letters two controls of
// one dialog mark, insertion points lost or added, characters outside code
// page 437; for a message PO, the same for its code page and records longer
// than a message file holds. Each finding names its entry.
#pragma once

#include <string>
#include <vector>

#include "tools/po/po_file.h"
#include "tools/qrxnl/catalogue_po.h"

namespace qrx::tool {

// A message file's record (type letter, text, CR LF) is at most 65535 bytes
// long, and a file with a 16-bit index ends by offset 65535.
inline constexpr std::size_t kMaxMessageRecord = 0xFFFF;
inline constexpr std::size_t kMaxNarrowIndexedFile = 0xFFFF;

std::vector<std::string> checkCataloguePo(const po::Document& po, const ResourceLookup& library);
std::vector<std::string> checkMessagePo(const po::Document& po);

// By the header's X-Qrx-Source; a PO with neither source has one finding.
std::vector<std::string> checkPo(const po::Document& po, const ResourceLookup& library);

}  // namespace qrx::tool
