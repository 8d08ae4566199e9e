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

// The reader's frame: the header, two index entries, and the words the
// kernel reports through.
constexpr std::uint16_t kHeader = 0;
constexpr std::uint16_t kEntries = kMessageFileHeaderSize;  // 8 bytes
constexpr std::uint16_t kPosition = kEntries + 8;           // 4 bytes
constexpr std::uint16_t kCount = kPosition + 4;             // 2 bytes
constexpr std::uint16_t kFrameSize = kCount + 2;

bool isAbsentMarker(std::span<const std::uint8_t> record) {
    return record.size() == 3 && record[0] == 'H' && record[1] == '\r' && record[2] == '\n';
}

}  // namespace

std::uint16_t ReadMessageRecord(CallContext& call, std::uint16_t handle, std::uint16_t number,
                                FarPtr buffer, std::uint16_t bufferLength, FarPtr outLength) {
    // Below 11 bytes there is no room for the prefix and the two bytes the
    // reader leaves alone; refuse rather than write past the buffer.
    if (bufferLength < kMinimumMessageBuffer) return code::kBufferOverflow;

    LocalFrame frame(call, kFrameSize);
    Host& host = call.host;
    const Memory& mem = call.memory;
    auto move = [&](std::int32_t distance, std::uint16_t method) {
        return host.HostMoveFilePointer(handle, distance, method, frame.at(kPosition));
    };
    // Reads exactly `count` bytes or reports the message as absent: a file
    // that ends inside its header or index holds no such message.
    auto readAll = [&](FarPtr into, std::uint16_t count) -> std::uint16_t {
        std::uint16_t rc = host.HostRead(handle, into, count, frame.at(kCount));
        if (rc != code::kOk) return rc;
        return readWord(mem, frame.at(kCount)) == count ? code::kOk : code::kMessageNotFound;
    };

    if (std::uint16_t rc = move(0, 0)) return rc;
    if (std::uint16_t rc = readAll(frame.at(kHeader), kMessageFileHeaderSize)) return rc;

    auto header = readSpan(mem, frame.at(kHeader), kMessageFileHeaderSize);
    const auto count = static_cast<std::uint16_t>(header[kCountAt] | (header[kCountAt + 1] << 8));
    const auto first = static_cast<std::uint16_t>(header[kFirstAt] | (header[kFirstAt + 1] << 8));
    const auto last = static_cast<std::uint16_t>(first + count);
    if (number < first || last < number) return code::kMessageNotFound;
    const std::uint16_t width = header[kIndexFlagAt] != 0 ? 2 : 4;

    const auto skip = static_cast<std::uint16_t>(width * static_cast<std::uint16_t>(number - first));
    if (std::uint16_t rc = move(skip, 1)) return rc;
    if (std::uint16_t rc = readAll(frame.at(kEntries), static_cast<std::uint16_t>(2 * width))) return rc;

    auto entries = readSpan(mem, frame.at(kEntries), 2u * width);
    std::uint32_t position = entries[0] | (entries[1] << 8);
    if (width == 4) position |= (std::uint32_t{entries[2]} << 16) | (std::uint32_t{entries[3]} << 24);
    const auto startLow = static_cast<std::uint16_t>(position);
    const auto endLow = static_cast<std::uint16_t>(entries[width] | (entries[width + 1] << 8));
    const auto length = static_cast<std::uint16_t>(endLow - startLow);

    if (std::uint16_t rc = move(static_cast<std::int32_t>(position), 0)) return rc;
    const auto room = static_cast<std::uint16_t>(bufferLength - kMinimumMessageBuffer);
    const std::uint16_t wanted = room < length ? room : length;
    const FarPtr text = buffer + kTextAt;
    std::uint16_t rc = host.HostRead(handle, text, wanted, frame.at(kCount));
    if (rc != code::kOk) return rc;
    const std::uint16_t got = readWord(mem, frame.at(kCount));

    std::uint8_t type;
    if (got > 0) {
        auto record = readSpan(mem, text, got);
        if (record[0] == '?' || (length == 3 && isAbsentMarker(record))) return code::kMessageNotFound;
        type = record[0];
    } else {
        // Nothing read: an empty record is no message; a buffer with room
        // only for the prefix still gets the record's type letter.
        if (length == 0) return code::kMessageNotFound;
        rc = host.HostRead(handle, text, 1, frame.at(kCount));
        if (rc != code::kOk) return rc;
        if (readWord(mem, frame.at(kCount)) != 1) return code::kMessageNotFound;
        type = readByte(mem, text);
        if (type == '?') return code::kMessageNotFound;
    }

    auto prefix = writeSpan(mem, buffer, kTextAt + 1);
    std::memcpy(prefix.data(), readSpan(mem, frame.at(kIdentifierAt), 3).data(), 3);
    NlFormatFixed(call, number, buffer + 3, 10, 4);
    prefix[7] = type;
    prefix[8] = ':';
    prefix[9] = ' ';
    writeWord(mem, outLength, static_cast<std::uint16_t>(got + 9));
    return code::kOk;
}

}  // namespace qrx
