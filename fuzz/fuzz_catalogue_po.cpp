// A translated PO's entries, as the gettext library hands them over, through
// what we make of them: the entry names, the catalogue translation (code
// page, insertion points, mnemonics, lengths), the checks of both kinds of
// PO and the pseudo-translation. Input: NUL-separated fields: the header's
// X-Qrx-Code-Page and X-Qrx-Index values, then per entry its msgctxt, msgid,
// msgstr and a flag byte (bit 0 fuzzy, bit 1 obsolete, bit 2 qt-format).
// Every name that parses must print back the same; every accepted text must
// be code page 437 with the msgid's insertion points; nothing may crash.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource.h"
#include "tools/po/catalogue_keys.h"
#include "tools/po/catalogue_translation.h"
#include "codepage/code_page_text.h"
#include "tools/po/insertion_points.h"
#include "tools/qrxnl/po_check.h"
#include "tools/qrxnl/pseudo_translation.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string> fields(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) out.emplace_back();
        else out.back() += static_cast<char>(data[i]);
    }
    return out;
}

// Header values cannot hold a line end; the gettext library never gives one.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = fields(data, size);
    qrx::po::Document po;
    po.setHeaderField("X-Qrx-Source", "catalogue");
    if (f.size() > 0) po.setHeaderField("X-Qrx-Code-Page", oneLine(f[0]));
    if (f.size() > 1) po.setHeaderField("X-Qrx-Index", oneLine(f[1]));
    for (std::size_t i = 2; i + 3 < f.size() && po.entries.size() < 64; i += 4) {
        qrx::po::Entry e;
        e.context = f[i];
        e.id = f[i + 1];
        e.translation = f[i + 2];
        const unsigned flags = f[i + 3].empty() ? 0 : static_cast<unsigned char>(f[i + 3][0]);
        e.fuzzy = flags & 1;
        e.obsolete = flags & 2;
        if (flags & 4) e.formats.push_back("qt-format");
        po.entries.push_back(e);
        if (const auto key = qrx::po::parseContext(e.context)) require(qrx::po::contextOf(*key) == e.context);
    }

    std::vector<std::string> findings;
    const auto translation = qrx::po::readCatalogueTranslation(po, findings);
    for (const auto& [key, text] : translation.texts) {
        require(qrx::codepage::toUtf8(text.text, 437).has_value());
        require(qrx::po::insertionPoints(text.text) == qrx::po::insertionPoints(text.original));
        if (key.kind == qrx::po::CatalogueKey::Kind::String) require(text.text.size() <= qrx::po::kMaxStringText);
    }
    const qrx::tool::ResourceLookup library = [](qrx::ResourceKind kind, std::uint16_t id) {
        return qrx::findLibraryResource(kind, id);
    };
    qrx::tool::checkCataloguePo(po, library);
    qrx::tool::checkMessagePo(po);
    // The pseudo-translation adds only what the header's code page holds.
    std::uint16_t page = 437;
    if (const auto value = po.headerField("X-Qrx-Code-Page")) {
        unsigned v = 0;
        const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), v);
        if (ec == std::errc{} && end == value->data() + value->size() && v <= 0xFFFF &&
            qrx::codepage::isKnown(static_cast<std::uint16_t>(v)))
            page = static_cast<std::uint16_t>(v);
    }
    for (const auto& e : qrx::tool::pseudoTranslate(po).entries)
        if (!e.obsolete && !e.id.empty() && qrx::codepage::fromUtf8(e.id, page))
            require(qrx::codepage::fromUtf8(e.translation, page).has_value());
    return 0;
}
