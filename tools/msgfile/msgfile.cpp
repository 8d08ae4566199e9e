/*
 * Converts message catalogs between a line-based text and a compiled binary form, and looks up
 * single records in compiled bytes. parseSource turns text into a Catalog, and build checks one
 * and lays it out as header, offset index and records. The way back goes through readIndex, which
 * checks the whole index before readRecord fetches anything: read collects a Catalog, while dump
 * passes text to a callback record by record. findRecord works on the bytes directly and reports a
 * record it cannot serve as absent. The conversions describe bad input in an Error, whose line is
 * 0 when the input is not source text.
 */
#include "tools/msgfile/msgfile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace qrx::msgfile {

namespace {

// Bytes 0 to 7 hold the signature, 8 to 10 the component, 11 and 13 a word each, and 15 the index
// width. The index starts right behind the header, at 31.
constexpr std::size_t kHeaderSize = 31;
constexpr char kSignature[8] = {'\xFF', 'Q', 'M', 'S', 'G', 'F', '1', '\0'};
const std::string kLineEnd = "\r\n";
// The library takes a record's length as a 16-bit difference of its two
// index entries, and a 16-bit index skip as a 16-bit product.
constexpr std::size_t kMaxRecord = 0xFFFF;
// A 16-bit entry lies at twice the record's index: 0x7FFF gives 0xFFFE, but 0x8000 would give
// 0x10000, which 16 bits cut to 0.
constexpr std::size_t kMaxNarrowEntries = 0x8000;

// Goes from the highest byte down, so the bytes 34 12 give 0x1234. It does no bounds check: the
// caller makes sure that width bytes, at most 4, exist from at onwards.
std::uint32_t le(std::span<const std::uint8_t> b, std::size_t at, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
void putLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Appends to out and does not clear it: parseSource already has the type letter there when it
// decodes the text. On failure out keeps what was decoded up to the bad escape.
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
                // Both digits must have been used: \x4 and \x4g stop after one and are refused.
                if (ec != std::errc() || p != in.data() + i + 3) {
                    why = "\\x needs two hex digits";
                    return false;
                }
                out += static_cast<char>(v);
                i += 2;
                break;
            }
            // A \c reaches this point when it is not at the very end of a message's text, where
            // parseSource removes it beforehand.
            default: why = std::string("unknown escape \\") + in[i]; return false;
        }
    }
    return true;
}

std::string escape(std::string_view in) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up do not count as negative and below 0x20; they are
    // written as themselves.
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

// The whole string must be a number, so an empty one or "12a" fails. out may be changed even when
// the result is false.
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
    // The number the next record to be stored will get: first plus the records so far. The check
    // for order and the filling of gaps both rest on it.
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
        // Only the CR of a CR LF goes. Other blanks at the end stay, since they can belong to the
        // message text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim(line).empty() || trim(line).front() == '#') continue;

        // A space or a TAB ends the first word (a keyword or a number).
        std::size_t sp = line.find_first_of(" \t");
        std::string_view head = line.substr(0, sp);
        std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
        if (head == "component" || head == "first" || head == "index") {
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
        // A repeated number is caught here too: after message 5 next is 6, and a second 5 is below
        // it.
        if (number < next) return fail("message numbers must ascend from first");
        // The type letter stands as itself, or as an escape when it is a
        // byte a line cannot hold.
        std::size_t typeLength = 1;
        std::string record, why;
        // A backslash that stands alone or before a space is the type letter itself; followed by
        // something else it begins an escape.
        if (rest.size() > 1 && rest[0] == '\\' && rest[1] != ' ') {
            typeLength = std::min(rest.find(' '), rest.size());
            // One byte must come out: \x01 is accepted, \x01A decodes to two and is refused.
            if (!unescape(rest.substr(0, typeLength), record, why) || record.size() != 1)
                return fail("expected a type letter after the number");
        } else if (rest.empty() || (rest.size() > 1 && rest[1] != ' ')) {
            return fail("expected a type letter after the number");
        } else {
            record = rest[0];
        }
        // One space separates letter and text; further spaces belong to the text. A line with just
        // the letter has an empty text.
        std::string_view text = rest.size() > typeLength + 1 ? rest.substr(typeLength + 1) : std::string_view{};
        bool lineEnd = true;
        // A final \c ends the record without CR LF unless its backslash is
        // itself escaped: an odd run of backslashes before the c.
        if (text.size() >= 2 && text.back() == 'c') {
            // The text a\c has one backslash before the c and loses both characters; a\\c has two,
            // which spell a single backslash, and keeps its c.
            std::size_t slashes = 0;
            while (slashes + 1 < text.size() && text[text.size() - 2 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 1) {
                text.remove_suffix(2);
                lineEnd = false;
            }
        }
        if (!unescape(text, record, why)) return fail(why);
        if (lineEnd) record += kLineEnd;
        if (record.size() > kMaxRecord)
            return fail("message " + std::to_string(number) + " is " + std::to_string(record.size()) +
                        " bytes long; the library reads records of at most 65535 bytes");
        // If 5 was the last message and this is 8, records for 6 and 7 are added, so that a
        // record's place in the list stays its number minus first.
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

namespace {

std::string formatHeader(std::string_view component, std::uint16_t first, bool wideIndex) {
    // Every byte of the component is escaped that the component line could
    // not hold as itself: a space included, since the line is trimmed.
    std::string spelled;
    for (char c : escape(component)) spelled += c == ' ' ? std::string("\\x20") : std::string(1, c);
    std::string out = "component " + spelled + "\n";
    out += "first " + std::to_string(first) + "\n";
    out += std::string("index ") + (wideIndex ? "32" : "16") + "\n";
    return out;
}

// One record's line; a gap ("?" before the last record) is written back as
// one, since only a trailing absent record must be spelled out.
std::string formatRecord(std::uint32_t number, std::string_view record, bool last) {
    if (record == "?" && !last) return {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
    // substr throws when its start is past the end, so an empty record is taken from 0.
    std::string_view text = record.substr(record.empty() ? 0 : 1);
    bool lineEnd = text.size() >= 2 && text.substr(text.size() - 2) == kLineEnd;
    if (lineEnd) text.remove_suffix(2);
    std::string out = digits;
    out += ' ';
    const unsigned char type = record.empty() ? '?' : static_cast<unsigned char>(record[0]);
    // Other letters stand as themselves, even a backslash: the space or line end behind it tells
    // parseSource that it is no escape.
    if (type < 0x20 || type == 0x7F)
        out += escape(record.substr(0, 1));
    else
        out += static_cast<char>(type);
    // A \c needs the space even without text: a last "?" becomes "0007 ? \c", while a record of E
    // and CR LF is just "0005 E".
    if (!text.empty() || !lineEnd) out += ' ';
    // Doubled backslashes keep a text that really ends in backslash and c from being read back as
    // the \c mark.
    out += escape(text);
    if (!lineEnd) out += "\\c";
    out += '\n';
    return out;
}

}  // namespace

std::string formatSource(const Catalog& catalog) {
    std::string out = formatHeader(catalog.component, catalog.first, catalog.wideIndex);
    for (std::size_t i = 0; i < catalog.records.size(); ++i)
        out += formatRecord(catalog.first + static_cast<std::uint32_t>(i), catalog.records[i],
                            i + 1 == catalog.records.size());
    return out;
}

std::optional<std::vector<std::uint8_t>> build(const Catalog& catalog, Error& error) {
    if (catalog.component.size() != 3) {
        error = {0, "the component identifier has three characters"};
        return std::nullopt;
    }
    // The header stores the count less one, so 65536 records give 0xFFFF and still fit in its
    // word.
    if (catalog.records.empty() || catalog.records.size() > 0x10000) {
        error = {0, "a message file holds 1 to 65536 messages"};
        return std::nullopt;
    }
    if (catalog.first + catalog.records.size() - 1 > 0xFFFF) {
        error = {0, "message numbers pass 65535"};
        return std::nullopt;
    }
    const int width = catalog.wideIndex ? 4 : 2;
    const std::size_t entries = catalog.records.size() + 1;  // the last marks the end
    const std::uint64_t limit = catalog.wideIndex ? 0xFFFFFFFFull : 0xFFFFull;
    // The end of the file so far, here header and index: two messages with 16-bit entries make 31
    // + 3 * 2 = 37. Held in 64 bits, so that a sum past the 32-bit limit is noticed and does not
    // wrap.
    std::uint64_t size = kHeaderSize + entries * width;
    // Every offset, the end entry's too, must fit the chosen index; the
    // file written is one the library reads back message for message.
    if (size > limit || (!catalog.wideIndex && catalog.records.size() >= kMaxNarrowEntries)) {
        error = {0, "the index of " + std::to_string(catalog.records.size()) +
                        " messages does not fit a 16-bit index; use index 32"};
        return std::nullopt;
    }
    for (std::size_t i = 0; i < catalog.records.size(); ++i) {
        const auto& r = catalog.records[i];
        const std::string number = std::to_string(catalog.first + i);
        if (r.empty()) {
            error = {0, "message " + number + " needs its type letter"};
            return std::nullopt;
        }
        if (r.size() > kMaxRecord) {
            error = {0, "message " + number + " is " + std::to_string(r.size()) +
                            " bytes long; the library reads records of at most 65535 bytes"};
            return std::nullopt;
        }
        size += r.size();
        if (size > limit) {
            error = {0, "message " + number + " ends at offset " + std::to_string(size) + ", past what a " +
                            (catalog.wideIndex ? "32-bit index can hold" : "16-bit index can hold; use index 32")};
            return std::nullopt;
        }
    }
    // Header and index get their full size now, filled with zeros; header bytes not set below stay
    // 0. The records are appended behind them.
    std::vector<std::uint8_t> out(kHeaderSize + entries * width);
    std::copy(std::begin(kSignature), std::end(kSignature), out.begin());
    std::copy(catalog.component.begin(), catalog.component.end(), out.begin() + 8);
    putLe(out, 11, static_cast<std::uint32_t>(catalog.records.size() - 1), 2);  // K: F..F+K served
    putLe(out, 13, catalog.first, 2);
    out[15] = catalog.wideIndex ? 0 : 1;
    // Offsets count from the start of the file. Two messages of 5 and 8 bytes with a 16-bit index
    // get the entries 37, 42 and 50, the last being the file's size.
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
    // A record's length needs the entry behind its own, so both must lie in the file.
    if (entry + 2 * l.width > file.size()) return std::nullopt;
    std::uint32_t start = le(file, entry, l.width);
    std::uint32_t end = le(file, entry + l.width, l.width);
    if (start > end || end > file.size()) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(file.data()) + start, end - start);
}

}  // namespace

namespace {

// The header and the whole index of a compiled file, checked against the
// file's size and against what the library's reader can serve, before any
// record is read.
struct Index {
    std::string component;
    std::uint16_t first = 0;
    bool wideIndex = false;
    std::vector<std::uint32_t> offsets;  // one per message and one for the end
    // Holds for an index returned by readIndex, which has at least two offsets; with none the
    // subtraction would wrap.
    std::size_t messages() const { return offsets.size() - 1; }
};

std::optional<Index> readIndex(FileSource& file, Error& error) {
    auto fail = [&](std::string why) {
        error = {0, std::move(why)};
        return std::nullopt;
    };
    const std::uint64_t size = file.size();
    if (size < kHeaderSize) return fail("the file ends inside its 31-byte header");
    std::array<std::uint8_t, kHeaderSize> header{};
    std::string why;
    if (!file.readAt(0, header, why)) return fail(why);
    Index index;
    index.component.assign(reinterpret_cast<const char*>(header.data()) + 8, 3);
    // Computed as size_t, so a stored 0xFFFF gives 65536 and not 0.
    const std::size_t count = le(header, 11, 2) + std::size_t{1};
    index.first = static_cast<std::uint16_t>(le(header, 13, 2));
    index.wideIndex = header[15] == 0;
    if (index.first + count - 1 > 0xFFFF) return fail("message numbers pass 65535");
    // The library skips to a 16-bit entry by a 16-bit product.
    if (!index.wideIndex && count > kMaxNarrowEntries)
        return fail("the 16-bit index of " + std::to_string(count) + " messages runs past offset 65535");
    const int width = index.wideIndex ? 4 : 2;
    // Entries as far as the file holds them; a message is served only when
    // the entry behind its own is there too.
    const std::uint64_t held = std::min<std::uint64_t>(count + 1, (size - kHeaderSize) / width);
    // Sized by what the file holds: a short file that claims 65536 messages costs no more memory
    // here than its own length.
    std::vector<std::uint8_t> entries(held * width);
    if (!entries.empty() && !file.readAt(kHeaderSize, entries, why)) return fail(why);
    for (std::size_t i = 0; i < held; ++i) index.offsets.push_back(le(entries, i * width, width));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(index.first + i);
        // Message i needs entry i + 1 for its end. A file of 31 bytes holds no entry and fails
        // here at the first message.
        if (i + 1 >= held) return fail("the index entry of message " + number + " lies past the end of the file");
        const std::uint32_t start = index.offsets[i], end = index.offsets[i + 1];
        if (start > end || end > size) return fail("the index entry of message " + number + " points outside the file");
        if (end - start > kMaxRecord)
            return fail("message " + number + " is " + std::to_string(end - start) +
                        " bytes long; the library reads records of at most 65535 bytes");
    }
    return index;
}

// Lets read run the same checks on bytes in memory that dump runs on its source. It keeps a view,
// so the bytes must outlive it.
class SpanSource final : public FileSource {
public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& why) override {
        // Compared by subtraction, after the first test has ruled out an offset past the end,
        // since offset plus length could wrap.
        if (offset > bytes_.size() || bytes_.size() - offset < into.size()) {
            why = "the file ends early";
            return false;
        }
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Reads record i after readIndex checked it; an empty record reads as "?".
bool readRecord(FileSource& file, const Index& index, std::size_t i, std::string& record, Error& error) {
    record.resize(index.offsets[i + 1] - index.offsets[i]);
    std::string why;
    if (!file.readAt(index.offsets[i], {reinterpret_cast<std::uint8_t*>(record.data()), record.size()}, why)) {
        error = {0, why};
        return false;
    }
    // build refuses a record without a type letter, so an empty one becomes the absent mark and
    // does not stop the catalog from being built again.
    if (record.empty()) record = "?";
    return true;
}

}  // namespace

std::optional<Catalog> read(std::span<const std::uint8_t> file, Error& error) {
    SpanSource source(file);
    auto index = readIndex(source, error);
    if (!index) return std::nullopt;
    Catalog catalog{index->component, index->first, index->wideIndex, {}};
    for (std::size_t i = 0; i < index->messages(); ++i) {
        std::string record;
        if (!readRecord(source, *index, i, record, error)) return std::nullopt;
        catalog.records.push_back(std::move(record));
    }
    return catalog;
}

// Holds one record at a time beside the index. A false result has two sources: bad input or a
// failed read sets error, while a write that returns false stops the dump and leaves error as it
// was. Text already written stays written.
bool dump(FileSource& file, const std::function<bool(std::string_view)>& write, Error& error) {
    auto index = readIndex(file, error);
    if (!index) return false;
    if (!write(formatHeader(index->component, index->first, index->wideIndex))) return false;
    std::string record;
    const std::size_t records = index->messages();
    for (std::size_t i = 0; i < records; ++i) {
        if (!readRecord(file, *index, i, record, error)) return false;
        if (!write(formatRecord(index->first + static_cast<std::uint32_t>(i), record, i + 1 == records))) return false;
    }
    return true;
}

std::optional<std::string_view> findRecord(std::span<const std::uint8_t> file, std::uint16_t number,
                                            std::string_view* component) {
    auto layout = readLayout(file);
    if (!layout) return std::nullopt;
    // Both ends count: with first 100 and a stored count of 2 the numbers 100 to 102 are in range.
    if (number < layout->first || number - layout->first > layout->count) return std::nullopt;
    auto record = recordAt(file, *layout, number - layout->first);
    // A record of type ? counts as absent whatever follows the letter, and so does an H record
    // with no text.
    if (!record || record->empty() || (*record)[0] == '?' || *record == "H\r\n") return std::nullopt;
    if (component) *component = std::string_view(reinterpret_cast<const char*>(file.data()) + 8, 3);
    return record;
}

}  // namespace qrx::msgfile
