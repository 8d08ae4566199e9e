// Message services: insertion of texts into a message, and delivery of the
// kernel's own system messages.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "msgfile/msgfile.h"
#include "zephos/file_handles.h"
#include "zephos/process.h"
#include "zephos/system_messages.h"
#include "zephos/thread.h"

namespace qrx::embedded {
std::span<const std::uint8_t> embeddedSystemMessages();
}  // namespace qrx::embedded

namespace qrx::zephos {

std::span<const std::uint8_t> builtInSystemMessages() { return embedded::embeddedSystemMessages(); }

namespace {

constexpr std::uint16_t kMaxInsertions = 9;
constexpr std::string_view kSystemFileName = "HSM001.MSG";

// Used only when the system message file itself lacks 317 or 318, so that a
// caller always gets a sentence.
constexpr std::string_view kFallbackComponent = "HSM";
constexpr std::string_view kNotFoundFallback = "EThere is no text for message %1 in message file %2.\r\n";
constexpr std::string_view kFileNotFoundFallback = "EThe message file %1 cannot be found or opened.\r\n";

using Insertions = std::array<std::string_view, kMaxInsertions>;

// Every insertion text the caller passed, read through checked access; a bad
// pointer faults even when the text never refers to it, so a fault does not
// depend on the message.
void readInsertions(const Memory& memory, FarPtr table, std::uint16_t count, Insertions& texts) {
    for (std::uint16_t i = 0; i < count; ++i)
        texts[i] = readString(memory, readFar(memory, table + static_cast<std::uint16_t>(i * 4)));
}
Insertions readInsertions(const Memory& memory, FarPtr table, std::uint16_t count) {
    Insertions texts{};
    readInsertions(memory, table, count, texts);
    return texts;
}

// %1 to %9 replaced by insertion 1 to 9. A marker without its insertion,
// %0 and a lone % stay as written; inserted texts are not scanned again.
// The pieces of the result, in order, go to `put`, the text between
// markers as whole runs.
template <class Put>
void insertEach(std::string_view text, const Insertions& texts, std::uint16_t count, Put&& put) {
    std::size_t from = 0;  // the start of the run not yet put
    std::size_t at = 0;
    while (at < text.size()) {
        const void* mark = std::memchr(text.data() + at, '%', text.size() - at);
        if (mark == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(mark) - text.data());
        if (at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9' &&
            static_cast<std::uint16_t>(text[at + 1] - '0') <= count) {
            put(text.substr(from, at - from));
            put(texts[static_cast<std::size_t>(text[at + 1] - '1')]);
            at += 2;
            from = at;
        } else {
            ++at;
        }
    }
    put(text.substr(from));
}

std::string insert(std::string_view text, const Insertions& texts, std::uint16_t count) {
    std::string out;
    out.reserve(text.size());
    insertEach(text, texts, count, [&](std::string_view piece) { out.append(piece); });
    return out;
}

// True when no insertion text shares a byte with `into`, so that the
// result can be written there as it is made.
bool apartFrom(std::span<const std::uint8_t> into, std::string_view piece) {
    const auto* const begin = reinterpret_cast<const char*>(into.data());
    return piece.empty() || begin + into.size() <= piece.data() || piece.data() + piece.size() <= begin;
}
bool insertionsApart(std::span<const std::uint8_t> into, const Insertions& texts, std::uint16_t count) {
    for (std::uint16_t i = 0; i < count; ++i)
        if (!apartFrom(into, texts[i])) return false;
    return true;
}

// Writes `verbatim`, then `text` with its insertions, into `into` as far as
// it goes, in one pass; the length of the whole result.
std::size_t putInserted(std::span<std::uint8_t> into, std::string_view verbatim, std::string_view text,
                        const Insertions& texts, std::uint16_t count) {
    std::size_t total = 0;
    auto put = [&](std::string_view piece) {
        // An empty piece may have no bytes at all behind it.
        if (total < into.size() && !piece.empty()) {
            const std::size_t n = std::min(piece.size(), into.size() - total);
            std::memcpy(into.data() + total, piece.data(), n);
        }
        total += piece.size();
    };
    put(verbatim);
    insertEach(text, texts, count, put);
    return total;
}

// Writes as much of result as fits; 316 when it was cut.
std::uint16_t deliver(const Memory& memory, std::string_view result, FarPtr buffer,
                      std::uint16_t bufferLength, FarPtr outLength) {
    const bool cut = result.size() > bufferLength;
    if (cut) result = result.substr(0, bufferLength);
    // An empty result touches no buffer, which may then be null.
    if (!result.empty()) writeText(memory, buffer, result);
    writeWord(memory, outLength, static_cast<std::uint16_t>(result.size()));
    return cut ? code::kMessageTooLong : code::kOk;
}

// Errors and warnings carry their identifier, such as HSM0002E, so that the
// reader can look them up; other kinds are shown as plain text. The number
// takes exactly four digits, as in the library's own identifiers.
std::string compose(std::string_view component, std::uint16_t number, std::string_view record,
                    const Insertions& texts, std::uint16_t count) {
    const char type = record.front();
    std::string out;
    if (type == 'E' || type == 'W') {
        char id[16];
        std::snprintf(id, sizeof id, "%04u%c: ", static_cast<unsigned>(number % 10000), type);
        out.append(component).append(id);
    }
    return out + insert(record.substr(1), texts, count);
}

bool isSystemFileName(std::string_view name) {
    return std::equal(name.begin(), name.end(), kSystemFileName.begin(), kSystemFileName.end(),
                      [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) == b;
                      });
}

}  // namespace

std::uint16_t Thread::HostInsertMessage(FarPtr insertions, std::uint16_t count, FarPtr text,
                                        std::uint16_t textLength, FarPtr buffer,
                                        std::uint16_t bufferLength, FarPtr outLength) {
    if (count > kMaxInsertions) return code::kTooManyInsertions;
    const Memory& mem = memory();
    Insertions texts = readInsertions(mem, insertions, count);
    auto source = readSpan(mem, text, textLength);
    // Checked before anything is written, so a bad pointer leaves no output.
    std::span<std::uint8_t> into = bufferLength > 0 ? writeSpan(mem, buffer, bufferLength) : std::span<std::uint8_t>{};
    std::uint8_t* const lengthWord = writeSpan(mem, outLength, 2).data();
    const std::string_view from{reinterpret_cast<const char*>(source.data()), source.size()};

    // A buffer that shares memory with the text or an insertion gets a
    // result built apart; otherwise the result is written in place, cut to
    // the buffer.
    const bool separate = into.empty() || (apartFrom(into, from) && insertionsApart(into, texts, count));
    if (!separate) return deliver(mem, insert(from, texts, count), buffer, bufferLength, outLength);
    const std::size_t total = putInserted(into, {}, from, texts, count);
    const bool cut = total > into.size();
    storeWord(lengthWord, static_cast<std::uint16_t>(cut ? into.size() : total));
    return cut ? code::kMessageTooLong : code::kOk;
}

std::uint16_t Thread::HostReadInsertAt(std::uint16_t handle, std::int32_t offset, std::uint16_t count,
                                       std::uint16_t verbatim, FarPtr insertions, std::uint16_t insertionCount,
                                       FarPtr buffer, std::uint16_t bufferLength, FarPtr outCounts) {
    endIfProcessEnding();
    if (insertionCount > kMaxInsertions) return code::kTooManyInsertions;
    const Memory& mem = memory();
    // Bytes read from a descriptor land here, in host memory, on their way
    // to the buffer; kept per host thread so that no call allocates. A
    // memory-backed file's bytes are taken where they lie.
    auto spare = []() -> std::vector<std::uint8_t>& {
        thread_local std::vector<std::uint8_t> bytes;
        return bytes;
    };
    Insertions texts;
    std::span<std::uint8_t> into;
    std::uint8_t* counts = nullptr;
    std::size_t read = 0, total = 0;
    const std::uint16_t rc = process_.files().readAtInPlace(
        handle, offset, count, spare,
        [&] {
            // As HostReadAt checks its pointers once the move has succeeded,
            // and before any byte is read or written.
            readInsertions(mem, insertions, insertionCount, texts);
            if (bufferLength > 0) into = writeSpan(mem, buffer, bufferLength);
            counts = writeSpan(mem, outCounts, 4).data();
        },
        [&](std::span<const std::uint8_t> bytes) {
            read = bytes.size();
            const std::string_view all{reinterpret_cast<const char*>(bytes.data()), bytes.size()};
            const std::string_view kept = all.substr(0, std::min<std::size_t>(verbatim, all.size()));
            const std::string_view text = all.substr(kept.size());
            if (insertionsApart(into, texts, insertionCount)) {
                total = putInserted(into, kept, text, texts, insertionCount);
                return;
            }
            // An insertion inside the buffer is read whole before the
            // buffer is written.
            const std::string whole = std::string(kept) + insert(text, texts, insertionCount);
            total = whole.size();
            if (!into.empty()) std::memcpy(into.data(), whole.data(), std::min(total, into.size()));
        });
    if (rc != code::kOk) return rc;
    const bool cut = total > into.size();
    storeWord(counts, static_cast<std::uint16_t>(read));
    storeWord(counts + 2, static_cast<std::uint16_t>(cut ? into.size() : total));
    return cut ? code::kMessageTooLong : code::kOk;
}

// Only the kernel's own file, HSM001.MSG, is served here; any other name is
// answered as a missing file: message 318 naming it, and code 318. The name
// must be given without a path. A number absent from the file gives message
// 317 naming the number and file, and code 317, even when that text is cut.
std::uint16_t Thread::HostFetchSystemMessage(FarPtr insertions, std::uint16_t count, FarPtr buffer,
                                             std::uint16_t bufferLength, std::uint16_t number,
                                             FarPtr fileName, FarPtr outLength) {
    if (count > kMaxInsertions) return code::kTooManyInsertions;
    if (buffer.isNull() || bufferLength == 0) return code::kBufferOverflow;
    const Memory& mem = memory();
    Insertions texts = readInsertions(mem, insertions, count);
    std::string_view name = readString(mem, fileName);
    writeSpan(mem, buffer, bufferLength);
    writeSpan(mem, outLength, 2);

    const auto file = process_.kernel().systemMessages();
    // A message of the system file, or the fallback when the file lacks it.
    auto systemText = [&](std::uint16_t wanted, std::string_view fallback,
                          const Insertions& with, std::uint16_t withCount) {
        std::string_view component;
        std::optional<std::string_view> record = msgfile::findRecord(file, wanted, &component);
        if (!record) {
            record = fallback;
            component = kFallbackComponent;
        }
        return compose(component, wanted, *record, with, withCount);
    };

    if (!isSystemFileName(name)) {
        Insertions aboutFile{name};
        deliver(mem, systemText(code::kMessageFileNotFound, kFileNotFoundFallback, aboutFile, 1),
                buffer, bufferLength, outLength);
        return code::kMessageFileNotFound;
    }
    std::string_view component;
    if (auto record = msgfile::findRecord(file, number, &component))
        return deliver(mem, compose(component, number, *record, texts, count), buffer, bufferLength,
                       outLength);

    char digits[8];
    std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(number));
    Insertions aboutNumber{digits, name};
    deliver(mem, systemText(code::kMessageNotFound, kNotFoundFallback, aboutNumber, 2), buffer,
            bufferLength, outLength);
    return code::kMessageNotFound;
}

}  // namespace qrx::zephos
