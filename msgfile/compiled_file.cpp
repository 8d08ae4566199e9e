// The compiled form of message files: building one, and reading one back
// by positioned reads with every offset checked first.
#include <algorithm>
#include <array>

#include "msgfile/msgfile.h"
#include "msgfile/msgfile_detail.h"

namespace qrx::msgfile {

using namespace detail;

// Shared by build, which refuses other pages, and recordedCodePage, which ignores them. 0 is not
// among them, so build lets it through separately as "not recorded".
bool isRecordableCodePage(std::uint16_t codePage) {
    return codePage == 437 || codePage == 850 || codePage == 932;
}

// A short header, a missing mark and an unlisted page all give 0 and not an error, so such a file
// can still be read.
std::uint16_t recordedCodePage(std::span<const std::uint8_t> header) {
    if (header.size() < kCodePageAt + 2 || header[kCodePageMark] != 'C' || header[kCodePageMark + 1] != 'P') return 0;
    const auto page = static_cast<std::uint16_t>(le(header, kCodePageAt, 2));
    return isRecordableCodePage(page) ? page : 0;
}

// All sizes are checked before any output is made, so a failure sets `error` and leaves no partial
// file. The header and index are then filled in place and the records appended behind them.
std::optional<std::vector<std::uint8_t>> build(const Catalog& catalog, Error& error) {
    if (catalog.codePage != 0 && !isRecordableCodePage(catalog.codePage)) {
        error = {0, "a message file records code page 437, 850 or 932, not " + std::to_string(catalog.codePage)};
        return std::nullopt;
    }
    if (catalog.component.size() != 3) {
        error = {0, "the component identifier has three characters"};
        return std::nullopt;
    }
    // The header stores the count less one in 16 bits: 65536 messages become 0xFFFF, and an empty
    // catalog could not be expressed.
    if (catalog.records.empty() || catalog.records.size() > 0x10000) {
        error = {0, "a message file holds 1 to 65536 messages"};
        return std::nullopt;
    }
    // At least one record is certain here, so the subtraction cannot wrap. From 65000, 536
    // messages end at 65535 and pass; 537 are refused.
    if (catalog.first + catalog.records.size() - 1 > 0xFFFF) {
        error = {0, "message numbers pass 65535"};
        return std::nullopt;
    }
    const int width = catalog.wideIndex ? 4 : 2;
    // A record's length is not stored. It is the distance to the next entry, so the last record
    // needs an entry behind it.
    const std::size_t entries = catalog.records.size() + 1;  // the last marks the end
    const std::uint64_t limit = catalog.wideIndex ? 0xFFFFFFFFull : 0xFFFFull;
    // Offsets count from the start of the file, so the header and index use up part of the limit
    // before the first record.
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
        // An empty record would not survive a round trip, since readRecord returns it as "?".
        if (r.empty()) {
            error = {0, "message " + number + " needs its type letter"};
            return std::nullopt;
        }
        if (r.size() > kMaxRecord) {
            error = {0, "message " + number + " is " + std::to_string(r.size()) +
                            " bytes long; the library reads records of at most 65535 bytes"};
            return std::nullopt;
        }
        // The running size is the offset at which record i ends, so the error names the first
        // message that does not fit.
        size += r.size();
        if (size > limit) {
            error = {0, "message " + number + " ends at offset " + std::to_string(size) + ", past what a " +
                            (catalog.wideIndex ? "32-bit index can hold" : "16-bit index can hold; use index 32")};
            return std::nullopt;
        }
    }
    // The vector starts out zeroed, so header bytes not set below stay 0, the code page mark among
    // them.
    std::vector<std::uint8_t> out(kHeaderSize + entries * width);
    std::copy(std::begin(kSignature), std::end(kSignature), out.begin());
    std::copy(catalog.component.begin(), catalog.component.end(), out.begin() + 8);
    putLe(out, 11, static_cast<std::uint32_t>(catalog.records.size() - 1), 2);  // K: F..F+K served
    putLe(out, 13, catalog.first, 2);
    // The flag is inverted: 0 means 32-bit entries, and both readers take any other value as
    // 16-bit.
    out[15] = catalog.wideIndex ? 0 : 1;
    if (catalog.codePage != 0) {
        out[kCodePageMark] = 'C';
        out[kCodePageMark + 1] = 'P';
        putLe(out, kCodePageAt, catalog.codePage, 2);
    }
    // Three records of 5, 1 and 7 bytes under a 16-bit index start at 31 + 4 * 2 = 39, and the
    // entries are 39, 44, 45 and 52.
    std::size_t offset = out.size();
    for (std::size_t i = 0; i < entries; ++i) {
        putLe(out, kHeaderSize + i * width, static_cast<std::uint32_t>(offset), width);
        if (i < catalog.records.size()) offset += catalog.records[i].size();
    }
    for (const auto& r : catalog.records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

namespace {

// The header fields that findRecord needs. `count` is one less than the number of messages, and
// `width` is the size of an index entry in bytes.
struct Layout {
    std::uint16_t count;  // K
    std::uint16_t first;  // F
    int width;
};

// Checks only that the header is there; recordAt checks the index entries when it uses them.
std::optional<Layout> readLayout(std::span<const std::uint8_t> file) {
    if (file.size() < kHeaderSize) return std::nullopt;
    Layout l{static_cast<std::uint16_t>(le(file, 11, 2)), static_cast<std::uint16_t>(le(file, 13, 2)),
             file[15] != 0 ? 2 : 4};
    return l;
}

// Record i, checked against the file; nothing when it lies outside.
std::optional<std::string_view> recordAt(std::span<const std::uint8_t> file, const Layout& l, std::size_t i) {
    // With 16-bit entries, record 2 has its entry at 31 + 2 * 2 = 35, and bytes 35 to 38 must
    // exist because its end is the entry behind.
    std::size_t entry = kHeaderSize + i * l.width;
    if (entry + 2 * l.width > file.size()) return std::nullopt;
    std::uint32_t start = le(file, entry, l.width);
    std::uint32_t end = le(file, entry + l.width, l.width);
    // Together the two tests keep both ends inside the file. Equal offsets pass and give an empty
    // view.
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
    std::uint16_t codePage = 0;
    std::vector<std::uint32_t> offsets;  // one per message and one for the end
    // Valid only after readIndex succeeded, which leaves at least two offsets; on an empty vector
    // the subtraction would wrap.
    std::size_t messages() const { return offsets.size() - 1; }
};

// Reads the header, then the index in one piece, and compares each message's two offsets with the
// file size. Later code relies on these checks and does not repeat them.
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
    // Widened before adding, so a stored 0xFFFF gives 65536 and not 0.
    const std::size_t count = le(header, 11, 2) + std::size_t{1};
    index.first = static_cast<std::uint16_t>(le(header, 13, 2));
    index.wideIndex = header[15] == 0;
    index.codePage = recordedCodePage(header);
    if (index.first + count - 1 > 0xFFFF) return fail("message numbers pass 65535");
    // The library skips to a 16-bit entry by a 16-bit product.
    if (!index.wideIndex && count > kMaxNarrowEntries)
        return fail("the 16-bit index of " + std::to_string(count) + " messages runs past offset 65535");
    const int width = index.wideIndex ? 4 : 2;
    // Entries as far as the file holds them; a message is served only when
    // the entry behind its own is there too.
    const std::uint64_t held = std::min<std::uint64_t>(count + 1, (size - kHeaderSize) / width);
    // Sized by what the file holds, not by what the header claims. A 40-byte file with 16-bit
    // entries holds (40 - 31) / 2 = 4 of them, so if it claims ten messages, the loop below can
    // accept three at most.
    std::vector<std::uint8_t> entries(held * width);
    // With no entry held there is nothing to read, and the loop then fails on the first message.
    if (!entries.empty() && !file.readAt(kHeaderSize, entries, why)) return fail(why);
    for (std::size_t i = 0; i < held; ++i) index.offsets.push_back(le(entries, i * width, width));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(index.first + i);
        if (i + 1 >= held) return fail("the index entry of message " + number + " lies past the end of the file");
        const std::uint32_t start = index.offsets[i], end = index.offsets[i + 1];
        if (start > end || end > size) return fail("the index entry of message " + number + " points outside the file");
        if (end - start > kMaxRecord)
            return fail("message " + number + " is " + std::to_string(end - start) +
                        " bytes long; the library reads records of at most 65535 bytes");
    }
    return index;
}


// Reads record i after readIndex checked it; an empty record reads as "?".
bool readRecord(FileSource& file, const Index& index, std::size_t i, std::string& record, Error& error) {
    // The difference cannot wrap because readIndex refused any start beyond its end. Resizing also
    // drops what a reused buffer held before.
    record.resize(index.offsets[i + 1] - index.offsets[i]);
    std::string why;
    if (!file.readAt(index.offsets[i], {reinterpret_cast<std::uint8_t*>(record.data()), record.size()}, why)) {
        error = {0, why};
        return false;
    }
    if (record.empty()) record = "?";
    return true;
}

}  // namespace

bool MemorySource::readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& why) {
    // Written as a subtraction because offset + into.size() could overflow; the first test keeps
    // the subtraction itself from wrapping.
    if (offset > bytes_.size() || bytes_.size() - offset < into.size()) {
        why = "the file ends early";
        return false;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
}

// Wraps the bytes in a MemorySource so that this and dump share the same checks. A failure at any
// record discards the whole catalog.
std::optional<Catalog> read(std::span<const std::uint8_t> file, Error& error) {
    MemorySource source(file);
    auto index = readIndex(source, error);
    if (!index) return std::nullopt;
    Catalog catalog{index->component, index->first, index->wideIndex, {}, index->codePage};
    for (std::size_t i = 0; i < index->messages(); ++i) {
        std::string record;
        if (!readRecord(source, *index, i, record, error)) return std::nullopt;
        catalog.records.push_back(std::move(record));
    }
    return catalog;
}

bool dump(FileSource& file, const std::function<bool(std::string_view)>& write, Error& error) {
    auto index = readIndex(file, error);
    if (!index) return false;
    // Nothing is written until the whole index has passed. A read error further on, however, comes
    // after earlier lines have already gone out.
    if (!write(formatHeader(index->component, index->first, index->wideIndex, index->codePage))) return false;
    std::string record;
    const std::size_t records = index->messages();
    for (std::size_t i = 0; i < records; ++i) {
        if (!readRecord(file, *index, i, record, error)) return false;
        if (!write(formatRecord(index->first + static_cast<std::uint32_t>(i), record, i + 1 == records,
                                index->codePage)))
            return false;
    }
    return true;
}

// Looks only at the header and the two index entries of the wanted record, so damage elsewhere in
// the index does not matter. The returned views point into `file` and last only as long as its
// bytes.
std::optional<std::string_view> findRecord(std::span<const std::uint8_t> file, std::uint16_t number,
                                            std::string_view* component) {
    auto layout = readLayout(file);
    if (!layout) return std::nullopt;
    // The first test keeps the difference from going negative. `count` is one less than the number
    // of messages, hence > and not >=: first 100 with count 2 serves 100 to 102.
    if (number < layout->first || number - layout->first > layout->count) return std::nullopt;
    auto record = recordAt(file, *layout, number - layout->first);
    // An empty record, one starting with '?' and one that is exactly "H\r\n" all count as absent.
    // `component` is then left untouched.
    if (!record || record->empty() || (*record)[0] == '?' || *record == "H\r\n") return std::nullopt;
    if (component) *component = std::string_view(reinterpret_cast<const char*>(file.data()) + 8, 3);
    return record;
}


}  // namespace qrx::msgfile
