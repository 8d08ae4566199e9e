/*
 * Merges by key: the translation's entries are indexed by keyOf, the template's live entries then
 * each take over what their key finds, and translated entries that none of them claimed follow as
 * obsolete. The index and the claimed set hold pointers into the translation's entries, which must
 * stay unmoved until the last loop is done.
 */
#include "tools/po/po_update.h"

#include <map>
#include <set>
#include <string_view>

namespace qrx::po {
namespace {

// The leading word keeps the two kinds of key apart: a context "Open" gives "msgctxt Open", a bare
// msgid "Open" gives "msgid Open".
std::string keyOf(const Entry& e) { return e.context.empty() ? "msgid " + e.id : "msgctxt " + e.context; }

// The "Field: value" lines of a header, in order.
std::vector<std::pair<std::string, std::string>> fieldsOf(std::string_view header) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t at = 0; at < header.size();) {
        const std::size_t end = std::min(header.find('\n', at), header.size());
        const std::string_view line = header.substr(at, end - at);
        at = end + 1;
        // Split at the first colon, so "X-Qrx-A: b:c" gives the value "b:c"; a line without a
        // colon is dropped.
        if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            if (value.starts_with(' ')) value.remove_prefix(1);
            fields.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
    }
    return fields;
}

}  // namespace

Document updated(const Document& translation, const Document& templateDocument) {
    Document out;
    out.header = translation.header;
    out.headerFuzzy = translation.headerFuzzy;
    for (const auto& [name, value] : fieldsOf(templateDocument.header))
        if (name.starts_with("X-Qrx-") || name == "POT-Creation-Date") out.setHeaderField(name, value);

    // The live entries first, so that an obsolete one of the same key does
    // not stand in for them.
    std::map<std::string, const Entry*> byKey;
    for (const Entry& e : translation.entries)
        if (!e.obsolete) byKey.emplace(keyOf(e), &e);
    for (const Entry& e : translation.entries)
        if (e.obsolete) byKey.emplace(keyOf(e), &e);

    // Claimed by address, not by key: a translated obsolete entry that shares its key with a live
    // one is still written back.
    std::set<const Entry*> taken;
    for (const Entry& t : templateDocument.entries) {
        if (t.obsolete) continue;
        Entry e = t;
        e.translation.clear();
        e.fuzzy = false;
        const auto found = byKey.find(keyOf(t));
        if (found != byKey.end()) {
            const Entry& old = *found->second;
            taken.insert(&old);
            // Kept even when there is no translation to take over; extracted comments, formats and
            // references stay the template's.
            e.translatorComments = old.translatorComments;
            if (old.translated()) {
                e.translation = old.translation;
                // A plural entry's first form is a suggestion to review.
                if (old.id == t.id && old.plural.empty()) {
                    e.fuzzy = old.fuzzy;
                    e.previousId = old.fuzzy ? old.previousId : std::string();
                } else {
                    // With "Open" changed to "Open file" under one msgctxt, the old translation
                    // stays as a suggestion with "Open" as its previous msgid.
                    e.fuzzy = true;
                    e.previousId = old.id;
                }
            }
        }
        out.entries.push_back(std::move(e));
    }
    for (const Entry& e : translation.entries)
        if (!taken.count(&e) && e.translated()) {
            Entry gone = e;
            gone.obsolete = true;
            out.entries.push_back(std::move(gone));
        }
    return out;
}

}  // namespace qrx::po
