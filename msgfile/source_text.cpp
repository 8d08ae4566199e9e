// The source form of message files: parsing, and spelling a catalog back.
#include <charconv>
#include <cstdio>

#include "msgfile/msgfile.h"
#include "msgfile/msgfile_detail.h"

namespace qrx::msgfile {

using namespace detail;

namespace {

// Decoded bytes are appended to out, which is never cleared: parseSource decodes the type letter
// and then the text into the same record. On failure why is set and out keeps what was decoded
// before the bad escape.
bool unescape(std::string_view in, std::string& out, std::string& why) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // The step onto the escaped character comes before the switch reads it, so a backslash in
        // last place is caught here and not read past.
        if (++i == in.size()) {
            why = "text ends in a lone backslash";
            return false;
        }
        switch (in[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 'x': {
                unsigned v = 0;
                // The range is clipped to two characters, so \x414 gives the byte 0x41 and then a
                // plain 4. With a single digit at the end of the text, p stops short of i + 3 and
                // the escape is refused.
                auto [p, ec] = std::from_chars(in.data() + i + 1, in.data() + std::min(in.size(), i + 3), v, 16);
                if (ec != std::errc() || p != in.data() + i + 3) {
                    why = "\\x needs two hex digits";
                    return false;
                }
                out += static_cast<char>(v);
                // i stands on the x; two more put it on the second digit, and the loop's own
                // increment moves past it.
                i += 2;
                break;
            }
            default: why = std::string("unknown escape \\") + in[i]; return false;
        }
    }
    return true;
}

// The inverse of unescape. Bytes are taken as unsigned so that those from 0x80 up do not compare
// as negative and pass through unchanged; spaces pass through too.
std::string escape(std::string_view in) {
    std::string out;
    for (unsigned char c : in) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The whole view must be digits: an empty one, a sign or a trailing character fails. out may have
// been written even when the result is false, as with 70000 against a limit of 65535.
bool parseNumber(std::string_view s, std::uint32_t limit, std::uint32_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out <= limit;
}


}  // namespace


// Source lines:
//   component XYZ | first N | index 16|32  (before the first message)
//   NUMBER LETTER TEXT                      (a record of LETTER, TEXT and CR LF)
//   NUMBER LETTER TEXT\c                    (the same without CR LF)
// Numbers ascend; the numbers between two messages become absent ("?") records.
std::optional<Catalog> parseSource(std::string_view source, Error& error) {
    Catalog catalog;
    bool haveComponent = false, haveFirst = false, sawMessage = false;
    // The number the next stored record will have. Once a first line is read it equals
    // catalog.first plus the count of records, which ties a record's index to its number.
    std::uint32_t next = 0;
    int lineNo = 0;
    auto fail = [&](std::string why) {
        error = {lineNo, std::move(why)};
        return std::nullopt;
    };
    while (!source.empty()) {
        ++lineNo;
        std::size_t nl = source.find('\n');
        std::string_view raw = source.substr(0, nl);
        source.remove_prefix(nl == std::string_view::npos ? source.size() : nl + 1);
        std::string_view line = raw;
        // Only the CR of the line end goes; other trailing blanks stay, because in a message line
        // they are part of the text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim(line).empty() || trim(line).front() == '#') continue;

        // A space or a TAB ends the first word (a keyword or a number).
        std::size_t sp = line.find_first_of(" \t");
        std::string_view head = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
        if (head == "component" || head == "first" || head == "index") {
            // A later first line would renumber the records already stored, so the keywords are
            // closed once a message is in.
            if (sawMessage) return fail(std::string(head) + " must come before the first message");
            rest = trim(rest);
            if (head == "component") {
                std::string component, why;
                if (!unescape(rest, component, why)) return fail("the component identifier: " + why);
                if (component.size() != 3) return fail("the component identifier has three characters");
                catalog.component = std::move(component);
                haveComponent = true;
            } else if (head == "first") {
                std::uint32_t v;
                if (!parseNumber(rest, 0xFFFF, v)) return fail("first needs a number from 0 to 65535");
                catalog.first = static_cast<std::uint16_t>(v);
                next = v;
                haveFirst = true;
            } else {
                if (rest != "16" && rest != "32") return fail("index is 16 or 32");
                catalog.wideIndex = rest == "32";
            }
            continue;
        }
        if (!haveComponent) return fail("component must come before the first message");
        if (!haveFirst) return fail("first must come before the first message");
        std::uint32_t number;
        if (!parseNumber(head, 0xFFFF, number)) return fail("expected a message number from 0 to 65535");
        // next is already one past the last message, so a repeated number fails here as well as a
        // smaller one.
        if (number < next) return fail("message numbers must ascend from first");
        // The type letter stands as itself, or as an escape when it is a
        // byte a line cannot hold.
        std::size_t typeLength = 1;
        std::string record, why;
        // A backslash that stands alone or before a space is itself the type letter; any other
        // start with a backslash is an escape running to the next space. For "\x07 text"
        // typeLength is 4 and the text starts at index 5.
        if (rest.size() > 1 && rest[0] == '\\' && rest[1] != ' ') {
            typeLength = std::min(rest.find(' '), rest.size());
            if (!unescape(rest.substr(0, typeLength), record, why) || record.size() != 1)
                return fail("expected a type letter after the number");
        } else if (rest.empty() || (rest.size() > 1 && rest[1] != ' ')) {
            return fail("expected a type letter after the number");
        } else {
            record = rest[0];
        }
        // Just one space separates letter and text; further spaces belong to the text. A line
        // ending right after the letter has an empty text.
        std::string_view text = rest.size() > typeLength + 1 ? rest.substr(typeLength + 1) : std::string_view{};
        bool lineEnd = true;
        // A final \c ends the record without CR LF unless its backslash is
        // itself escaped: an odd run of backslashes before the c.
        if (text.size() >= 2 && text.back() == 'c') {
            std::size_t slashes = 0;
            while (slashes + 1 < text.size() && text[text.size() - 2 - slashes] == '\\') ++slashes;
            // With a\c the run is 1, so both characters are dropped and no CR LF follows. With
            // a\\c it is 2: an escaped backslash and an ordinary c, left for unescape.
            if (slashes % 2 == 1) {
                text.remove_suffix(2);
                lineEnd = false;
            }
        }
        if (!unescape(text, record, why)) return fail(why);
        // CR LF goes on before the size check, since it counts towards the record's limit along
        // with the type letter.
        if (lineEnd) record += kLineEnd;
        if (record.size() > kMaxRecord)
            return fail("message " + std::to_string(number) + " is " + std::to_string(record.size()) +
                        " bytes long; the library reads records of at most 65535 bytes");
        // With first 10 and messages 10 and 13, numbers 11 and 12 get "?" here and message 13
        // lands at index 3.
        while (next < number) {
            catalog.records.push_back("?");
            ++next;
        }
        catalog.records.push_back(std::move(record));
        next = number + 1;
        sawMessage = true;
    }
    if (!haveComponent) return fail("no component line");
    if (catalog.records.empty()) return fail("no messages");
    if (catalog.first + catalog.records.size() - 1 > 0xFFFF) return fail("message numbers pass 65535");
    return catalog;
}

std::string detail::formatHeader(std::string_view component, std::uint16_t first, bool wideIndex) {
    // Every byte of the component is escaped that the component line could
    // not hold as itself: a space included, since the line is trimmed.
    std::string spelled;
    // Spaces are replaced after escape has run, or the backslash of \x20 would itself be doubled.
    for (char c : escape(component)) spelled += c == ' ' ? std::string("\\x20") : std::string(1, c);
    std::string out = "component " + spelled + "\n";
    out += "first " + std::to_string(first) + "\n";
    out += std::string("index ") + (wideIndex ? "32" : "16") + "\n";
    return out;
}

// One record's line; a gap ("?" before the last record) is written back as
// one, since only a trailing absent record must be spelled out.
std::string detail::formatRecord(std::uint32_t number, std::string_view record, bool last) {
    // Nothing is lost by the empty result: parseSource refills the gap from the next message's
    // number. After a last "?" no such message follows.
    if (record == "?" && !last) return {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
    // An empty record has no type letter to skip; it is written with the type "?" and \c.
    std::string_view text = record.substr(record.empty() ? 0 : 1);
    bool lineEnd = text.size() >= 2 && text.substr(text.size() - 2) == kLineEnd;
    if (lineEnd) text.remove_suffix(2);
    std::string out = digits;
    out += ' ';
    const unsigned char type = record.empty() ? '?' : static_cast<unsigned char>(record[0]);
    if (type < 0x20 || type == 0x7F)
        out += escape(record.substr(0, 1));
    else
        out += static_cast<char>(type);
    // The space is left out only for a bare letter with CR LF, as in "0100 E". Before \c it is
    // needed even when the text is empty, because parseSource refuses a letter followed directly
    // by anything but a space.
    if (!text.empty() || !lineEnd) out += ' ';
    out += escape(text);
    // Added after escaping, so its backslash stays single. Escaped text ends in an even run of
    // backslashes, which makes the run before this c odd, as parseSource expects.
    if (!lineEnd) out += "\\c";
    out += '\n';
    return out;
}

std::string formatSource(const Catalog& catalog) {
    std::string out = formatHeader(catalog.component, catalog.first, catalog.wideIndex);
    for (std::size_t i = 0; i < catalog.records.size(); ++i)
        out += formatRecord(catalog.first + static_cast<std::uint32_t>(i), catalog.records[i],
                            i + 1 == catalog.records.size());
    return out;
}


}  // namespace qrx::msgfile
