/*
 * Turns the addresses in a report's table, and the records behind them, into one JSON object.
 * decodeRequest copies the table first and then hands each record slot that is not null to that
 * record's decoder, which fetches the fixed part in one checked read through Reader and picks its
 * fields out by offset. Whatever cannot be read becomes an object holding the address and an
 * unreadable mark, so a bad address costs only its own member. The table itself is the exception:
 * without it decoding stops.
 */
#include "modules/qrxpsi16/request_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "codepage/code_page_text.h"
#include "frame/far_access.h"
#include "request/request_layout.h"

namespace qrx::psi {

namespace {

using namespace probe_request;

// Counted in code page 437 bytes before conversion, so the UTF-8 result can be longer.
constexpr std::size_t kTextCap = 512;  // characters kept of a text the module follows

// High half first: the byte 0x3F gives "3F".
std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Being an object, this stays distinct from a text, which is a string, and from an empty slot,
// which is null.
Json unreadable(FarPtr address) { return Json{{"address", addressText(address)}, {"unreadable", true}}; }

// Reads that check the readable extent first and so never fault.
class Reader {
public:
    explicit Reader(const Memory& memory) : memory_(memory) {}

    // A length of 0 succeeds with an empty span whatever the address is, so empty data never
    // counts as unreadable.
    std::optional<std::span<const std::uint8_t>> bytes(FarPtr at, std::uint32_t length) const {
        if (length == 0) return std::span<const std::uint8_t>{};
        if (readableBytes(memory_, at) < length) return std::nullopt;
        return readSpan(memory_, at, length);
    }
    // Low byte first: the bytes 34 12 give 0x1234.
    std::optional<std::uint16_t> word(FarPtr at) const {
        auto b = bytes(at, 2);
        if (!b) return std::nullopt;
        return static_cast<std::uint16_t>((*b)[0] | ((*b)[1] << 8));
    }
    // Four bytes, lowest first, form the raw value: 78 56 34 12 give 0x12345678.
    std::optional<FarPtr> address(FarPtr at) const {
        auto b = bytes(at, 4);
        if (!b) return std::nullopt;
        return FarPtr::fromRaw(std::uint32_t{(*b)[0]} | (std::uint32_t{(*b)[1]} << 8) |
                               (std::uint32_t{(*b)[2]} << 16) | (std::uint32_t{(*b)[3]} << 24));
    }
    // A zero-terminated text within its segment, cut at `cap` characters;
    // none when no terminator lies within the readable extent.
    std::optional<std::string> text(FarPtr at, std::size_t cap = kTextCap) const {
        // The readable extent bounds the search below, so a text without a terminator cannot lead
        // the scan out of the segment.
        std::uint32_t extent = readableBytes(memory_, at);
        if (extent == 0) return std::nullopt;
        auto span = readSpan(memory_, at, extent);
        std::size_t n = 0;
        while (n < extent && span[n] != 0) ++n;
        if (n == extent) return std::nullopt;
        // The cap applies only after the terminator was found. With a cap of 512, a terminated
        // text of 600 characters yields its first 512, while an unterminated one yields none.
        std::string_view raw(reinterpret_cast<const char*>(span.data()), std::min(n, cap));
        return codepage::toUtf8Replacing(raw, 437, "?");
    }
    // A text as a member: its value, or the address marked unreadable.
    Json textOrUnreadable(FarPtr at, std::size_t cap = kTextCap) const {
        auto t = text(at, cap);
        return t ? Json(*t) : unreadable(at);
    }

private:
    const Memory& memory_;
};

// The low byte is the first character, so 0x474D gives "MG". A zero tag gives an empty text
// instead of two NUL characters.
std::string tagText(std::uint16_t tag) {
    if (tag == 0) return "";
    return {static_cast<char>(tag & 0xFF), static_cast<char>(tag >> 8)};
}

// The single read of kMgSize bytes covers every field, so the two lambdas index without further
// checks; any offset passed to them must lie inside that size.
Json decodeMessage(const Reader& r, FarPtr record) {
    auto fixed = r.bytes(record, kMgSize);
    if (!fixed) return unreadable(record);
    auto word = [&](std::uint16_t at) { return static_cast<std::uint16_t>((*fixed)[at] | ((*fixed)[at + 1] << 8)); };
    auto far = [&](std::uint16_t at) { return FarPtr::fromRaw(word(at) | (std::uint32_t{word(at + 2)} << 16)); };
    std::uint8_t count = (*fixed)[kMgInsertCount];
    Json inserts = Json::array();
    // The count comes from the record and may exceed its slots, so the loop stops at both limits.
    // "insertCount" still reports the count as given.
    for (std::uint8_t i = 0; i < count && i < kMgInsertSlots; ++i)
        inserts.push_back(r.textOrUnreadable(far(static_cast<std::uint16_t>(kMgInserts + 4 * i))));
    return Json{{"tag", tagText(word(kTag))},
                {"number", word(kMgNumber)},
                {"type", std::string(1, static_cast<char>((*fixed)[kMgType]))},
                {"display", word(kMgDisplayFlag) != 0},
                {"fileAddress", addressText(far(kMgFileName))},
                {"file", r.textOrUnreadable(far(kMgFileName), 260)},
                {"insertCount", count},
                {"inserts", inserts}};
}

Json decodeDs(const Reader& r, FarPtr record) {
    auto fixed = r.bytes(record, kDsSize);
    if (!fixed) return unreadable(record);
    auto word = [&](std::uint16_t at) { return static_cast<std::uint16_t>((*fixed)[at] | ((*fixed)[at + 1] << 8)); };
    auto far = [&](std::uint16_t at) { return FarPtr::fromRaw(word(at) | (std::uint32_t{word(at + 2)} << 16)); };
    std::uint16_t count = word(kDsItemCount);
    Json items = Json::array();
    // Bounded by the slots as well as by the record's own count, which keeps `at` inside the bytes
    // fetched above.
    for (std::uint16_t i = 0; i < count && i < kDsItemSlots; ++i) {
        auto at = static_cast<std::uint16_t>(kDsItems + i * kDsItemSize);
        items.push_back(Json{{"mark", (*fixed)[at + kItemMark]},
                             {"markAddress", addressText(far(at + kItemMarkAddress))},
                             {"address1", addressText(far(at + kItemAddress1))},
                             {"address2", addressText(far(at + kItemAddress2))}});
    }
    // A zero kind is written as an empty text, not as a text holding one NUL.
    std::uint8_t kind = (*fixed)[kDsKind];
    return Json{{"tag", tagText(word(kTag))},
                {"kind", kind ? std::string(1, static_cast<char>(kind)) : std::string()},
                {"kindAddress", addressText(far(kDsKindAddress))},
                {"itemCount", count},
                {"items", items}};
}

// Only the ss and data addresses are followed; address1 and address2 are recorded as text.
Json decodeEr(const Reader& r, FarPtr record) {
    auto fixed = r.bytes(record, kErSize);
    if (!fixed) return unreadable(record);
    auto word = [&](std::uint16_t at) { return static_cast<std::uint16_t>((*fixed)[at] | ((*fixed)[at + 1] << 8)); };
    auto far = [&](std::uint16_t at) { return FarPtr::fromRaw(word(at) | (std::uint32_t{word(at + 2)} << 16)); };
    Json er{{"tag", tagText(word(kTag))},
            {"address1", addressText(far(kErAddress1))},
            {"address2", addressText(far(kErAddress2))}};
    FarPtr ss = far(kErSsAddress);
    if (ss.isNull()) {
        er["ss"] = nullptr;
    } else if (auto tagWord = r.word(ss); !tagWord) {
        er["ss"] = unreadable(ss);
    } else {
        // The tag has been read by now, but the text behind it is checked separately and can still
        // come out unreadable on its own.
        er["ss"] = Json{{"tag", tagText(*tagWord)}, {"text", r.textOrUnreadable(ss + kSsText, kSsTextCap)}};
    }
    FarPtr data = far(kErDataAddress);
    if (data.isNull()) {
        er["data"] = nullptr;
    } else if (auto length = r.word(data); !length) {
        er["data"] = unreadable(data);
    } else {
        // Only the bytes taken are capped. "length" keeps the stated value, so a length above
        // kDataCap shows that the hex and text were cut.
        std::uint16_t n = std::min<std::uint16_t>(*length, kDataCap);
        auto bytes = r.bytes(data + kDataBytes, n);
        if (!bytes) {
            // Names the address of the bytes, not of the length word, which tells this failure
            // from the one above.
            er["data"] = unreadable(data + kDataBytes);
        } else {
            std::string printable(bytes->begin(), bytes->end());
            er["data"] = Json{{"length", *length}, {"hex", hex(*bytes)}, {"text", codepage::toUtf8Replacing(printable, 437, "?")}};
        }
    }
    return er;
}

}  // namespace

std::string addressText(FarPtr address) {
    // Four digits, a colon, four digits and the terminator fill the ten bytes exactly.
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", address.selector(), address.offset());
    return text;
}

Json decodeRequest(const Memory& memory, FarPtr recordTable, FarPtr probeData) {
    Reader r(memory);
    Json report{{"table", Json::array()}};
    std::array<FarPtr, kSlots> slots{};
    for (std::uint16_t i = 0; i < kSlots; ++i) {
        auto slot = r.address(recordTable + static_cast<std::uint16_t>(4 * i));
        if (!slot) {
            // Replaces the addresses gathered so far, and the report ends with this one member.
            // The address given is the table's start, not the slot that failed.
            report["table"] = unreadable(recordTable);
            return report;
        }
        slots[i] = *slot;
        report["table"].push_back(addressText(*slot));
    }
    // These two members have no null case: each is either a text or an unreadable mark.
    report["originator"] = r.textOrUnreadable(slots[kSlotOriginator], 64);
    report["requestTag"] = r.textOrUnreadable(slots[kSlotRequestTag], 16);
    report["probeData"] = addressText(probeData);

    if (slots[kSlotGa].isNull()) {
        report["ga"] = nullptr;
    } else if (auto tag = r.word(slots[kSlotGa]); !tag) {
        report["ga"] = unreadable(slots[kSlotGa]);
    } else {
        report["ga"] = Json{{"tag", tagText(*tag)}};
    }
    // Null slots are settled here, so the record decoders do not test for them.
    report["message"] = slots[kSlotMg].isNull() ? Json(nullptr) : decodeMessage(r, slots[kSlotMg]);
    report["ds"] = slots[kSlotDs].isNull() ? Json(nullptr) : decodeDs(r, slots[kSlotDs]);
    report["er"] = slots[kSlotEr].isNull() ? Json(nullptr) : decodeEr(r, slots[kSlotEr]);
    return report;
}

}  // namespace qrx::psi
