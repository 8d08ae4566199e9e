// NlDateText and NlTimeText: the kernel's date/time record, read into a
// frame of the caller's stack, as two fixed eight-character texts.
#include <array>

#include "frame/far_access.h"
#include "frame/host.h"
#include "runtime/paths.h"

namespace qrx {

namespace {

enum Field : std::uint8_t { kHour = 0, kMinute = 1, kSecond = 2, kDay = 4, kMonth = 5, kYearLow = 6, kYearHigh = 7 };

// The record of HostGetDateTime. Its result code is not consulted: the frame
// starts zeroed, so a refusal gives zero fields, never stale stack bytes.
std::array<std::uint8_t, kDateTimeRecordSize> dateTimeRecord(CallContext& call) {
    LocalFrame frame(call, kDateTimeRecordSize);
    std::array<std::uint8_t, kDateTimeRecordSize> record{};
    writeBytes(call.memory, frame.at(), record);
    call.host.HostGetDateTime(frame.at());
    readBytes(call.memory, frame.at(), record);
    return record;
}

// Three two-digit fields with `separator` between them, and a terminator.
// A field is written modulo 100, so every character is a digit.
FarPtr writeFields(CallContext& call, FarPtr buffer, unsigned a, unsigned b, unsigned c, char separator) {
    std::array<std::uint8_t, kDateTimeText> text{};
    std::size_t at = 0;
    for (unsigned field : {a, b, c}) {
        if (at != 0) text[at++] = static_cast<std::uint8_t>(separator);
        text[at++] = static_cast<std::uint8_t>('0' + field % 100 / 10);
        text[at++] = static_cast<std::uint8_t>('0' + field % 10);
    }
    text[at] = 0;
    writeBytes(call.memory, buffer, text);
    return buffer;
}

}  // namespace

// NlDateText (ordinal 168)
FarPtr NlDateText(CallContext& call, FarPtr buffer) {
    const auto r = dateTimeRecord(call);
    const unsigned year = r[kYearLow] | (r[kYearHigh] << 8);
    // Years before 2000 count from 1900, later ones from 2000: either way
    // the last two digits.
    return writeFields(call, buffer, r[kMonth], r[kDay], year % 100, '/');
}

// NlTimeText (ordinal 169)
FarPtr NlTimeText(CallContext& call, FarPtr buffer) {
    const auto r = dateTimeRecord(call);
    return writeFields(call, buffer, r[kHour], r[kMinute], r[kSecond], ':');
}

}  // namespace qrx
