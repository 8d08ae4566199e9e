#include "tools/qrxnl/po_check.h"

#include <cctype>
#include <charconv>
#include <map>
#include <set>

#include "tools/po/catalogue_translation.h"
#include "codepage/code_page_text.h"
#include "tools/po/insertion_points.h"
#include "tools/qrxnl/dialog_fit.h"

namespace qrx::tool {
namespace {

// The mnemonic letter a text marks, folded to lower case (code page 437's
// accented capitals to their small letters too), or none.
std::optional<std::string> mnemonicOf(const std::string& text) {
    const auto at = text.find('~');
    if (at == std::string::npos || at + 1 >= text.size()) return std::nullopt;
    auto letter = codepage::toUtf8(text.substr(at + 1, 1), po::kCatalogueCodePage);
    if (!letter) return std::nullopt;
    if (letter->size() == 1) return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>((*letter)[0]))));
    static const std::map<std::string, std::string> small{{"Ç", "ç"}, {"Ä", "ä"}, {"Å", "å"}, {"É", "é"},
                                                           {"Æ", "æ"}, {"Ö", "ö"}, {"Ü", "ü"}, {"Ñ", "ñ"}};
    const auto it = small.find(*letter);
    return it == small.end() ? *letter : it->second;
}

void checkMnemonics(const DialogTemplate& d, std::vector<std::string>& findings) {
    std::map<std::string, std::uint16_t> marked;
    for (const auto& c : d.controls) {
        const auto letter = mnemonicOf(c.text);
        if (!letter) continue;
        const auto [it, fresh] = marked.emplace(*letter, c.id);
        if (!fresh)
            findings.push_back(po::contextOf(po::dialogControlKey(d.id, c.id)) + ": the mnemonic \"" + *letter +
                               "\" is already marked by control " + std::to_string(it->second));
    }
}

// "QRX0012E": a three-character component, the number, the type letter.
bool isMessageIdentifier(std::string_view s) {
    if (s.size() < 5 || s.size() > 9) return false;
    for (std::size_t i = 3; i + 1 < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return std::isalpha(static_cast<unsigned char>(s.back())) != 0;
}

}  // namespace

std::vector<std::string> checkCataloguePo(const po::Document& po, const ResourceLookup& library) {
    std::vector<std::string> findings;
    const auto translation = po::readCatalogueTranslation(po, findings);
    std::set<po::CatalogueKey> used;
    for (const auto& [id, text] : catalogueStrings(library))
        po::translatedText(translation, po::stringKey(id), text, used, findings);
    for (auto d : catalogueDialogs(library)) {
        po::translateDialog(d, translation, used, findings);
        for (const auto& u : unfitTexts(d))
            findings.push_back((u.title ? po::contextOf(po::dialogTitleKey(d.id))
                                        : po::contextOf(po::dialogControlKey(d.id, u.control))) +
                               ": does not fit: " + u.why);
        checkMnemonics(d, findings);
    }
    po::reportUnused(translation, used, findings);
    return findings;
}

std::vector<std::string> checkMessagePo(const po::Document& po) {
    std::vector<std::string> findings;
    std::uint16_t codePage = 437;
    if (const auto page = po.headerField("X-Qrx-Code-Page")) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(page->data(), page->data() + page->size(), value);
        if (ec != std::errc{} || end != page->data() + page->size() || value > 0xFFFF ||
            !codepage::isKnown(static_cast<std::uint16_t>(value))) {
            findings.push_back("the header's X-Qrx-Code-Page is \"" + *page + "\"; a message file is in 437, 850 or 932");
            return findings;
        }
        codePage = static_cast<std::uint16_t>(value);
    }
    const std::string pageName = std::to_string(codePage);
    const bool narrowIndex = po.headerField("X-Qrx-Index") == "16";
    std::size_t fileSize = 31;  // the header
    for (const auto& e : po.entries) {
        if (e.obsolete) continue;
        if (!isMessageIdentifier(e.context)) {
            findings.push_back("entry \"" + e.context + "\": not a message identifier (QRX0012E)");
            continue;
        }
        const bool translated = e.translated() && !e.fuzzy;
        const std::string& text = translated ? e.translation : e.id;
        codepage::Unconvertible failed;
        const auto bytes = codepage::fromUtf8(text, codePage, &failed);
        if (!bytes) {
            findings.push_back(e.context + ": \"" + failed.what + "\" is not a character of code page " + pageName);
            continue;
        }
        fileSize += 2 + 1 + bytes->size() + 2;  // its index entry, the type letter, the text, CR LF
        if (!translated) continue;
        const auto want = po::insertionPoints(e.id), have = po::insertionPoints(e.translation);
        if (want != have)
            findings.push_back(e.context + ": the insertion points differ: the original has " +
                               po::describeInsertionPoints(want) + ", the translation " +
                               po::describeInsertionPoints(have));
        if (const std::size_t record = 1 + bytes->size() + 2; record > kMaxMessageRecord)
            findings.push_back(e.context + ": does not fit: its record would be " + std::to_string(record) +
                               " bytes, and a message file's record holds at most " +
                               std::to_string(kMaxMessageRecord));
    }
    if (narrowIndex && fileSize + 2 > kMaxNarrowIndexedFile)
        findings.push_back("the messages do not fit: their file would be at least " + std::to_string(fileSize + 2) +
                           " bytes, and a 16-bit index (X-Qrx-Index: 16) reaches offset 65535 at most");
    return findings;
}

std::vector<std::string> checkPo(const po::Document& po, const ResourceLookup& library) {
    const auto source = po.headerField("X-Qrx-Source");
    if (source == "catalogue") return checkCataloguePo(po, library);
    if (source == "messages") return checkMessagePo(po);
    return {"not a PO of qrxnl: its header has no X-Qrx-Source of messages or catalogue"};
}

}  // namespace qrx::tool
