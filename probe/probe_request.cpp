// NlProbe and NlProbeV: a report described by format letters is built in
// ProbeRequest, in the routine's frame on the caller's stack, and handed to
// the problem-support module through RecordTable.
#include "request/request_layout.h"

#include <mutex>

#include "frame/far_access.h"
#include "frame/instance_core.h"
#include "frame/processor_context.h"
#include "probe/binding.h"
#include "probe/cursors.h"
#include "probe/probe.h"
#include "probe/probe_data.h"
#include "probe/probe_state.h"
#include "runtime/numbers.h"
#include "runtime/strings.h"

namespace qrx {

namespace {

using namespace probe_request;

// One report under construction.
class ReportBuilder {
public:
    // The request block must already be zeroed: addItem reads its item count and finish tests a
    // slot for null before this class need have written either.
    ReportBuilder(CallContext& call, FarPtr request, FarPtr format, FarPtr arguments)
        : call_(call), m_(call.memory), request_(request), format_(call.memory, format),
          args_(call.memory, arguments) {}

    // The cursor moves past a letter before apply runs, so a letter can peek at the "+" or digit
    // behind it and take it with a further step.
    void walk() {
        for (std::uint8_t c = format_.peek(); c != 0; c = format_.peek()) {
            format_.step();
            apply(static_cast<char>(c));
        }
    }

    // Steps 3 and 4: the ER record and the originator's fallback.
    void finish() {
        // E, e, s, x and z each fill only their own field and set er_; the tag and the table slot
        // they share are written once here, after the walk.
        if (er_) {
            writeWord(m_, at(kErRecord + kTag), tag('E', 'R'));
            writeFar(m_, at(slot(kSlotEr)), at(kErRecord));
        }
        // Null means that no "o" was given, or that it gave a null address. The default text is
        // pointed to, not copied, so an "O" in this report or an earlier one shows through.
        if (readFar(m_, at(slot(kSlotOriginator))).isNull())
            writeFar(m_, at(slot(kSlotOriginator)), data(probe_data::kDefaultOriginator));
    }

    bool sendable() const { return sendable_; }
    FarPtr probeData() const { return probeData_; }

private:
    FarPtr at(std::uint16_t offset) const { return request_ + offset; }
    FarPtr data(std::uint16_t item) const { return probe_data::at(call_.self, item); }

    void apply(char letter) {
        switch (letter) {
            case 'A': {
                FarPtr kind = args_.address(), first = args_.address(), second = args_.address();
                writeWord(m_, at(kDsRecord + kTag), tag('D', 'S'));
                writeByte(m_, at(kDsRecord + kDsKind), 'A');
                // When the list is full the kind address is not written and a following "+" is not
                // taken; the walk then meets that "+" as a letter of its own and ignores it.
                if (FarPtr item = addItem(first, second); !item.isNull()) {
                    writeFar(m_, at(kDsRecord + kDsKindAddress), kind);
                    if (format_.peek() == '+') {
                        format_.step();
                        writeByte(m_, item + kItemMark, 1);
                        writeFar(m_, item + kItemMarkAddress, data(probe_data::kPlusMarkDatum));
                    }
                }
                writeFar(m_, at(slot(kSlotDs)), at(kDsRecord));
                break;
            }
            case 'd': {
                FarPtr first = args_.address(), second = args_.address();
                writeWord(m_, at(kDsRecord + kTag), tag('D', 'S'));
                addItem(first, second);
                writeFar(m_, at(slot(kSlotDs)), at(kDsRecord));
                break;
            }
            case 'E':
                writeFar(m_, at(kErRecord + kErAddress1), args_.address());
                er_ = true;
                break;
            case 'e':
                writeFar(m_, at(kErRecord + kErAddress2), args_.address());
                er_ = true;
                break;
            case 'g':
                writeWord(m_, at(kGaRecord + kTag), tag('G', 'A'));
                writeFar(m_, at(slot(kSlotGa)), at(kGaRecord));
                break;
            case 'M':
                writeWord(m_, at(kMgRecord + kMgDisplayFlag), 1);
                message(args_.address());
                break;
            case 'm': message(args_.address()); break;
            case 'O': {
                FarPtr text = args_.address();
                // The default originator is shared by the whole process, hence the lock. It is
                // released at the end of this case, before NlProbeV can reach BindProblemSupport,
                // which takes the same lock.
                std::lock_guard guard(probeState(call_).lock);
                NlCopyStringN(call_, data(probe_data::kDefaultOriginator), text, probe_data::kOriginatorLength);
                break;
            }
            case 'o': writeFar(m_, at(slot(kSlotOriginator)), args_.address()); break;
            case 'p':
                probeData_ = args_.address();
                writeFar(m_, at(kProbeData), probeData_);
                // Only "p" makes a report sendable; without it NlProbeV builds the block and
                // returns 0.
                sendable_ = true;
                break;
            case 's':
                writeWord(m_, at(kSsRecord + kTag), tag('S', 'S'));
                NlCopyStringN(call_, at(kSsRecord + kSsText), args_.address(), kSsTextCap);
                writeFar(m_, at(kErRecord + kErSsAddress), at(kSsRecord));
                er_ = true;
                break;
            case 'x': {
                // The length is read in a statement of its own because it comes first in the
                // argument area, and C++ does not fix the order in which a call's arguments are
                // evaluated.
                std::uint16_t length = args_.word();
                copyData(args_.address(), length);
                break;
            }
            case 'z': {
                FarPtr text = args_.address();
                copyData(text, NlStringLength(call_, text));
                break;
            }
            default: break;  // not a letter of the table, nor a "+" or digit some letter took
        }
    }

    // The next DsItem, or null when all ten are in use. The values of a
    // letter that finds the list full have been read all the same, so the
    // letters after it find their own values where the caller put them.
    FarPtr addItem(FarPtr first, FarPtr second) {
        std::uint16_t count = readWord(m_, at(kDsRecord + kDsItemCount));
        if (count >= kDsItemSlots) return {};
        // With two items in use the third starts at 9 + 2 * 14 = 37 bytes into the DS record.
        FarPtr item = at(static_cast<std::uint16_t>(kDsRecord + kDsItems + count * kDsItemSize));
        writeFar(m_, item + kItemAddress1, first);
        writeFar(m_, item + kItemAddress2, second);
        writeWord(m_, at(kDsRecord + kDsItemCount), static_cast<std::uint16_t>(count + 1));
        return item;
    }

    // Serves both "x" and "z", which share one record, so the later of them replaces the earlier.
    // A length of 600 is cut to 512, and the cut length is the one stored.
    void copyData(FarPtr from, std::uint16_t length) {
        std::uint16_t n = length < kDataCap ? length : kDataCap;
        NlCopyBlock(call_, at(kDataRecord + kDataBytes), from, n);
        writeWord(m_, at(kDataRecord + kDataLength), n);
        writeFar(m_, at(kErRecord + kErDataAddress), at(kDataRecord));
        er_ = true;
    }

    // The text gives the number and, by the case of its type letter, the message file: a lowercase
    // e, w or i selects the system file, anything else the product file. An uppercase letter is
    // looked for only when no lowercase one is found, and without either the type stays a blank.
    void message(FarPtr text) {
        const FarPtr record = at(kMgRecord);
        writeWord(m_, record + kMgNumber, static_cast<std::uint16_t>(NlTextToInt(call_, text)));
        std::uint8_t type = ' ';
        if (FarPtr lower = NlFindAnyChar(call_, text, data(probe_data::kLowerTypeLetters)); !lower.isNull()) {
            NlCopyString(call_, at(kMessageFileName), data(probe_data::kSystemMessageFile));
            // The record holds the type in uppercase in both cases: 'w' is 0x77, less 0x61 plus
            // 0x41 gives 0x57, 'W'.
            type = static_cast<std::uint8_t>(readByte(m_, lower) - 'a' + 'A');
        } else {
            NlCopyString(call_, at(kMessageFileName), data(probe_data::kProductMessageFile));
            if (FarPtr upper = NlFindAnyChar(call_, text, data(probe_data::kUpperTypeLetters)); !upper.isNull())
                type = readByte(m_, upper);
        }
        writeByte(m_, record + kMgType, type);
        writeWord(m_, record + kTag, tag('M', 'G'));
        writeFar(m_, record + kMgFileName, at(kMessageFileName));

        const FarPtr digits = data(probe_data::kDecimalDigits);
        // The search covers just the ten digits. At the end of the format peek gives 0, which must
        // not match a zero byte stored after them.
        if (FarPtr digit = NlFindByte(call_, digits, format_.peek(), 10); !digit.isNull()) {
            format_.step();
            // The distance from the "0" is the digit's value: "M3" reads three insert addresses.
            // One digit is taken, so at most 9 of the 10 slots are filled.
            auto count = static_cast<std::uint8_t>(digit.offset() - digits.offset());
            for (std::uint8_t i = 0; i < count; ++i)
                writeFar(m_, record + static_cast<std::uint16_t>(kMgInserts + 4 * i), args_.address());
            writeByte(m_, record + kMgInsertCount, count);
        }
        writeFar(m_, at(slot(kSlotMg)), record);
    }

    CallContext& call_;
    const Memory& m_;
    FarPtr request_;
    PatternCursor format_;
    ArgumentCursor args_;
    bool er_ = false;
    bool sendable_ = false;
    FarPtr probeData_;
};

}  // namespace

// NlProbe (ordinal 172)
std::int32_t NlProbe(CallContext& call, FarPtr format) {
    // The values follow the format's address in the argument area.
    return NlProbeV(call, format, call.arguments() + 4);
}

// NlProbeV (ordinal 178)
std::int32_t NlProbeV(CallContext& call, FarPtr format, FarPtr arguments) {
    LocalFrame frame(call, kSize);
    const FarPtr request = frame.at();
    NlFillBlock(call, request, 0, kSize);
    writeFar(call.memory, request + slot(kSlotRequestTag),
             probe_data::at(call.self, probe_data::kRequestTag));

    ReportBuilder report(call, request, format, arguments);
    report.walk();
    report.finish();
    if (!report.sendable()) return 0;

    FarPtr entry = FarPtr::fromRaw(probeState(call).entry.load());
    if (entry.isNull()) entry = BindProblemSupport(call);
    if (entry.isNull()) return -1;

    // The module's two arguments, pushed far cdecl below the request: the
    // address of RecordTable, then ProbeData.
    LocalFrame pushed(call, 8);
    writeFar(call.memory, pushed.at(0), request + kRecordTable);
    writeFar(call.memory, pushed.at(4), report.probeData());
    // The nested call sees the caller's registers but for its stack and return.
    CallerRegisters registers = fullRegisters(call.registers);
    registers.ss = pushed.at().selector();
    registers.sp = pushed.at().offset();
    registers.cs = call.self.codeSegment();
    registers.ip = 178;
    return static_cast<std::int32_t>(call.host.CallEntry(entry, registers, pushed.at()));
}

}  // namespace qrx

