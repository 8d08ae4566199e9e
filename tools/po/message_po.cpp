/*
 * Turns a message catalog into a PO document and rebuilds a catalog from a translated one. On the
 * way out each present record loses its type letter and line end, is proved to come back byte for
 * byte through UTF-8, and becomes an entry, while what entries cannot hold goes into header
 * fields. On the way back the header is read into a layout first, one record is laid out per
 * number, and each entry then fills the record its identifier names. Export stops at the first
 * refusal. Import gathers the refusals of its entries, and a single one withholds the whole
 * catalog.
 */
#include "tools/po/message_po.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "codepage/code_page_text.h"
#include "tools/common/hex_text.h"
#include "tools/po/insertion_points.h"
#include "tools/po/number_list.h"
#include "tools/po/text_marks.h"

namespace qrx::po {
namespace {

namespace field = message_field;

// Export cuts these two bytes off a text and import puts them back, except for the numbers listed
// as unterminated.
constexpr std::string_view kLineEnd = "\r\n";
// A record of these three bytes is the absent marker, never a message.
constexpr std::string_view kAbsentMarker = "H\r\n";

// A byte an identifier or a header value can carry as itself.
bool identifierByte(char c) { return c > 0x20 && c < 0x7F; }

// Only the whole three-byte record counts as the marker, so a help message with text, such as
// "Hx\r\n", is present, while a record beginning with '?' is absent whatever follows. Empty counts
// as absent too, so callers that must tell it apart test for it themselves.
bool isAbsentRecord(std::string_view record) {
    return record.empty() || record[0] == '?' || record == kAbsentMarker;
}

// Appends to `out`, which on failure keeps the bytes decoded before the bad pair. "480D0A" gives
// H, CR, LF; an empty string succeeds and adds nothing.
bool unhexBytes(std::string_view hex, std::string& out) {
    if (hex.size() % 2) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        // The end pointer matters as much as the error code: from "4G" the conversion takes the 4
        // and reports success, one character short.
        if (ec != std::errc() || p != hex.data() + i + 2) return false;
        out += static_cast<char>(v);
    }
    return true;
}

// Takes the whole string or nothing: "12x" fails because the conversion stops before the end, and
// a sign or a leading blank fails at once. `out` may already hold a number above `limit` when this
// returns false, so it is to be used only after true.
bool parseNumber(std::string_view s, std::uint32_t limit, std::uint32_t& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out <= limit;
}

// The list must be in ascending order, since a binary search over an unordered one can miss a
// number that is there.
bool contains(const std::vector<std::uint32_t>& sorted, std::uint32_t n) {
    return std::binary_search(sorted.begin(), sorted.end(), n);
}

// Declared ahead because notComingBack names characters with it before its definition.
std::string codePointName(std::string_view utf8);

// Gives the form shown in messages, "0x81 0x5F", unlike the unspaced form of tool::hexBytes that
// the header fields use. The loop variable is unsigned so that a byte above 0x7F is not widened as
// a negative number.
std::string hexBytes(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s0x%02X", out.empty() ? "" : " ", b);
        out += hex;
    }
    return out;
}

// The first character of `text` that UTF-8 gives back as other bytes (932
// holds some characters twice; the way back takes one form), named with
// its bytes, itself and the bytes it comes back as.
std::string notComingBack(std::string_view text, std::uint16_t codePage) {
    const std::string page = "code page " + std::to_string(codePage);
    for (std::size_t at = 0; at < text.size();) {
        // The step comes from the page, so that a double-byte character is tested as one unit and
        // not as two stray bytes. The loop relies on this length being at least 1.
        const std::size_t n = codepage::characterLength(text.substr(at), codePage);
        const std::string_view one = text.substr(at, n);
        auto utf8 = codepage::toUtf8(one, codePage);
        auto back = utf8 ? codepage::fromUtf8(*utf8, codePage) : std::nullopt;
        // A character that fails to convert in either direction is passed over here; only one that
        // converts both ways and comes back different is named.
        if (utf8 && back && *back != one)
            return "the bytes " + hexBytes(one) + " (" + *utf8 + " " + codePointName(*utf8) + ") at offset " +
                   std::to_string(at) +
                   " come back as " + hexBytes(*back) + " through UTF-8 in " + page +
                   "; write the text with the bytes it comes back as";
        at += n;
    }
    // Reached when each character by itself gives no difference to name although the whole text
    // did differ.
    return "the text does not come back the same through UTF-8 in " + page;
}

// Why a text of a message cannot travel through UTF-8 in the page, or
// nothing when it comes back byte for byte.
std::optional<std::string> untravelled(std::string_view text, std::uint16_t codePage, std::string& utf8) {
    // The result is the reason for failure, so an empty optional means success, and only then is
    // `utf8` written.
    const std::string page = "code page " + std::to_string(codePage);
    codepage::Unconvertible failed;
    auto converted = codepage::toUtf8(text, codePage, &failed);
    if (!converted)
        return page + " has no character for the byte " + failed.what + " at offset " + std::to_string(failed.offset);
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return "the byte 0x00 at offset " + std::to_string(nul) + " cannot stand in a PO file";
    // The whole text is compared first; the walk character by character is done only to word the
    // refusal.
    auto back = codepage::fromUtf8(*converted, codePage);
    if (!back || *back != text) return notComingBack(text, codePage);
    utf8 = std::move(*converted);
    return std::nullopt;
}

// The code point of one character of UTF-8: "U+0153".
std::string codePointName(std::string_view utf8) {
    // Needs exactly one character and at least one byte, as the length of the view decides how the
    // lead byte is masked.
    std::uint32_t point = static_cast<unsigned char>(utf8[0]);
    const std::size_t n = utf8.size();
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For "œ", bytes C5 93, 0xC5 gives 5, and 5 << 6 | 0x13 is 0x153.
    if (n > 1) point &= 0x7Fu >> n;
    for (std::size_t i = 1; i < n; ++i) point = point << 6 | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(point));
    return code;
}

// A character of UTF-8 as itself and its code point: "œ" (U+0153).
std::string characterName(std::string_view utf8) {
    return "\"" + std::string(utf8) + "\" (" + codePointName(utf8) + ")";
}

// A character the page takes only as the bytes of another (932 writes
// "¥" as 0x5C, which reads back as a backslash): the first such, with what
// it would read back as.
struct Changed {
    // Both are UTF-8: the character as the text has it, then what its bytes in the page read back
    // as.
    std::string first, second;
    // Counted in bytes of the UTF-8 text, not of the code page text.
    std::size_t offset = 0;
};

// `bytes` must be what fromUtf8 made of `utf8` in the same page. A successful conversion alone
// does not prove that the character survived, so the bytes are read back and compared.
std::optional<Changed> changedOnTheWay(std::string_view utf8, std::string_view bytes, std::uint16_t codePage) {
    auto back = codepage::toUtf8(bytes, codePage);
    if (back && *back == utf8) return std::nullopt;
    // Character by character, to name the one that changes.
    for (std::size_t at = 0; at < utf8.size();) {
        // The lead byte tells the length: 0xC5 means two bytes, 0xE3 three, 0xF0 four. Anything
        // below 0xC0 advances by one, so the walk ends on any input.
        std::size_t n = 1;
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead >= 0xF0) n = 4;
        else if (lead >= 0xE0) n = 3;
        else if (lead >= 0xC0) n = 2;
        const std::string_view one = utf8.substr(at, n);
        auto held = codepage::fromUtf8(one, codePage);
        auto read = held ? codepage::toUtf8(*held, codePage) : std::nullopt;
        if (read && *read != one) return Changed{std::string(one), *read, at};
        at += n;
    }
    // The whole text differs but no single character does, so the refusal names the start of the
    // text and the whole of what was read back.
    return Changed{std::string(utf8.substr(0, 1)), back.value_or("?"), 0};
}

// The words serve only the comment shown to translators. An unlisted letter is no error: 'X'
// becomes "type X".
std::string typeName(char type) {
    switch (type) {
    case 'I': return "information";
    case 'E': return "error";
    case 'W': return "warning";
    case 'H': return "help";
    case 'P': return "prompt";
    default: return std::string("type ") + type;
    }
}

}  // namespace

// `line` is not part of this text.
std::string MessageRefusal::describe() const { return entry.empty() ? reason : entry + ": " + reason; }

// Export writes this spelling as the msgctxt and import looks entries up by it, so both directions
// must go through here. Four digits are a minimum: 12 with "QRX" and 'E' gives QRX0012E, while
// 12345 keeps its five digits. The buffer has room for the ten digits of the largest 32-bit
// number.
std::string messageIdentifier(std::string_view component, std::uint32_t number, char type) {
    char digits[12];
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
    return std::string(component) + digits + type;
}

// Walks the source once, gathering "#" lines until another kind of line uses or drops them. If a
// number occurs on two message lines, the later one replaces the earlier.
SourceNotes sourceNotes(std::string_view source, std::string file) {
    SourceNotes notes{std::move(file), {}};
    std::string comments;
    std::size_t lineNo = 0;
    while (!source.empty()) {
        ++lineNo;
        // A last line without a newline ends at the end of the source, and the clamp two lines
        // below keeps the removal from running past it.
        const std::size_t nl = std::min(source.find('\n'), source.size());
        std::string_view line = source.substr(0, nl);
        source.remove_prefix(std::min(nl + 1, source.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            comments.clear();
            continue;
        }
        line.remove_prefix(start);
        if (line[0] == '#') {
            line.remove_prefix(1);
            // Just one blank after the "#" goes; deeper indentation is the developer's and stays.
            if (line.starts_with(' ')) line.remove_prefix(1);
            // The separator depends on text gathered so far, so bare "#" lines at the top of a
            // comment leave no empty lines in front.
            comments += (comments.empty() ? "" : "\n") + std::string(line);
            continue;
        }
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        std::uint32_t number = 0;
        // A message line is a number followed by a blank or a tab. "12" alone at the end of a
        // line, or a number above 65535, makes no note.
        if (digits && digits < line.size() && (line[digits] == ' ' || line[digits] == '\t') &&
            parseNumber(line.substr(0, digits), 0xFFFF, number))
            notes.byNumber[number] = {lineNo, comments};
        // Any line that is not a comment uses up the gathered text, whether or not it was a
        // message line, so a comment cannot drift down to a later message.
        comments.clear();
    }
    return notes;
}

// Stops at the first refusal and then gives no document. The header fields are set after the loop
// because the lists they carry are complete only then.
std::optional<Document> messagesToPo(const msgfile::Catalog& catalog, std::uint16_t codePage,
                                     MessageRefusal& refusal, const SourceNotes* notes) {
    auto refuse = [&](std::string entry, std::string why) {
        refusal = {std::move(entry), std::move(why)};
        return std::nullopt;
    };
    if (!codepage::isKnown(codePage)) return refuse("", "code page " + std::to_string(codePage) + " is not 437, 850 or 932");
    // Three characters exactly, because whyUnknown splits an identifier after its third byte, and
    // printable because they become part of each msgctxt.
    if (catalog.component.size() != 3 ||
        !std::all_of(catalog.component.begin(), catalog.component.end(), identifierByte))
        return refuse("", "the component identifier \"" + catalog.component +
                              "\" is not three printable ASCII characters, as a PO identifier needs");
    // The test for no records comes first, as size() - 1 would wrap around on an empty list. One
    // record at 65535 passes; two starting there reach 65536 and are refused.
    if (catalog.records.empty() || catalog.first + catalog.records.size() - 1 > 0xFFFF)
        return refuse("", "the file holds no messages, or numbers past 65535");

    Document document;
    // One letter per present message in number order. startRecords hands them out again in that
    // order, so an absent number must add none.
    std::string types;
    std::vector<std::uint32_t> absent, unterminated;
    std::string absentRecords;
    for (std::size_t i = 0; i < catalog.records.size(); ++i) {
        const std::uint32_t number = catalog.first + static_cast<std::uint32_t>(i);
        const std::string& record = catalog.records[i];
        const std::string named = "message " + std::to_string(number);
        // Has to come before isAbsentRecord, which would count an empty record as absent and lose
        // the difference.
        if (record.empty()) return refuse(named, "the record is empty: it has no type letter");
        if (isAbsentRecord(record)) {
            absent.push_back(number);
            // A plain "?" is what import assumes for an absent number, so only other bytes need to
            // be written down.
            if (record != "?") {
                if (!absentRecords.empty()) absentRecords += ' ';
                absentRecords += std::to_string(number) + "=" + tool::hexBytes(record, tool::HexCase::Upper);
            }
            continue;
        }
        const char type = record[0];
        // The type byte becomes the last character of the msgctxt and one character of the types
        // field. A '?' cannot arrive here, as such records were taken as absent above.
        if (!identifierByte(type))
            return refuse(named, "the type byte " + tool::hexBytes(record.substr(0, 1), tool::HexCase::Upper) +
                                     " is no printable ASCII letter, as a PO identifier needs");
        std::string_view text = std::string_view(record).substr(1);
        // The size test guards the subtraction: for a text shorter than two bytes it would wrap
        // and substr would throw.
        const bool terminated = text.size() >= 2 && text.substr(text.size() - 2) == kLineEnd;
        if (terminated) text.remove_suffix(2);
        else unterminated.push_back(number);
        Entry entry;
        entry.context = messageIdentifier(catalog.component, number, type);
        // On success this call also fills entry.id with the UTF-8 text, which the steps below rely
        // on.
        if (auto why = untravelled(text, codePage, entry.id)) return refuse(entry.context, *why);
        // The flag is for the PO's readers; import works out the insertion points again from the
        // texts themselves.
        if (insertionPoints(entry.id) != 0) entry.formats.push_back("qt-format");
        entry.extractedComments = "message " + std::to_string(number) + ", " + typeName(type);
        if (!terminated) entry.extractedComments += "; no line end follows the text";
        // Without a line end the product's closing zero lands on the text's
        // last character: a last blank is there to take it.
        if (notes)
            if (auto note = notes->byNumber.find(number); note != notes->byNumber.end()) {
                entry.references.emplace_back(notes->file, note->second.line);
                if (!note->second.comments.empty()) entry.extractedComments += "\n" + note->second.comments;
            }
        // The marks are taken from the code page bytes and import checks them against code page
        // bytes as well, whereas the sum is taken over the UTF-8 msgid, which is what recordFor
        // sums again.
        TextMarks marks = marksFor(text, !terminated, std::nullopt);
        marks.sum = textSum(entry.id);
        entry.extractedComments += "\n" + marksComment(marks);
        types += type;
        document.entries.push_back(std::move(entry));
    }
    // readMessageHeader insists on source, component, first, last, index, code page and types; the
    // lists of absent and unterminated numbers may be missing there and then count as empty.
    document.setHeaderField(field::kSource, kMessagesSource);
    document.setHeaderField(field::kComponent, catalog.component);
    document.setHeaderField(field::kFirst, std::to_string(catalog.first));
    document.setHeaderField(field::kLast, std::to_string(catalog.first + catalog.records.size() - 1));
    document.setHeaderField(field::kIndex, catalog.wideIndex ? "32" : "16");
    document.setHeaderField(field::kCodePage, std::to_string(codePage));
    // Said only when it matters, so that a 437 template of a file that
    // records nothing is what it always was.
    if (catalog.codePage != 0)
        document.setHeaderField(field::kRecordedCodePage, std::to_string(catalog.codePage));
    else if (codePage != 437)
        document.setHeaderField(field::kRecordedCodePage, kNothingRecorded);
    document.setHeaderField(field::kTypes, types);
    document.setHeaderField(field::kAbsent, formatNumberList(absent));
    document.setHeaderField(field::kAbsentRecords, absentRecords);
    document.setHeaderField(field::kUnterminated, formatNumberList(unterminated));
    return document;
}

// Only the presence of the field and the word "none" count; a page number in it is not used. A PO
// whose field says 932, compiled in 850, records 850. Without the field, 437 records 0 and 932
// records 932.
std::uint16_t codePageToRecord(const Document& document, std::uint16_t codePage) {
    const auto recorded = document.headerField(field::kRecordedCodePage);
    if (!recorded) return codePage == 437 ? 0 : codePage;
    return *recorded == kNothingRecorded ? 0 : codePage;
}

// The checks build on one another: the range must be known before the number lists are tested
// against it, and the absent list before the type letters can be counted. `why` is set whenever
// nothing is returned.
std::optional<MessageLayout> readMessageHeader(const Document& document, std::string& why) {
    auto fail = [&](std::string reason) {
        why = std::move(reason);
        return std::nullopt;
    };
    // Tests that the field exists, not what it holds; an empty value passes here and is judged by
    // the checks further down.
    auto required = [&](std::string_view name, std::string& value) {
        auto v = document.headerField(name);
        if (!v) return false;
        value = *v;
        return true;
    };
    const std::string made = " (a PO made by qrxnl po messages has it)";
    std::string source, component, first, last, index, codePage, types;
    // Looked at before the other fields, so that a PO of another kind is told so and not that some
    // field is missing.
    if (!required(field::kSource, source)) return fail("the header has no " + std::string(field::kSource) + " field" + made);
    if (source != kMessagesSource)
        return fail("the header's " + std::string(field::kSource) + " is \"" + source + "\", not messages");
    for (auto [name, value] : {std::pair{field::kComponent, &component}, {field::kFirst, &first},
                               {field::kLast, &last}, {field::kIndex, &index}, {field::kCodePage, &codePage},
                               {field::kTypes, &types}})
        if (!required(name, *value)) return fail("the header has no " + std::string(name) + " field" + made);

    MessageLayout layout;
    if (component.size() != 3 || !std::all_of(component.begin(), component.end(), identifierByte))
        return fail("the header's component \"" + component + "\" is not three printable ASCII characters");
    layout.component = component;
    // Equal numbers are a valid range of one message; only a last below the first is refused.
    std::uint32_t v = 0, w = 0;
    if (!parseNumber(first, 0xFFFF, v) || !parseNumber(last, 0xFFFF, w) || w < v)
        return fail("the header's numbers " + first + " to " + last + " are no range within 0 to 65535");
    // The limit of 0xFFFF was enforced just above, so neither cast loses anything.
    layout.first = static_cast<std::uint16_t>(v);
    layout.last = static_cast<std::uint16_t>(w);
    if (index != "16" && index != "32") return fail("the header's index is \"" + index + "\", not 16 or 32");
    layout.wideIndex = index == "32";
    if (!parseNumber(codePage, 0xFFFF, v) || !codepage::isKnown(static_cast<std::uint16_t>(v)))
        return fail("the header's code page \"" + codePage + "\" is not 437, 850 or 932");
    layout.codePage = static_cast<std::uint16_t>(v);

    auto numbers = [&](std::string_view name, std::vector<std::uint32_t>& into) {
        std::string reason;
        // These two fields are optional: a missing one is read as an empty value.
        auto list = parseNumberList(document.headerField(name).value_or(""), 0xFFFF, reason);
        if (!list) {
            why = "the header's " + std::string(name) + ": " + reason;
            return false;
        }
        // A number outside the range would be subtracted from the count of present messages
        // without startRecords ever meeting it.
        for (std::uint32_t n : *list)
            if (n < layout.first || n > layout.last) {
                why = "the header's " + std::string(name) + " names " + std::to_string(n) + ", outside " + first +
                      " to " + last;
                return false;
            }
        into = std::move(*list);
        return true;
    };
    // The lambda has already set `why`, so this does not go through `fail`.
    if (!numbers(field::kAbsent, layout.absent) || !numbers(field::kUnterminated, layout.unterminated))
        return std::nullopt;

    // Words parted by blanks, each one NUMBER=HEX: "20=480D0A" gives number 20 the bytes H, CR,
    // LF.
    const std::string records = document.headerField(field::kAbsentRecords).value_or("");
    for (std::size_t at = 0; at < records.size();) {
        if (records[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(records.find(' ', at), records.size());
        const std::string word = records.substr(at, end - at);
        at = end;
        // A word without '=' must be refused before eq + 1 is used, since npos + 1 is 0 and the
        // whole word would be taken as hex. Empty bytes have their own test because isAbsentRecord
        // accepts them.
        const std::size_t eq = word.find('=');
        std::uint32_t n = 0;
        std::string bytes;
        if (eq == std::string::npos || !parseNumber(std::string_view(word).substr(0, eq), 0xFFFF, n) ||
            !unhexBytes(std::string_view(word).substr(eq + 1), bytes) || !isAbsentRecord(bytes) || bytes.empty())
            return fail("the header's " + std::string(field::kAbsentRecords) + ": \"" + word +
                        "\" is not NUMBER=HEX of an absent record");
        // Bytes for a number that is not listed as absent would never be used, as startRecords
        // looks them up for absent numbers only.
        if (!contains(layout.absent, n) || layout.absentRecords.count(n))
            return fail("the header's " + std::string(field::kAbsentRecords) + " names " + std::to_string(n) +
                        ", which " + std::string(field::kAbsent) + " does not list or which it names twice");
        layout.absentRecords[n] = std::move(bytes);
    }
    for (std::uint32_t n : layout.unterminated)
        if (contains(layout.absent, n))
            return fail("the header lists " + std::to_string(n) + " both as absent and as a record without a line end");

    // From 1 to 30 with two absent numbers, 28 messages are present and 28 letters are needed. The
    // count rests on the absent list naming each number once.
    const std::size_t present = layout.last - layout.first + 1u - layout.absent.size();
    if (types.size() != present)
        return fail("the header's " + std::string(field::kTypes) + " has " + std::to_string(types.size()) +
                    " letters for " + std::to_string(present) + " present messages");
    // '?' is printable, so it needs its own test: as a type letter it would make a record that
    // reads as absent.
    for (char t : types)
        if (!identifierByte(t) || t == '?')
            return fail("the header's " + std::string(field::kTypes) + " holds a character that is no type letter");
    layout.types = std::move(types);
    return layout;
}

namespace {

// The template's present messages by identifier, and each number's
// identifier (empty for an absent number).
struct TemplateIdentifiers {
    // The key includes the type letter, so an entry with a changed letter is not found and
    // whyUnknown explains it.
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    // Indexed by the number less the layout's first number, like the catalog's records.
    std::vector<std::string> spelled;
};

// Every number's record, the absent ones as the header gives them and the
// present ones left empty to be filled from their entries.
TemplateIdentifiers startRecords(const MessageLayout& layout, msgfile::Catalog& catalog, MessageImportCounts& counts) {
    // The catalog must arrive without records. Exactly one is added per number, absent or not,
    // which lets messagesFromPo address a record as number minus first.
    TemplateIdentifiers ids;
    ids.spelled.resize(layout.last - layout.first + 1u);
    std::size_t typeAt = 0;
    // The counter is wider than the 16-bit bounds so that the loop can end when the last number is
    // 65535.
    for (std::uint32_t n = layout.first; n <= layout.last; ++n) {
        const std::size_t i = n - layout.first;
        if (contains(layout.absent, n)) {
            auto bytes = layout.absentRecords.find(n);
            catalog.records.push_back(bytes == layout.absentRecords.end() ? "?" : bytes->second);
            ++counts.absent;
            continue;
        }
        catalog.records.emplace_back();
        // The letter index moves on for present numbers only. With first 1, number 2 absent and
        // types "EI", number 1 gets E and number 3 gets I.
        ids.spelled[i] = messageIdentifier(layout.component, n, layout.types[typeAt++]);
        ids.numbers.emplace(ids.spelled[i], n);
    }
    return ids;
}

// msgmerge keeps the translation's own header, whose X-Qrx fields then
// describe the older file.
constexpr std::string_view kStaleHeader =
    "; if the PO was merged with a newer template, its header still describes the old file: take the template's "
    "header (sed '/^$/q' NEW.pot >header.pot && msgcat --use-first header.pot THIS.po -o THIS.po), or compile "
    "with --template NEW.pot";

// Why an identifier is none of the template's; `meant` is set when it is a
// template message's identifier with another type letter.
std::string whyUnknown(const MessageLayout& layout, const TemplateIdentifiers& ids, const std::string& id,
                       std::optional<std::uint32_t>& meant, bool headerFromTemplate) {
    // The advice about an old header makes sense only when the layout came from the translation's
    // own header, so it is dropped when a template supplied it.
    const std::string staleHint = headerFromTemplate ? "" : std::string(kStaleHeader);
    std::string_view rest = id;
    if (rest.substr(0, 3) != layout.component)
        return "the template's identifiers begin with its component " + layout.component;
    rest.remove_prefix(3);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    std::uint32_t n = 0;
    // Covers an identifier with no digits after the component too, as parseNumber refuses an empty
    // string.
    if (!parseNumber(rest.substr(0, digits), 0xFFFF, n)) return std::string("no message of the template has this identifier");
    if (n < layout.first || n > layout.last)
        return "no message of the template has this identifier: its messages are " + std::to_string(layout.first) +
               " to " + std::to_string(layout.last) + staleHint;
    if (contains(layout.absent, n)) return "message " + std::to_string(n) + " is absent in the template" + staleHint;
    // Never empty here, because absent numbers have returned above.
    const std::string& own = ids.spelled[n - layout.first];
    // Spelled as the template spells identifiers, with another letter.
    if (rest.size() == digits + 1 && messageIdentifier(layout.component, n, rest[digits]) == id) {
        // For a template message QRX0012E, QRX0012W arrives here. QRX12E does not: spelled again
        // it becomes QRX0012E, which differs from what was given, so it gets the general answer
        // below.
        meant = n;
        return "the template's message " + std::to_string(n) + " is " + own + ": a type letter cannot change";
    }
    return "no message of the template has this identifier; message " + std::to_string(n) + " is " + own;
}

// The record an entry's text makes in the code page: its type letter, the
// text and, unless the template's record has none, the line end; none,
// with `why`, when the text cannot be that record.
std::optional<std::string> recordFor(const Entry& entry, bool unterminated, std::uint16_t codePage,
                                     const std::string* original, std::string& why, std::vector<std::string>& warnings) {
    // An untranslated entry sends its msgid through the same conversion, so it yields the original
    // text again.
    const bool translated = entry.translated();
    const std::string& text = translated ? entry.translation : entry.id;
    const std::string whose = translated ? "the translation" : "the original text";
    const std::string page = "code page " + std::to_string(codePage);
    const auto marks = marksOf(entry);
    // With a template the msgid is compared with the real text, and the refusal can quote it. The
    // sum below is the substitute when no template text is known, and can only tell that something
    // differs.
    if (original && *original != entry.id) {
        why = "the msgid is not the template's text, which is \"" + *original +
              "\": put it back as the msgid (msgmerge --previous with the template does, marking the entry fuzzy) "
              "and translate only the msgstr";
        return std::nullopt;
    }
    if (!original && marks && marks->sum && textSum(entry.id) != *marks->sum) {
        why = "the msgid is not the template's text (its sum differs): the original text is the one the product "
              "looks for; put the template's msgid back (msgmerge --previous with the template shows it as \"#| "
              "msgid\"; --template TEMPLATE.pot names it here) and translate only the msgstr";
        return std::nullopt;
    }
    if (translated) {
        // Compared for translations only, as an untranslated entry would be compared with itself.
        const std::uint16_t want = insertionPoints(entry.id), got = insertionPoints(entry.translation);
        if (want != got) {
            why = want == 0 ? "the original has no insertion points; the translation has " + describeInsertionPoints(got)
                  : got == 0 ? "the translation has no insertion points; the original has " + describeInsertionPoints(want)
                             : "the translation has the insertion points " + describeInsertionPoints(got) +
                                   "; the original has " + describeInsertionPoints(want);
            why += ": keep each of the original's, in any order";
            return std::nullopt;
        }
    }
    codepage::Unconvertible failed;
    auto bytes = codepage::fromUtf8(text, codePage, &failed);
    if (!bytes) {
        // Two kinds of failure arrive in one field. A four-character value beginning with 0x, or
        // the words "the end", is taken as malformed UTF-8; anything else is taken as the
        // character the page lacks.
        const bool notUtf8 = (failed.what.size() == 4 && failed.what.starts_with("0x")) || failed.what == "the end";
        why = notUtf8 ? whose + " is not UTF-8 at byte " + std::to_string(failed.offset) + " (" + failed.what + ")"
                      : page + " cannot hold " + characterName(failed.what) + ", at byte " +
                            std::to_string(failed.offset) + " of " + whose;
        return std::nullopt;
    }
    // fromUtf8 can succeed by putting another character's bytes in place, so success there is not
    // enough.
    if (auto changed = changedOnTheWay(text, *bytes, codePage)) {
        why = page + " cannot hold " + characterName(changed->first) + ": it would read back as " +
              characterName(changed->second) + ", at byte " + std::to_string(changed->offset) + " of " + whose;
        return std::nullopt;
    }
    if (translated && marks) {
        // An empty answer means that the marks hold. An untranslated text skips this, being the
        // text they were taken from.
        if (auto broken = marksBroken(*marks, *bytes, "the product writes the text's closing zero over its last character");
            !broken.empty()) {
            why = broken;
            return std::nullopt;
        }
    }
    // The closing zero over the last byte of a double-byte character leaves
    // its lead byte alone before the zero, which no reader takes as text.
    if (translated && unterminated && !text.empty()) {
        // Steps back over continuation bytes to the start of the last character: for one ending in
        // E3 81 82 it goes back two. If that character takes more than one byte in the page, a
        // warning is added, but the record is still made.
        std::size_t last = text.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
        if (auto held = codepage::fromUtf8(std::string_view(text).substr(last), codePage); held && held->size() > 1)
            warnings.push_back("the text ends in a double-byte character with no blank after it: the product's "
                               "closing zero takes its second byte and leaves the first alone; end the text with a "
                               "blank");
    }
    // The letter is the last character of the msgctxt. The caller has found that identifier in the
    // template, so it is not empty and its letter is the template's.
    std::string record = entry.context.substr(entry.context.size() - 1) + *bytes;
    if (!unterminated) record += kLineEnd;
    // An H entry with no text and a line end comes to exactly these bytes and would be read as
    // absent. Other letters may have an empty text.
    if (record == kAbsentMarker) {
        why = whose + " would make the record the absent marker, H and a line end";
        return std::nullopt;
    }
    return record;
}

// An entry without an identifier, named by the start of its text: at most
// 40 bytes, cut between characters.
std::string namedByText(const Entry& entry) {
    // The cut moves back while it stands on a continuation byte. With a three-byte character at
    // bytes 39 to 41, it goes from 40 to 39 and the character is left out whole.
    std::size_t cut = std::min<std::size_t>(entry.id.size(), 40);
    while (cut < entry.id.size() && cut > 0 && (static_cast<unsigned char>(entry.id[cut]) & 0xC0) == 0x80) --cut;
    return "msgid \"" + entry.id.substr(0, cut) + (cut < entry.id.size() ? "...\"" : "\"");
}

}  // namespace

// A bad header or code page ends the work at once, since no entry can be judged without them.
// After that each entry adds at most one refusal. `counts` and `refusals` are added to, not reset,
// and may have changed even when nothing is returned.
std::optional<msgfile::Catalog> messagesFromPo(const Document& document, const MessageImportOptions& options,
                                               MessageImportCounts& counts, std::vector<MessageRefusal>& refusals) {
    // The caller's list may already hold refusals, so failure is judged by growth and not by the
    // list being non-empty.
    const std::size_t refusedBefore = refusals.size();
    std::string why;
    const Document* const original = options.templateDocument;
    auto layout = readMessageHeader(original ? *original : document, why);
    if (!layout) {
        refusals.push_back({"", original ? "the template: " + why : why});
        return std::nullopt;
    }
    std::map<std::string, std::string, std::less<>> originals;  // the template's msgids by msgctxt
    if (original)
        for (const Entry& e : original->entries)
            if (!e.obsolete) originals.emplace(e.context, e.id);
    const std::uint16_t codePage = options.codePage.value_or(layout->codePage);
    // The header's page was checked while it was read, but one given in the options was not.
    if (!codepage::isKnown(codePage)) {
        refusals.push_back({"", "code page " + std::to_string(codePage) + " is not 437, 850 or 932"});
        return std::nullopt;
    }

    // Its code page stays unset until the end, when it is known which one to record.
    msgfile::Catalog catalog{layout->component, layout->first, layout->wideIndex, {}};
    const TemplateIdentifiers ids = startRecords(*layout, catalog, counts);
    std::set<std::uint32_t> seen;        // numbers whose entry was met
    std::set<std::uint32_t> misspelled;  // numbers an entry stood for under a changed type letter
    // Holds 0 for an entry without a known line, and the refusal of a duplicate is then worded
    // without a line number.
    std::map<std::uint32_t, std::size_t> firstLine;
    for (const Entry& entry : document.entries) {
        if (entry.obsolete) continue;
        auto refuse = [&](std::string name, std::string reason) {
            refusals.push_back({std::move(name), std::move(reason), entry.line});
        };
        if (entry.context.empty()) {
            refuse(namedByText(entry), "the entry has no identifier (msgctxt)");
            continue;
        }
        auto found = ids.numbers.find(entry.context);
        if (found == ids.numbers.end()) {
            std::optional<std::uint32_t> meant;
            refuse(entry.context, whyUnknown(*layout, ids, entry.context, meant, original != nullptr));
            // The template's message it stands for is not reported missing too.
            if (meant) misspelled.insert(*meant);
            continue;
        }
        const std::uint32_t number = found->second;
        // The number is marked as met before the checks below, so an entry refused for plural
        // forms, fuzziness or its text is not reported as missing as well. A second entry never
        // replaces the first.
        if (!seen.insert(number).second) {
            const std::size_t first = firstLine[number];
            refuse(entry.context, "the identifier is given twice; the first entry is " +
                                      (first ? "at line " + std::to_string(first) : std::string("before it")) +
                                      ": keep one of them");
            continue;
        }
        firstLine[number] = entry.line;
        if (!entry.plural.empty()) {
            refuse(entry.context, "the entry has plural forms (msgid_plural, msgstr[N]), which a message file cannot "
                                  "hold: give it one msgid and one msgstr, as the template has it");
            continue;
        }
        // Applies to fuzzy entries with or without a translation.
        if (entry.fuzzy && !options.useFuzzy) {
            refuse(entry.context, "the entry is fuzzy: review the translation and remove the fuzzy flag, or compile "
                                  "with --use-fuzzy");
            continue;
        }
        std::vector<std::string> warnings;
        // Without a template the map is empty, and the null pointer makes recordFor fall back on
        // the sum in the marks.
        const auto known = originals.find(entry.context);
        auto record = recordFor(entry, contains(layout->unterminated, number), codePage,
                                known == originals.end() ? nullptr : &known->second, why, warnings);
        for (auto& w : warnings) counts.warnings.push_back({entry.context, std::move(w), entry.line});
        if (!record) {
            refuse(entry.context, why);
            continue;
        }
        // In range, because the lookup gives only numbers that startRecords has made a record for.
        catalog.records[number - layout->first] = std::move(*record);
        if (!entry.translated()) ++counts.untranslated;
        else {
            ++counts.translated;
            counts.fuzzy += entry.fuzzy;
        }
    }
    // Absent numbers have an empty identifier and are passed over. These refusals follow those of
    // the entries and come in number order.
    for (std::uint32_t n = layout->first; n <= layout->last; ++n) {
        const std::string& id = ids.spelled[n - layout->first];
        if (!id.empty() && !seen.count(n) && !misspelled.count(n)) refusals.push_back({id, "the template's message is not in the PO"});
    }
    if (refusals.size() != refusedBefore) return std::nullopt;
    // Whether to record a page is read from the translated PO, even when a template's header
    // supplied the layout; the page itself is the one the texts were converted to.
    catalog.codePage = codePageToRecord(document, codePage);
    return catalog;
}

}  // namespace qrx::po
