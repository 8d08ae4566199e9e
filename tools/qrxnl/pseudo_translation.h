// A pseudo-translation: every text lengthened by about a third and its
// letters accented, with what the product relies on kept as it is (the
// insertion points %1-%9, the "~" and the letter it marks, a menu item's
// TAB and the key text after it). Built before any translator starts, it
// shows which texts will not survive a longer language.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/po/po_file.h"

namespace qrx::tool {

// The pseudo-translation of a UTF-8 text, with only characters `codePage`
// holds added; lengthened unless `lengthen` is false (a fixed-width text).
std::string pseudoText(std::string_view text, std::uint16_t codePage, bool lengthen = true);

// Every entry of `po` translated so (obsolete ones left as they are), in the
// code page of its X-Qrx-Code-Page (437 without one); nothing fuzzy.
po::Document pseudoTranslate(po::Document po);

}  // namespace qrx::tool
