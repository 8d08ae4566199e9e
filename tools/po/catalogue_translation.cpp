/*
 * Turns a translated PO document into checked texts by catalogue key, then puts them in the place
 * of the originals. readCatalogueTranslation comes first and sorts the entries that are not
 * obsolete into accepted texts, counts of fuzzy and untranslated ones, and findings.
 * translatedText and translateDialog then look texts up and note each key they meet in a shared
 * `used` set. reportUnused must come last, because it takes a key absent from that set for a place
 * the catalogue lacks. Problems with the PO are appended to one list, so a single run can name
 * many; findingLine relies on their "NAME: ..." form to lead back to a line.
 */
#include "tools/po/catalogue_translation.h"

#include <cstdio>

#include "codepage/code_page_text.h"
#include "tools/common/hex_text.h"
#include "tools/po/insertion_points.h"
#include "tools/po/text_marks.h"

namespace qrx::po {
namespace {

// What is wrong with the "~" marks of a text, or nothing.
std::string mnemonicProblem(std::string_view text, std::uint16_t codePage) {
    const auto first = mnemonicMark(text, codePage);
    if (first == std::string_view::npos) return {};
    // Searching from first + 1 makes "~~" count as two marks, so doubling is no way to write a
    // literal tilde.
    if (mnemonicMark(text, codePage, first + 1) != std::string_view::npos)
        return "more than one \"~\"; a text marks one mnemonic at most";
    // The size test must stay first: in "Save~" the mark is the last byte and there is no
    // text[first + 1] to read.
    if (first + 1 == text.size() || text[first + 1] == ' ' || text[first + 1] == '\t') return "a \"~\" that marks no letter";
    return {};
}

// The entry's translation in the code page, or a finding.
std::string problemWith(const CatalogueKey& key, const Entry& entry, const std::string& original,
                        std::uint16_t codePage, std::string& text) {
    // Conversion comes before the other checks because they all work on the page's bytes. The
    // first problem found is the one returned.
    codepage::Unconvertible failed;
    const auto bytes = codepage::fromUtf8(entry.translation, codePage, &failed);
    if (!bytes) return "\"" + failed.what + "\" is not a character of code page " + std::to_string(codePage);
    // Byte by byte, the second bytes of double-byte characters passed over.
    const std::string_view all = *bytes;
    for (std::size_t i = 0; i < all.size(); i += codepage::characterLength(all.substr(i), codePage)) {
        // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass
        // for a control character below 0x20.
        const auto c = static_cast<unsigned char>(all[i]);
        if (c < 0x20 && c != '\t') return "a control character (" + tool::hexByteLiteral(c) + "); only TAB may be in a text";
        if (c == 0x7F) return "a control character (0x7F); only TAB may be in a text";
    }
    // Compared as sets of bits: "%1 of %2" and "%2: %1" both have bits 1 and 2 and agree, while
    // "%1" alone lacks bit 2.
    const auto want = insertionPoints(original), have = insertionPoints(*bytes);
    if (want != have)
        return "the insertion points differ: the original has " + describeInsertionPoints(want) +
               ", the translation " + describeInsertionPoints(have);
    if (auto p = mnemonicProblem(*bytes, codePage); !p.empty()) return p;
    // Checked in one direction only: a translation may mark a mnemonic where the original has
    // none.
    if (mnemonicMark(original, codePage) != std::string_view::npos &&
        mnemonicMark(*bytes, codePage) == std::string_view::npos)
        return "the original marks a mnemonic with \"~\", the translation none";
    // The limit is on bytes, so under 932 a string of 127 double-byte characters (254 bytes)
    // passes and one of 128 (256) does not. Dialog texts are not held to it.
    if (key.kind == CatalogueKey::Kind::String && bytes->size() > kMaxStringText)
        return std::to_string(bytes->size()) + (codePage == 932 ? " bytes" : " characters") + ", more than the " +
               std::to_string(kMaxStringText) + " a string holds";
    if (const auto marks = marksOf(entry))
        if (auto broken = marksBroken(*marks, *bytes, "the tool writes what follows right after it"); !broken.empty())
            return broken;
    // Set only once every check has passed; on a finding the caller's `text` stays as it was.
    text = *bytes;
    return {};
}

}  // namespace

bool isLibraryCodePage(std::uint16_t codePage) { return codePage == 437 || codePage == 850 || codePage == 932; }

std::size_t mnemonicMark(std::string_view text, std::uint16_t codePage, std::size_t from) {
    // The walk starts at 0 even when `from` is given, since character boundaries are known only
    // from the start of the text; beginning midway could take a second byte for a character.
    for (std::size_t i = 0; i < text.size(); i += codepage::characterLength(text.substr(i), codePage))
        if (i >= from && text[i] == '~') return i;
    return std::string_view::npos;
}

CatalogueTranslation readCatalogueTranslation(const Document& po, std::vector<std::string>& findings,
                                              std::uint16_t codePage) {
    CatalogueTranslation out;
    // A page given by the caller wins, and the header's field is then not looked at.
    if (codePage != 0) {
        out.codePage = codePage;
    } else if (auto page = po.headerField(kCodePageField)) {
        // Comparing the exact strings first means std::stoi gets only these three values and
        // cannot throw or overflow. For another value the finding is added and the entries are
        // still read in the default, 437.
        if (*page == "437" || *page == "850" || *page == "932")
            out.codePage = static_cast<std::uint16_t>(std::stoi(*page));
        else
            findings.push_back("the header's " + std::string(kCodePageField) + " is " + *page +
                               "; a library carries code page 437, 850 or 932");
    }
    // Only a page passed as the argument can fail here; the header's branch leaves one of the
    // three.
    if (!isLibraryCodePage(out.codePage))
        findings.push_back("code page " + std::to_string(out.codePage) + ": a library carries code page 437, 850 or 932");
    for (const Entry& entry : po.entries) {
        if (entry.obsolete) continue;
        const auto key = parseContext(entry.context);
        if (!key) {
            findings.push_back("entry \"" + entry.context +
                               "\": not a place in the catalogue (string ID, dialog ID title, dialog ID control ID)");
            continue;
        }
        const std::string name = contextOf(*key);
        // Stands before the fuzzy test, so a fuzzy entry with plural forms is a finding too.
        if (!entry.plural.empty()) {
            const std::string problem = "the entry has plural forms (msgid_plural, msgstr[N]), which the catalogue "
                                        "cannot hold: give it one msgid and one msgstr, as the template has it";
            findings.push_back(name + ": " + problem);
            out.refused.emplace(*key, problem);
            continue;
        }
        codepage::Unconvertible failed;
        // The msgid is the library's text: 437's, or a translated library's
        // own page (a template made from it).
        const auto original = codepage::fromUtf8(entry.id, out.codePage, &failed);
        if (!original) {
            findings.push_back(name + ": the msgid holds \"" + failed.what + "\", which is not in code page " +
                               std::to_string(out.codePage));
            continue;
        }
        // A fuzzy entry with no translation falls through and is counted as untranslated, so no
        // entry is in both counts.
        if (entry.fuzzy && entry.translated()) {
            ++out.fuzzy;
            continue;
        }
        if (!entry.translated()) {
            ++out.untranslated;
            continue;
        }
        std::string text;
        if (auto problem = problemWith(*key, entry, *original, out.codePage, text); !problem.empty()) {
            findings.push_back(name + ": " + problem);
            // The move must follow the push_back above, which still reads `problem`.
            out.refused.emplace(*key, std::move(problem));
            continue;
        }
        out.texts.emplace(*key, TranslatedText{*original, std::move(text)});
    }
    return out;
}

std::string translatedText(const CatalogueTranslation& translation, const CatalogueKey& key, const std::string& original,
                           std::set<CatalogueKey>& used, std::vector<std::string>& findings) {
    const auto it = translation.texts.find(key);
    if (it == translation.texts.end()) return original;
    // Marked before the msgid is compared, so an entry with an outdated msgid gets the finding
    // below and not a second one from reportUnused.
    used.insert(key);
    // A library built from this very translation already holds its text.
    if (it->second.text == original) return original;
    if (it->second.original != original) {
        findings.push_back(contextOf(key) + ": the msgid is not the catalogue's text, which is \"" +
                           codepage::toUtf8Replacing(original, kCatalogueCodePage) +
                           "\": merge the PO with the new template (msgmerge --previous) and review the entry");
        return original;
    }
    return it->second.text;
}

void translateDialog(DialogTemplate& dialog, const CatalogueTranslation& translation, std::set<CatalogueKey>& used,
                     std::vector<std::string>& findings) {
    dialog.codePage = translation.codePage;
    // An empty title is passed over, so it neither looks up an entry nor marks one used.
    if (!dialog.title.empty())
        dialog.title = translatedText(translation, dialogTitleKey(dialog.id), dialog.title, used, findings);
    // The system icon's text names an image of the host, not words.
    for (auto& control : dialog.controls)
        if (!control.text.empty() && control.kind != ControlKind::SystemIcon)
            control.text =
                translatedText(translation, dialogControlKey(dialog.id, control.id), control.text, used, findings);
}

std::size_t findingLine(const Document& po, std::string_view finding) {
    // std::less<> lets find take a string_view without building a string for every prefix tried.
    std::map<std::string, std::size_t, std::less<>> lines;
    for (const auto& e : po.entries) {
        if (e.obsolete) continue;
        // Both spellings are entered because findings use both: the quoted msgctxt when it names
        // no place, contextOf's form otherwise. For a repeated name the first entry's line stays.
        lines.emplace("entry \"" + e.context + "\"", e.line);
        if (const auto key = parseContext(e.context)) lines.emplace(contextOf(*key), e.line);
    }
    // Prefixes are tried from the shortest up, since a msgctxt may itself hold ": ". For `entry
    // "a: b": not a place` the prefix `entry "a` finds nothing and `entry "a: b"` then matches.
    for (std::size_t colon = finding.find(": "); colon != std::string_view::npos; colon = finding.find(": ", colon + 1))
        if (auto it = lines.find(finding.substr(0, colon)); it != lines.end()) return it->second;
    // Findings about the header or the code page name no entry and end here.
    return 0;
}

void reportUnused(const CatalogueTranslation& translation, const std::set<CatalogueKey>& used,
                  std::vector<std::string>& findings) {
    // Goes through accepted texts only, so refused, fuzzy and untranslated entries are not
    // reported here.
    for (const auto& [key, text] : translation.texts)
        if (!used.count(key)) findings.push_back(contextOf(key) + ": the catalogue has no such text");
}

}  // namespace qrx::po
