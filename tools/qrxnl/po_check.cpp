/*
 * Runs a translated PO through the same import steps as the build and collects what they refuse,
 * then adds warnings for texts that would be taken but shown wrong. checkPo picks the catalogue or
 * the message path by the PO's header. The catalogue path translates each string and dialog of the
 * library, noting the keys it used, and then reports the entries left over. The message path
 * imports the entries and tries a build of the result. Both turn their results into findings with
 * a line number and sort them by line.
 */
#include "tools/qrxnl/po_check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "tools/po/catalogue_translation.h"
#include "codepage/code_page_text.h"
#include "tools/po/message_po.h"
#include "tools/po/dialog_fit.h"

namespace qrx::tool {
namespace {

// The mnemonic letter a text marks, folded to lower case (code page 437's
// accented capitals to their small letters too), or none.
std::optional<std::string> mnemonicOf(const std::string& text, std::uint16_t codePage) {
    const auto at = po::mnemonicMark(text, codePage);
    // A mark at the very end of the text has no letter after it: in a text of 5 bytes with the
    // mark at 4, 4 + 1 reaches the size and nothing is returned.
    if (at == std::string::npos || at + 1 >= text.size()) return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(at + 1);
    // The letter may take more than one byte under a double-byte code page, so its length is asked
    // for before it is converted.
    auto letter = codepage::toUtf8(rest.substr(0, codepage::characterLength(rest, codePage)), codePage);
    if (!letter) return std::nullopt;
    // One byte of UTF-8 is plain ASCII. The cast to unsigned char is needed because tolower is
    // undefined for negative values.
    if (letter->size() == 1) return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>((*letter)[0]))));
    static const std::map<std::string, std::string> small{{"Ç", "ç"}, {"Ä", "ä"}, {"Å", "å"}, {"É", "é"},
                                                           {"Æ", "æ"}, {"Ö", "ö"}, {"Ü", "ü"}, {"Ñ", "ñ"}};
    const auto it = small.find(*letter);
    // A letter that is not in the table is compared as it stands.
    return it == small.end() ? *letter : it->second;
}

// Maps each letter to the first control that marks it. The pointers go into d.controls, so the
// dialog must not change while the map is in use.
void checkMnemonics(const DialogTemplate& d, std::vector<std::string>& findings) {
    std::map<std::string, const DialogControl*> marked;
    for (const auto& c : d.controls) {
        const auto letter = mnemonicOf(c.text, d.codePage);
        if (!letter) continue;
        // emplace keeps the existing entry on a duplicate. If controls 10, 11 and 12 all mark "s",
        // there are two findings, for 11 and 12, and both name 10.
        const auto [it, fresh] = marked.emplace(*letter, &c);
        if (!fresh)
            findings.push_back(po::contextOf(po::dialogControlKey(d.id, c.id)) + ": the mnemonic \"" + *letter +
                               "\" is already marked by control " + std::to_string(it->second->id) + " (\"" +
                               codepage::toUtf8Replacing(it->second->text, po::kCatalogueCodePage) +
                               "\"): mark another letter in one of them");
    }
}

void inFileOrder(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.line < b.line; });
}

}  // namespace

std::string Finding::describe(const std::string& file) const {
    return file + (line ? ":" + std::to_string(line) : std::string()) + ": " + (warning ? "warning: " : "") + text;
}

std::vector<Finding> checkCataloguePo(const po::Document& po, const ResourceLookup& library) {
    std::vector<std::string> refused, shownWrong;
    const auto translation = po::readCatalogueTranslation(po, refused);
    std::set<po::CatalogueKey> used;
    // The returned text is not needed; the call is made for what it adds to used and refused.
    for (const auto& [id, text] : catalogueStrings(library))
        po::translatedText(translation, po::stringKey(id), text, used, refused);
    // Each dialog is a copy that translateDialog changes in place, so the fit and mnemonic checks
    // below see the translated texts.
    for (auto d : catalogueDialogs(library)) {
        po::translateDialog(d, translation, used, refused);
        for (const auto& u : unfitTexts(d))
            shownWrong.push_back((u.title ? po::contextOf(po::dialogTitleKey(d.id))
                                          : po::contextOf(po::dialogControlKey(d.id, u.control))) +
                                 ": does not fit: " + u.why);
        checkMnemonics(d, shownWrong);
    }
    // Has to follow both loops, since a key not yet marked as used would be reported as left over.
    po::reportUnused(translation, used, refused);

    for (const auto& e : po.entries) {
        if (e.obsolete) continue;
        // A fuzzy entry without a translation gets no warning, as there is nothing to review in
        // it.
        if (e.fuzzy && e.translated())
            shownWrong.push_back(e.context + ": the entry is fuzzy, so the library keeps the original text: review "
                                             "the translation and remove the fuzzy flag");
    }
    std::vector<Finding> findings;
    // Elements of a braced list are evaluated from left to right, so findingLine reads the text
    // before it is moved away. Swapping the fields would break this.
    for (auto& f : refused) findings.push_back({po::findingLine(po, f), std::move(f), false});
    for (auto& f : shownWrong) findings.push_back({po::findingLine(po, f), std::move(f), true});
    inFileOrder(findings);
    return findings;
}

std::vector<Finding> checkMessagePo(const po::Document& po, const po::Document* templateDocument) {
    std::vector<Finding> findings;
    po::MessageImportOptions options;
    options.templateDocument = templateDocument;
    po::MessageImportCounts counts;
    std::vector<po::MessageRefusal> refusals;
    const auto catalog = po::messagesFromPo(po, options, counts, refusals);
    for (const auto& r : refusals) findings.push_back({r.line, r.describe(), false});
    for (const auto& w : counts.warnings) findings.push_back({w.line, w.describe(), true});
    // What the entries allow, the file's format may not: a record past
    // 65535 bytes, or one past offset 65535 under a 16-bit index.
    if (catalog) {
        msgfile::Error error;
        if (!msgfile::build(*catalog, error)) findings.push_back({0, error.message, false});
    }
    inFileOrder(findings);
    return findings;
}

std::vector<Finding> checkPo(const po::Document& po, const ResourceLookup& library,
                             const po::Document* templateDocument) {
    // The template matters only to a messages PO and is ignored for a catalogue.
    const auto source = po.headerField("X-Qrx-Source");
    if (source == "catalogue") return checkCataloguePo(po, library);
    if (source == "messages") return checkMessagePo(po, templateDocument);
    return {{0, "not a PO of qrxnl: its header has no X-Qrx-Source of messages or catalogue", false}};
}

}  // namespace qrx::tool
