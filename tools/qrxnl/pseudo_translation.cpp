/*
 * Fills a PO with translations derived from its own source texts. pseudoTranslate settles the code
 * page from the header once, then hands the text of each live entry to pseudoText, which works on
 * one text and keeps no state between calls. A letter or filler goes in only after a trial
 * conversion shows that the code page holds it.
 */
#include "tools/qrxnl/pseudo_translation.h"

#include "tools/po/text_marks.h"

#include <charconv>
#include <vector>

#include "codepage/code_page_text.h"

namespace qrx::tool {
namespace {

struct Accent {
    char plain;
    const char* accented;  // UTF-8
};

// Letters both 437 and 850 hold in accented forms.
constexpr Accent kAccents[] = {{'a', "à"}, {'e', "é"}, {'i', "ï"}, {'o', "ö"}, {'u', "ü"}, {'c', "ç"}, {'n', "ñ"},
                               {'y', "ÿ"}, {'A', "Å"}, {'E', "É"}, {'O', "Ö"}, {'U', "Ü"}, {'C', "Ç"}, {'N', "Ñ"}};
// What the lengthening adds: accented letters, or katakana where the page
// has no accented letter (932).
constexpr const char* kFiller[] = {"é", "à", "ö", "ü", "ç", "ñ", "ア", "イ", "ウ", "エ", "オ"};

bool holds(std::uint16_t codePage, std::string_view utf8) { return codepage::fromUtf8(utf8, codePage).has_value(); }

// The byte length of a character, from its first byte. The callers must stand at the start of a
// character, as a continuation byte would count as a two-byte lead or as a single byte.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

std::string pseudoText(std::string_view text, std::uint16_t codePage, bool lengthen) {
    const auto tab = text.find('\t');
    std::string_view name = text.substr(0, tab);
    const std::string_view rest = tab == std::string_view::npos ? std::string_view{} : text.substr(tab);
    // Trailing blanks stay at the end, after the lengthening.
    std::size_t trailing = 0;
    while (trailing < name.size() && name[name.size() - 1 - trailing] == ' ') ++trailing;
    const std::string_view blanks = name.substr(name.size() - trailing);
    name.remove_suffix(trailing);

    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        // Copied unchanged and counted as two characters. The marked letter may take several
        // bytes, hence the length lookup. A "%" before anything but 1 to 9, or a "~" at the very
        // end, is handled as an ordinary character below.
        if ((c == '%' && i + 1 < name.size() && name[i + 1] >= '1' && name[i + 1] <= '9') ||
            (c == '~' && i + 1 < name.size())) {
            // An insertion point, or the mnemonic mark and its letter.
            const std::size_t n = 1 + utf8Length(static_cast<unsigned char>(name[i + 1]));
            out.append(name.substr(i, n));
            i += n;
            chars += 2;
            continue;
        }
        const std::size_t n = utf8Length(static_cast<unsigned char>(c));
        const char* accented = nullptr;
        if (n == 1)
            for (const auto& a : kAccents)
                if (a.plain == c && holds(codePage, a.accented)) accented = a.accented;
        out += accented ? std::string(accented) : std::string(name.substr(i, n));
        i += n;
        ++chars;
    }
    chars += trailing;
    // A name that is empty or only blanks has nothing to lengthen.
    if (lengthen && chars > trailing) {
        std::vector<const char*> filler;
        for (const char* f : kFiller)
            if (holds(codePage, f)) filler.push_back(f);
        if (filler.empty()) filler.push_back("x");
        // Words of six letters, so that a word-wrapped text still breaks.
        const std::size_t extra = (chars + 2) / 3;
        // Up to three characters gain one letter, joined on directly because a lone blank would
        // add nothing visible. From four on, a blank starts the filler: "Open" on page 437 gains
        // two characters and becomes "Öpéñ à".
        if (extra == 1) out += filler[0];
        for (std::size_t k = 0; extra > 1 && k < extra; ++k)
            out += k % 7 == 0 && k + 1 < extra ? " " : filler[k % filler.size()];
    }
    out.append(blanks);
    out.append(rest);
    return out;
}

po::Document pseudoTranslate(po::Document po) {
    std::uint16_t codePage = 437;
    if (const auto page = po.headerField("X-Qrx-Code-Page")) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(page->data(), page->data() + page->size(), value);
        // The whole value must be the number of a known page; "850x" is refused for its tail, and
        // 437 stays.
        if (ec == std::errc{} && end == page->data() + page->size() && value <= 0xFFFF &&
            codepage::isKnown(static_cast<std::uint16_t>(value)))
            codePage = static_cast<std::uint16_t>(value);
    }
    for (auto& e : po.entries) {
        // An empty id, which in a PO marks the header, has no text to translate.
        if (e.obsolete || e.id.empty()) continue;
        // A fixed-column line keeps its width: only its letters change.
        const auto marks = po::marksOf(e);
        e.translation = pseudoText(e.id, codePage, !(marks && marks->width));
        e.fuzzy = false;
    }
    po.setHeaderField("Language", "x-pseudo");
    return po;
}

}  // namespace qrx::tool
