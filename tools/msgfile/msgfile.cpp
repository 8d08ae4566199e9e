#include "tools/msgfile/msgfile.h"

#include <charconv>
#include <cstdio>

namespace qrx::msgfile {

namespace {

constexpr std::size_t kHeaderSize = 31;
constexpr char kSignature[8] = {'\xFF', 'Q', 'M', 'S', 'G', 'F', '1', '\0'};
const std::string kLineEnd = "\r\n";

std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
void putLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool unescape(std::string_view in, std::string& out, std::string& why) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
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
            default: why = std::string("unknown escape \\") + in[i]; return false;
        }
    }
    return true;
}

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

        std::size_t sp = line.find(' ');
        std::string_view head = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
        if (head == "component" || head == "first" || head == "index") {
            if (sawMessage) return fail(std::string(head) + " must come before the first message");
            rest = trim(rest);
            if (head == "component") {
                if (rest.size() != 3) return fail("the component identifier has three characters");
                catalog.component = rest;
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
        // A final \c ends the record without CR LF unless its backslash is
        // itself escaped: an odd run of backslashes before the c.
        if (text.size() >= 2 && text.back() == 'c') {
            std::size_t slashes = 0;
            while (slashes + 1 < text.size() && text[text.size() - 2 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 1) {
                text.remove_suffix(2);
                lineEnd = false;
            }
        }
        if (!unescape(text, record, why)) return fail(why);
        if (lineEnd) record += kLineEnd;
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

std::string formatSource(const Catalog& catalog) {
    std::string out = "component " + catalog.component + "\n";
    out += "first " + std::to_string(catalog.first) + "\n";
    out += std::string("index ") + (catalog.wideIndex ? "32" : "16") + "\n";
    for (std::size_t i = 0; i < catalog.records.size(); ++i) {
        const std::string& record = catalog.records[i];
        // A gap is written back as one; only a trailing absent record must be
        // spelled out, since nothing behind it would recreate it.
        if (record == "?" && i + 1 < catalog.records.size()) continue;
        char number[8];
        std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(catalog.first + i));
        std::string_view text = std::string_view(record).substr(record.empty() ? 0 : 1);
        bool lineEnd = text.size() >= 2 && text.substr(text.size() - 2) == kLineEnd;
        if (lineEnd) text.remove_suffix(2);
        out += number;
        out += ' ';
        const unsigned char type = record.empty() ? '?' : static_cast<unsigned char>(record[0]);
        if (type < 0x20 || type == 0x7F)
            out += escape(std::string_view(record).substr(0, 1));
        else
            out += static_cast<char>(type);
        if (!text.empty() || !lineEnd) out += ' ';
        out += escape(text);
        if (!lineEnd) out += "\\c";
        out += '\n';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> build(const Catalog& catalog, Error& error) {
    if (catalog.component.size() != 3) {
        error = {0, "the component identifier has three characters"};
        return std::nullopt;
    }
    if (catalog.records.empty() || catalog.records.size() > 0x10000) {
        error = {0, "a message file holds 1 to 65536 messages"};
        return std::nullopt;
    }
    const int width = catalog.wideIndex ? 4 : 2;
    const std::size_t entries = catalog.records.size() + 1;  // the last marks the end
    std::size_t size = kHeaderSize + entries * width;
    for (const auto& r : catalog.records) {
        if (r.empty()) {
            error = {0, "a record needs its type letter"};
            return std::nullopt;
        }
        size += r.size();
    }
    if (size > (catalog.wideIndex ? 0xFFFFFFFFull : 0xFFFFull)) {
        error = {0, "the messages do not fit a 16-bit index; use index 32"};
        return std::nullopt;
    }
    std::vector<std::uint8_t> out(kHeaderSize + entries * width);
    std::copy(std::begin(kSignature), std::end(kSignature), out.begin());
    std::copy(catalog.component.begin(), catalog.component.end(), out.begin() + 8);
    putLe(out, 11, static_cast<std::uint32_t>(catalog.records.size() - 1), 2);  // K: F..F+K served
    putLe(out, 13, catalog.first, 2);
    out[15] = catalog.wideIndex ? 0 : 1;
    std::size_t offset = out.size();
    for (std::size_t i = 0; i < entries; ++i) {
        putLe(out, kHeaderSize + i * width, static_cast<std::uint32_t>(offset), width);
        if (i < catalog.records.size()) offset += catalog.records[i].size();
    }
    for (const auto& r : catalog.records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

namespace {

struct Layout {
    std::uint16_t count;  // K
    std::uint16_t first;  // F
    int width;
};

std::optional<Layout> readLayout(std::span<const std::uint8_t> file) {
    if (file.size() < kHeaderSize) return std::nullopt;
    Layout l{static_cast<std::uint16_t>(le(file, 11, 2)), static_cast<std::uint16_t>(le(file, 13, 2)),
             file[15] != 0 ? 2 : 4};
    return l;
}

// Record i, checked against the file; nothing when it lies outside.
std::optional<std::string_view> recordAt(std::span<const std::uint8_t> file, const Layout& l, std::size_t i) {
    std::size_t entry = kHeaderSize + i * l.width;
    if (entry + 2 * l.width > file.size()) return std::nullopt;
    std::uint32_t start = le(file, entry, l.width);
    std::uint32_t end = le(file, entry + l.width, l.width);
    if (start > end || end > file.size()) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(file.data()) + start, end - start);
}

}  // namespace

std::optional<Catalog> read(std::span<const std::uint8_t> file, Error& error) {
    auto layout = readLayout(file);
    if (!layout) {
        error = {0, "the file ends inside its 31-byte header"};
        return std::nullopt;
    }
    Catalog catalog;
    catalog.component.assign(reinterpret_cast<const char*>(file.data()) + 8, 3);
    catalog.first = layout->first;
    catalog.wideIndex = layout->width == 4;
    std::size_t count = std::size_t{layout->count} + 1;
    if (layout->first + count - 1 > 0xFFFF) {
        error = {0, "message numbers pass 65535"};
        return std::nullopt;
    }
    for (std::size_t i = 0; i < count; ++i) {
        auto record = recordAt(file, *layout, i);
        if (!record) {
            error = {0, "the index entry of message " + std::to_string(layout->first + i) +
                            " points outside the file"};
            return std::nullopt;
        }
        catalog.records.emplace_back(record->empty() ? std::string_view("?") : *record);
    }
    return catalog;
}

std::optional<std::string_view> findRecord(std::span<const std::uint8_t> file, std::uint16_t number,
                                            std::string_view* component) {
    auto layout = readLayout(file);
    if (!layout) return std::nullopt;
    if (number < layout->first || number - layout->first > layout->count) return std::nullopt;
    auto record = recordAt(file, *layout, number - layout->first);
    if (!record || record->empty() || (*record)[0] == '?' || *record == "H\r\n") return std::nullopt;
    if (component) *component = std::string_view(reinterpret_cast<const char*>(file.data()) + 8, 3);
    return record;
}

}  // namespace qrx::msgfile
