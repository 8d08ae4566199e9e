#include <array>
#include <cstring>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "messages/messages.h"

namespace qrx {

namespace {

constexpr std::uint16_t kIdentifierAt = 8;
constexpr std::uint16_t kCountAt = 11;
constexpr std::uint16_t kFirstAt = 13;
constexpr std::uint16_t kIndexFlagAt = 15;
constexpr std::uint16_t kTextAt = 9;  // where record bytes land in the buffer

// The file's first bytes are read in one go: the header and the index
// entries that lie behind it within at most this window, so that a message
// whose entries are near the front costs two positioned reads rather than
// three (on a descriptor, one system call fewer). Entries past the window
// are read on their own.
constexpr std::uint16_t kWindow = 256;

// The reader's frame: the window, two index entries read on their own, the
// record's first bytes when the buffer cannot hold them, and the words the
// kernel reports through.
constexpr std::uint16_t kHeader = 0;
constexpr std::uint16_t kEntries = kWindow;  // 8 bytes
constexpr std::uint16_t kHead = kEntries + 8;               // 3 bytes
constexpr std::uint16_t kCount = kHead + 3;                 // 2 bytes
constexpr std::uint16_t kCounts = kCount + 2;               // 4 bytes: read, delivered
constexpr std::uint16_t kFrameSize = kCounts + 4;

// The insertion service takes at most this many texts.
constexpr std::uint16_t kMostInsertions = 9;

// The absent marker is a record of exactly these three bytes.
constexpr std::uint8_t kAbsentMarker[] = {'H', '\r', '\n'};
constexpr std::uint16_t kMarkerLength = sizeof kAbsentMarker;

// "00" to "99", two digits at a time for the identifier.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

}  // namespace

std::uint16_t ReadMessageRecord(CallContext& call, std::uint16_t handle, std::uint16_t number,
                                FarPtr buffer, std::uint16_t bufferLength, FarPtr outLength, FarPtr insertions,
                                std::uint16_t insertionCount, bool* inserted, std::uint16_t* delivered) {
    // Below 11 bytes there is no room for the prefix and the two bytes the
    // reader leaves alone; refuse rather than write past the buffer.
    if (bufferLength < kMinimumMessageBuffer) return code::kBufferOverflow;

    LocalFrame frame(call, kFrameSize);
    Host& host = call.host;
    const Memory& mem = call.memory;
    // The frame is checked once; what the kernel writes into it through the
    // far pointers below is read back through this view of the same bytes.
    std::uint8_t* const local = writeSpan(mem, frame.at(), kFrameSize).data();
    auto localWord = [&](std::uint16_t at) { return loadWord(local + at); };
    const FarPtr countWord = frame.at(kCount);
    // Reads exactly `count` bytes at `offset` or reports the message as
    // absent: a file that ends inside its header or index holds no such
    // message.
    auto readAll = [&](std::int32_t offset, FarPtr into, std::uint16_t count) -> std::uint16_t {
        std::uint16_t rc = host.HostReadAt(handle, offset, into, count, countWord);
        if (rc != code::kOk) return rc;
        return localWord(kCount) == count ? code::kOk : code::kMessageNotFound;
    };

    // The window ends where the message's two entries could end at most: a
    // file's first number is 0 or more and an entry is at most 4 bytes, so
    // the entries lie within the header and 4 x (number + 2) bytes behind
    // it. Bytes past them would only be copied and dropped.
    const std::uint32_t reach = kMessageFileHeaderSize + 4u * (std::uint32_t{number} + 2u);
    const auto window = static_cast<std::uint16_t>(reach < kWindow ? reach : kWindow);
    // A lock held elsewhere on bytes of the window that the message does not
    // need must not refuse it: the header is then read alone, as it would
    // be without the window, and gives its own code.
    std::uint16_t inWindow = kMessageFileHeaderSize;
    if (std::uint16_t rc = host.HostReadAt(handle, 0, frame.at(kHeader), window, countWord)) {
        if (rc != code::kLockViolation) return rc;
        if (std::uint16_t again = readAll(0, frame.at(kHeader), kMessageFileHeaderSize)) return again;
    } else {
        inWindow = localWord(kCount);
        if (inWindow < kMessageFileHeaderSize) return code::kMessageNotFound;
    }

    const std::uint8_t* const header = local + kHeader;
    const std::uint16_t count = loadWord(header + kCountAt);
    const std::uint16_t first = loadWord(header + kFirstAt);
    const auto last = static_cast<std::uint16_t>(first + count);
    if (number < first || last < number) return code::kMessageNotFound;
    const std::uint16_t width = header[kIndexFlagAt] != 0 ? 2 : 4;

    // With a 32-bit index the skip (at most 4 x 65535) is taken whole, so a
    // number 16384 or more past the first still finds its own entries; a
    // 16-bit index keeps the 16-bit product, as no entry of such a file can
    // lie past 65535.
    const std::uint16_t ordinal = static_cast<std::uint16_t>(number - first);
    const std::int32_t skip = width == 4 ? std::int32_t{4} * ordinal
                                         : static_cast<std::uint16_t>(2u * ordinal);
    // The index follows the header. Entries that the window holds whole are
    // taken from it; any others (past the window, or past the end of a file
    // shorter than it) are read on their own, with that read's outcome.
    const std::int32_t entriesAt = kMessageFileHeaderSize + skip;
    const std::uint16_t entriesLength = static_cast<std::uint16_t>(2 * width);
    const std::uint8_t* entries = local + kEntries;
    if (entriesAt + entriesLength <= inWindow) {
        entries = local + kHeader + entriesAt;
    } else if (std::uint16_t rc = readAll(entriesAt, frame.at(kEntries), entriesLength)) {
        return rc;
    }
    const std::uint32_t position = width == 4 ? loadLong(entries) : loadWord(entries);
    const auto startLow = static_cast<std::uint16_t>(position);
    const std::uint16_t endLow = loadWord(entries + width);
    const auto length = static_cast<std::uint16_t>(endLow - startLow);
    // An empty record is no message.
    if (length == 0) return code::kMessageNotFound;

    const auto room = static_cast<std::uint16_t>(bufferLength - kMinimumMessageBuffer);
    const std::uint16_t wanted = room < length ? room : length;
    const FarPtr text = buffer + kTextAt;

    // The identifier: the component's three letters from the header, the
    // number's last four decimal digits, the type letter and ": ".
    auto writePrefix = [&](std::uint8_t type) {
        auto prefix = writeSpan(mem, buffer, kTextAt + 1);
        std::memcpy(prefix.data(), header + kIdentifierAt, 3);
        const unsigned lastFour = number % 10000u;
        std::memcpy(&prefix[3], &kDigitPairs[2 * (lastFour / 100)], 2);
        std::memcpy(&prefix[5], &kDigitPairs[2 * (lastFour % 100)], 2);
        prefix[7] = type;
        prefix[8] = ':';
        prefix[9] = ' ';
    };

    // With insertions the text goes from the file into the buffer with them
    // in place, in one pass. The record's first byte, the type letter, comes
    // as it is and is judged there. The prefix cannot hold a marker unless
    // the component does (":" follows the type letter, " " ends it), so the
    // text behind it gets the same insertions as the whole message would.
    // A record of the absent marker's length is judged by its raw bytes,
    // and a buffer with no room for the type letter reads it on its own:
    // both take the plain read below, as does a host without the service.
    if (insertionCount != 0 && insertionCount <= kMostInsertions && wanted != 0 && length != kMarkerLength &&
        std::memchr(header + kIdentifierAt, '%', 3) == nullptr) {
        std::uint16_t rc = host.HostReadInsertAt(handle, static_cast<std::int32_t>(position), wanted, 1, insertions,
                                                 insertionCount, text, static_cast<std::uint16_t>(bufferLength - kTextAt),
                                                 frame.at(kCounts));
        if (rc != code::kInvalidFunction) {
            if (rc != code::kOk && rc != code::kMessageTooLong) return rc;
            // A record wholly past the end of the file holds no message.
            if (localWord(kCounts) == 0) return code::kMessageNotFound;
            const std::uint8_t type = readByte(mem, text);
            if (type == '?') return code::kMessageNotFound;
            writePrefix(type);
            const auto written = static_cast<std::uint16_t>(kTextAt + localWord(kCounts + 2));
            writeWord(mem, outLength, written);
            if (delivered != nullptr) *delivered = written;
            if (inserted != nullptr) *inserted = true;
            return rc;
        }
    }

    std::uint16_t rc = host.HostReadAt(handle, static_cast<std::int32_t>(position), text, wanted, countWord);
    if (rc != code::kOk) return rc;
    const std::uint16_t got = localWord(kCount);

    // The type letter, and for a record of the marker's length (by the
    // index, whatever the buffer holds) all three bytes, are judged where
    // the buffer holds them. When the buffer could not take them, they are
    // judged in the frame: a fourth read fetches the rest there, behind the
    // bytes already read; the buffer gets no more than it has room for.
    const std::uint16_t judged = length == kMarkerLength ? kMarkerLength : 1;
    std::uint16_t have = got < judged ? got : judged;
    const std::uint8_t* head = have > 0 ? readSpan(mem, text, have).data() : nullptr;
    if (have < judged && got == wanted) {
        std::uint8_t* const rest = local + kHead;
        if (have > 0) std::memcpy(rest, head, have);
        head = rest;
        rc = host.HostRead(handle, frame.at(kHead) + have, static_cast<std::uint16_t>(judged - have),
                           countWord);
        if (rc != code::kOk) return rc;
        have = static_cast<std::uint16_t>(have + localWord(kCount));
    }
    // A record wholly past the end of the file holds no message.
    if (have == 0) return code::kMessageNotFound;
    const std::uint8_t type = head[0];
    if (type == '?') return code::kMessageNotFound;
    if (length == kMarkerLength && have == kMarkerLength && std::memcmp(head, kAbsentMarker, kMarkerLength) == 0)
        return code::kMessageNotFound;

    writePrefix(type);
    const auto written = static_cast<std::uint16_t>(got + kTextAt);
    writeWord(mem, outLength, written);
    if (delivered != nullptr) *delivered = written;
    return code::kOk;
}

}  // namespace qrx
