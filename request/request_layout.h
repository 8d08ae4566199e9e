// The layout of ProbeRequest, the block a report is built in: records one
// after another with no gaps, reached by the problem-support module only
// through RecordTable. Offsets are from the start of the block; field
// offsets are from the start of their record. Multi-byte values are
// little-endian, addresses offset word first, tags two ASCII letters with
// the first at the lower address.
#pragma once

#include <cstdint>

namespace qrx::probe_request {

inline constexpr std::uint16_t kProbeData = 0;  // address given by "p"
inline constexpr std::uint16_t kGaRecord = 4;
inline constexpr std::uint16_t kGaSize = 25;
inline constexpr std::uint16_t kSsRecord = kGaRecord + kGaSize;
inline constexpr std::uint16_t kSsSize = 122;
inline constexpr std::uint16_t kDataRecord = kSsRecord + kSsSize;
inline constexpr std::uint16_t kDataSize = 514;
inline constexpr std::uint16_t kErRecord = kDataRecord + kDataSize;
inline constexpr std::uint16_t kErSize = 18;
inline constexpr std::uint16_t kMessageFileName = kErRecord + kErSize;
inline constexpr std::uint16_t kMessageFileNameSize = 260;
inline constexpr std::uint16_t kMgRecord = kMessageFileName + kMessageFileNameSize;
inline constexpr std::uint16_t kMgSize = 52;
inline constexpr std::uint16_t kDsRecord = kMgRecord + kMgSize;
inline constexpr std::uint16_t kDsSize = 149;
inline constexpr std::uint16_t kRecordTable = kDsRecord + kDsSize;
inline constexpr std::uint16_t kRecordTableSize = 24;
inline constexpr std::uint16_t kSize = kRecordTable + kRecordTableSize;
static_assert(kSsRecord == 0x01D && kDataRecord == 0x097 && kErRecord == 0x299 &&
              kMessageFileName == 0x2AB && kMgRecord == 0x3AF && kDsRecord == 0x3E3 &&
              kRecordTable == 0x478 && kSize == 1168);

// Every record that has a tag starts with it.
inline constexpr std::uint16_t kTag = 0;

inline constexpr std::uint16_t kSsText = 2;
inline constexpr std::uint16_t kSsTextCap = 119;  // characters; the 120th byte stays 0

inline constexpr std::uint16_t kDataLength = 0;
inline constexpr std::uint16_t kDataBytes = 2;
inline constexpr std::uint16_t kDataCap = 512;

inline constexpr std::uint16_t kErAddress1 = 2;
inline constexpr std::uint16_t kErAddress2 = 6;
inline constexpr std::uint16_t kErSsAddress = 10;
inline constexpr std::uint16_t kErDataAddress = 14;

inline constexpr std::uint16_t kMgFileName = 2;
inline constexpr std::uint16_t kMgNumber = 6;
inline constexpr std::uint16_t kMgType = 8;
inline constexpr std::uint16_t kMgDisplayFlag = 9;
inline constexpr std::uint16_t kMgInsertCount = 11;
inline constexpr std::uint16_t kMgInserts = 12;
inline constexpr std::uint16_t kMgInsertSlots = 10;
static_assert(kMgInserts + 4 * kMgInsertSlots == kMgSize);

inline constexpr std::uint16_t kDsKind = 2;
inline constexpr std::uint16_t kDsKindAddress = 3;
inline constexpr std::uint16_t kDsItemCount = 7;
inline constexpr std::uint16_t kDsItems = 9;
inline constexpr std::uint16_t kDsItemSlots = 10;
inline constexpr std::uint16_t kDsItemSize = 14;
static_assert(kDsItems + kDsItemSlots * kDsItemSize == kDsSize);

// DsItem fields.
inline constexpr std::uint16_t kItemMark = 0;
inline constexpr std::uint16_t kItemMarkAddress = 1;
inline constexpr std::uint16_t kItemAddress1 = 6;
inline constexpr std::uint16_t kItemAddress2 = 10;

// RecordTable slots.
inline constexpr std::uint16_t kSlotGa = 0;
inline constexpr std::uint16_t kSlotMg = 1;
inline constexpr std::uint16_t kSlotDs = 2;
inline constexpr std::uint16_t kSlotEr = 3;
inline constexpr std::uint16_t kSlotOriginator = 4;
inline constexpr std::uint16_t kSlotRequestTag = 5;
inline constexpr std::uint16_t kSlots = 6;
constexpr std::uint16_t slot(std::uint16_t index) {
    return static_cast<std::uint16_t>(kRecordTable + 4 * index);
}

constexpr std::uint16_t tag(char first, char second) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(first) |
                                      (static_cast<std::uint8_t>(second) << 8));
}

}  // namespace qrx::probe_request
