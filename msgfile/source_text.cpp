// The source form of message files: parsing, and spelling a catalog back.
#include <charconv>
#include <cstdio>

#include "msgfile/msgfile.h"
#include "msgfile/msgfile_detail.h"

namespace qrx::msgfile {

using namespace detail;

namespace {

// Double-byte characters of 932: a lead byte and the byte behind it.
bool isLeadByte(unsigned char c, std::uint16_t codePage) {
    return codePage == 932 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}
bool isTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

std::string hexByte(unsigned char c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", c);
    return hex;
}

// The text of a line as bytes. A final \c, when `lineEnd` is given, ends the
// record without CR LF; anywhere else it is an unknown escape. Under 932 a
// lead byte takes the byte behind it as it stands.
bool unescape(std::string_view in, std::string& out, std::string& why, std::uint16_t codePage = 0,
              bool* lineEnd = nullptr) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (isLeadByte(static_cast<unsigned char>(c), codePage)) {
            if (i + 1 == in.size() || !isTrailByte(static_cast<unsigned char>(in[i + 1]))) {
                why = "the lead byte " + hexByte(static_cast<unsigned char>(c)) + " at column " +
                      std::to_string(i + 1) + " has no second byte in code page 932 (write it as \\x" +
                      hexByte(static_cast<unsigned char>(c)).substr(2) + " if it stands alone)";
                return false;
            }
            out += c;
            out += in[++i];
            continue;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == in.size()) {
            why = "text ends in a lone backslash";
            return false;
        }
        switch (in[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case 'c':
                if (lineEnd && i + 1 == in.size()) {
                    *lineEnd = false;
                    break;
                }
                why = "unknown escape \\c";
                return false;
            case 'x': {
                unsigned v = 0;
                auto [p, ec] = std::from_chars(in.data() + i + 1, in.data() + std::min(in.size(), i + 3), v, 16);
                if (ec != std::errc() || p != in.data() + i + 3) {
                    why = "\\x needs two hex digits";
                    return false;
                }
                out += static_cast<char>(v);
                i += 2;
                break;
            }
            default: {
                const auto b = static_cast<unsigned char>(in[i]);
                why = std::string("unknown escape \\") + in[i];
                // A 932 text read as single bytes: the second byte 0x5C of
                // a double-byte character looked like a backslash.
                if (codePage != 932 && i >= 2 && isLeadByte(static_cast<unsigned char>(in[i - 2]), 932))
                    why = "the byte 0x5C behind " + hexByte(static_cast<unsigned char>(in[i - 2])) +
                          " (the second byte of a double-byte character in code page 932) is read as a backslash "
                          "escaping " + hexByte(b) +
                          ": read the source as code page 932 (--codepage 932 or a \"codepage 932\" line), or "
                          "write that byte as \\x5C";
                return false;
            }
        }
    }
    return true;
}

std::string escape(std::string_view in, std::uint16_t codePage = 0) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        // A whole double-byte character stands as itself; a lead byte
        // without its second byte is spelled out, so it cannot take the
        // next character's first byte.
        if (isLeadByte(c, codePage)) {
            if (i + 1 < in.size() && isTrailByte(static_cast<unsigned char>(in[i + 1]))) {
                out += in[i];
                out += in[++i];
            } else {
                out += "\\x" + hexByte(c).substr(2);
            }
            continue;
        }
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
//   component XYZ | first N | index 16|32 | codepage 437|850|932
//                                           (before the first message)
//   NUMBER LETTER TEXT                      (a record of LETTER, TEXT and CR LF)
//   NUMBER LETTER TEXT\c                    (the same without CR LF)
// Numbers ascend; the numbers between two messages become absent ("?") records.
std::optional<Catalog> parseSource(std::string_view source, Error& error, std::uint16_t codePage) {
    Catalog catalog;
    if (codePage != 0 && !isRecordableCodePage(codePage)) {
        error = {0, "the code page of a source is 437, 850 or 932"};
        return std::nullopt;
    }
    bool haveCodePage = false;
    bool haveComponent = false, haveFirst = false, sawMessage = false;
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
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim(line).empty() || trim(line).front() == '#') continue;

        // A space or a TAB ends the first word (a keyword or a number).
        std::size_t sp = line.find_first_of(" \t");
        std::string_view head = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
        if (head == "component" || head == "first" || head == "index" || head == "codepage") {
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
            } else if (head == "codepage") {
                std::uint32_t v;
                if (haveCodePage) return fail("the codepage line is given twice");
                if (!parseNumber(rest, 0xFFFF, v) || !isRecordableCodePage(static_cast<std::uint16_t>(v)))
                    return fail("codepage is 437, 850 or 932");
                if (codePage != 0 && codePage != v)
                    return fail("the source says codepage " + std::to_string(v) + " but code page " +
                                std::to_string(codePage) + " was asked for");
                catalog.codePage = static_cast<std::uint16_t>(v);
                haveCodePage = true;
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
        if (number < next) return fail("message numbers must ascend from first");
        // The type letter stands as itself, or as an escape when it is a
        // byte a line cannot hold.
        std::size_t typeLength = 1;
        std::string record, why;
        if (rest.size() > 1 && rest[0] == '\\' && rest[1] != ' ') {
            typeLength = std::min(rest.find(' '), rest.size());
            if (!unescape(rest.substr(0, typeLength), record, why) || record.size() != 1)
                return fail("expected a type letter after the number");
        } else if (rest.empty() || (rest.size() > 1 && rest[1] != ' ')) {
            return fail("expected a type letter after the number");
        } else {
            record = rest[0];
        }
        std::string_view text = rest.size() > typeLength + 1 ? rest.substr(typeLength + 1) : std::string_view{};
        bool lineEnd = true;
        if (!unescape(text, record, why, haveCodePage ? catalog.codePage : codePage, &lineEnd)) return fail(why);
        if (lineEnd) record += kLineEnd;
        if (record.size() > kMaxRecord)
            return fail("message " + std::to_string(number) + " is " + std::to_string(record.size()) +
                        " bytes long; the library reads records of at most 65535 bytes");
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
    if (!haveCodePage) catalog.codePage = codePage;
    if (catalog.first + catalog.records.size() - 1 > 0xFFFF) return fail("message numbers pass 65535");
    return catalog;
}

std::string detail::formatHeader(std::string_view component, std::uint16_t first, bool wideIndex,
                                 std::uint16_t codePage) {
    // Every byte of the component is escaped that the component line could
    // not hold as itself: a space included, since the line is trimmed.
    std::string spelled;
    for (char c : escape(component)) spelled += c == ' ' ? std::string("\\x20") : std::string(1, c);
    std::string out = "component " + spelled + "\n";
    out += "first " + std::to_string(first) + "\n";
    out += std::string("index ") + (wideIndex ? "32" : "16") + "\n";
    if (codePage != 0) out += "codepage " + std::to_string(codePage) + "\n";
    return out;
}

// One record's line; a gap ("?" before the last record) is written back as
// one, since only a trailing absent record must be spelled out.
std::string detail::formatRecord(std::uint32_t number, std::string_view record, bool last,
                                 std::uint16_t codePage) {
    if (record == "?" && !last) return {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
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
    if (!text.empty() || !lineEnd) out += ' ';
    out += escape(text, codePage);
    if (!lineEnd) out += "\\c";
    out += '\n';
    return out;
}

std::string formatSource(const Catalog& catalog) {
    std::string out = formatHeader(catalog.component, catalog.first, catalog.wideIndex, catalog.codePage);
    for (std::size_t i = 0; i < catalog.records.size(); ++i)
        out += formatRecord(catalog.first + static_cast<std::uint32_t>(i), catalog.records[i],
                            i + 1 == catalog.records.size(), catalog.codePage);
    return out;
}


}  // namespace qrx::msgfile
