/*
 * Records what a translation must keep of its original as words on one extracted comment line, and
 * checks translations against them. marksFor derives the marks, marksComment spells them, marksOf
 * reads them back from an entry, and marksBroken names the first one a text breaks. The sum stands
 * apart: marksFor leaves it unset and marksBroken does not look at it.
 */
#include "tools/po/text_marks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace qrx::po {
namespace {

// The table of the reflected CRC-32, built at compile time: each byte value is run through eight
// single-bit steps, so textSum needs one lookup per byte.
constexpr std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kCrcTable = crcTable();

std::size_t count(std::string_view s, char c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

// A line feed at the very start counts as bare too: "a\r\nb" passes, "\nb" and "a\nb" do not.
bool bareLineFeed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) return true;
    return false;
}

}  // namespace

// The usual CRC-32, inverted before and after: "123456789" gives cbf43926 and an empty text 0.
std::uint32_t textSum(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) c = kCrcTable[(c ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

TextMarks marksFor(std::string_view original, bool lastCharacterMatters, std::optional<std::size_t> width) {
    TextMarks m;
    m.width = width;
    m.tab = original.find('\t') != std::string_view::npos;
    // One CR LF anywhere sets the mark, and marksBroken then demands a CR before every line feed
    // of the translation.
    m.crlf = original.find("\r\n") != std::string_view::npos;
    m.endsWithBlank = lastCharacterMatters && !original.empty() && original.back() == ' ';
    return m;
}

std::string marksComment(const TextMarks& m) {
    std::string words;
    auto add = [&](std::string w) { words += (words.empty() ? "" : " ") + w; };
    if (m.width) add("width=" + std::to_string(*m.width));
    if (m.tab) add("tab");
    if (m.endsWithBlank) add("ends-with-blank");
    if (m.crlf) add("crlf");
    if (m.sum) {
        // Room for eight digits and the terminating zero; 0x1f is written "0000001f".
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(*m.sum));
        add(std::string("sum=") + hex);
    }
    // Without marks there is no line at all, not a bare prefix, which marksOf would read as marks
    // with nothing set.
    return words.empty() ? words : std::string(kMarksPrefix) + " " + words;
}

std::optional<TextMarks> marksOf(const Entry& entry) {
    std::string_view comments = entry.extractedComments;
    for (std::size_t at = 0; at <= comments.size();) {
        std::size_t end = std::min(comments.find('\n', at), comments.size());
        std::string_view line = comments.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(kMarksPrefix)) continue;
        line.remove_prefix(kMarksPrefix.size());
        TextMarks m;
        // Words may come in any order, and an unknown one is passed over. Each turn removes at
        // least one character, so trailing blanks end the loop too.
        while (!line.empty()) {
            while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
            const std::size_t n = std::min(line.find(' '), line.size());
            const std::string_view word = line.substr(0, n);
            line.remove_prefix(n);
            // Sets the mark only when all the digits parse and the value fits 32 bits: "width=40"
            // gives 40, while "width=40x" leaves the width unset.
            auto number = [&](std::string_view digits, int base, auto& into) {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
                if (ec == std::errc() && p == digits.data() + digits.size() && !digits.empty() && v <= 0xFFFFFFFFu)
                    into = static_cast<std::remove_reference_t<decltype(*into)>>(v);
            };
            if (word == "tab") m.tab = true;
            else if (word == "ends-with-blank") m.endsWithBlank = true;
            else if (word == "crlf") m.crlf = true;
            else if (word.starts_with("width=")) number(word.substr(6), 10, m.width);
            else if (word.starts_with("sum=")) number(word.substr(4), 16, m.sum);
        }
        // Only the first line with the prefix is read.
        return m;
    }
    return std::nullopt;
}

std::string marksBroken(const TextMarks& m, std::string_view text, std::string_view lastBlankWhy) {
    // One TAB anywhere is enough; neither their number nor their place is compared.
    if (m.tab && count(text, '\t') == 0)
        return "the TAB is lost: keep it, with the key after it, as the original has it";
    if (m.crlf && bareLineFeed(text))
        return "a line ends in LF alone: the original's line ends are CR LF; write \\r\\n";
    // The empty test must come first, as back() needs a character; an empty text counts as broken
    // here.
    if (m.endsWithBlank && (text.empty() || text.back() != ' '))
        return "the original ends with a blank, the translation does not: end it with a blank (" +
               std::string(lastBlankWhy) + ")";
    if (m.width && text.size() != *m.width)
        return "the translation is " + std::to_string(text.size()) + " characters, the fixed-column line exactly " +
               std::to_string(*m.width) + ": pad or shorten it to " + std::to_string(*m.width);
    return {};
}

}  // namespace qrx::po
