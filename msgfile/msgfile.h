// Message files: the compiled form read by the library and the kernel, a
// plain-text source form, and conversions between them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::msgfile {

// One message file. records[i] holds the complete record of message
// first + i: its type letter followed by its text bytes.
struct Catalog {
    std::string component;  // exactly three characters
    std::uint16_t first = 0;
    bool wideIndex = false;  // 32-bit index entries instead of 16-bit ones
    std::vector<std::string> records;
    // The code page of the texts, recorded in header bytes the library's
    // reader does not examine; 0 when not recorded (the file says nothing,
    // and its header bytes stay as they always were).
    std::uint16_t codePage = 0;
};

// True for the code pages a file can record: 437, 850, 932.
bool isRecordableCodePage(std::uint16_t codePage);

// The code page the header of a compiled file records (its first 20 bytes
// suffice), or 0 when it records none.
std::uint16_t recordedCodePage(std::span<const std::uint8_t> header);

struct Error {
    int line = 0;  // 0 when not tied to a source line
    std::string message;
};

// Source text to catalog, or the first error found. The source's texts are
// read in its code page: its own "codepage" line, else `codePage` (0: single
// bytes). Under 932 the second byte of a double-byte character is taken as
// it stands, so a 0x5C there is not a backslash; a source line and a
// `codePage` that disagree are an error.
std::optional<Catalog> parseSource(std::string_view source, Error& error, std::uint16_t codePage = 0);
// Catalog to source text; parseSource(formatSource(c)) gives c back.
std::string formatSource(const Catalog& catalog);

// Catalog to the compiled file, or an error naming the message when the
// library could not read it back as written (a record over 65535 bytes, an
// offset the chosen index cannot hold, numbers past 65535).
std::optional<std::vector<std::uint8_t>> build(const Catalog& catalog, Error& error);
// A compiled file read piece by piece, as the library reads it: its size
// and positioned reads.
class FileSource {
public:
    virtual ~FileSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly into.size() bytes from offset, or false with the reason.
    virtual bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& why) = 0;
};

// A compiled file held in memory.
class MemorySource final : public FileSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, std::span<std::uint8_t> into, std::string& why) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// The compiled file back to a catalog. Validates the header and every
// offset first, and refuses a file that the library would serve otherwise
// than as written: a record over 65535 bytes, a 16-bit index past offset
// 65535, numbers past 65535.
std::optional<Catalog> read(std::span<const std::uint8_t> file, Error& error);
// The same checks, then the file as source text through `write` one line
// at a time (memory for the index and one record only); false on the first
// error or when write returns false (error then untouched).
bool dump(FileSource& file, const std::function<bool(std::string_view)>& write, Error& error);

// One record of a compiled file by message number, without building a
// catalog: the record's bytes (type letter first), or nothing when the
// number is absent or the file is malformed.
std::optional<std::string_view> findRecord(std::span<const std::uint8_t> file, std::uint16_t number,
                                            std::string_view* component = nullptr);

}  // namespace qrx::msgfile
