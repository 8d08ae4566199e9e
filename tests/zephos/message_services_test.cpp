// The kernel's message services: insertion of texts and delivery of system
// messages, as a thread calls them with far pointers into its process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "msgfile/msgfile.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx::zephos {
namespace {

// Checks message insertion and system message delivery by laying out real segments, calling the
// services through far pointers, and reading back what they left. Machine owns one kernel and
// process: insert() and fetch() place the arguments, make the call and hand its return code to
// result(), which turns the caller's memory into a Delivered. Buffers and length words are filled
// with known values beforehand, so a write too many, or one before a refusal, can be seen. Tests
// of faults call the services inside Thread::run() instead, which reports the fault. The last
// group reads the built-in message file, the others a small file built here.
constexpr std::uint16_t kUntouchedLength = 0xBEEF;
// None of the test's own texts contains this byte, so one that changed was written by the service.
constexpr std::uint8_t kFill = '#';
constexpr std::uint16_t kSlack = 8;  // bytes after the buffer that must stay as they were

// What one call left in the caller's memory. With a null buffer only the code and length are
// filled in, and restIntact stays false.
struct Delivered {
    std::uint16_t rc = 0;
    std::uint16_t outLength = 0;
    std::string text;         // the first outLength bytes, or all when untouched
    bool restIntact = false;  // every byte after the text still holds kFill
};

// Lives in the namespace of Delivered, so that the test messages find it by argument lookup.
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
    return os << "rc " << d.rc << ", length " << d.outLength << ", \"" << d.text << "\"";
}

// One process of a kernel, with helpers that lay out the caller's memory.
class Machine {
public:
    // Without a file the kernel uses its built-in system messages. The process and thread are
    // references into the kernel, so the members must stay declared in the order they are
    // initialised here.
    explicit Machine(std::vector<std::uint8_t> systemMessages = {})
        : kernel_(configWith(std::move(systemMessages))),
          process_(kernel_.createProcess()),
          thread_(process_.mainThread()) {}

    Thread& thread() { return thread_; }
    Process& process() { return process_; }
    const Memory& memory() { return thread_.memory(); }

    // A table of far pointers to zero-terminated copies of the texts.
    FarPtr table(const std::vector<std::string_view>& texts) {
        // No texts give a null pointer, so a service told of no insertions must not need a table.
        if (texts.empty()) return {};
        // Four bytes for each far pointer: the third text's pointer is at offset 8, and the
        // segment ends right after the last, so reading one entry too many faults.
        FarPtr at = process_.newSegment(static_cast<std::uint32_t>(texts.size() * 4));
        std::uint16_t i = 0;
        for (std::string_view t : texts) writeFar(memory(), at + static_cast<std::uint16_t>(4 * i++), process_.newString(t));
        return at;
    }
    // Exactly the text's bytes, with no terminator, in a segment of its own.
    FarPtr bytes(std::string_view text) {
        // An empty text still gets one byte, so its pointer names a real segment. For other texts
        // the segment ends with the last byte, and a search for a terminator runs off its end.
        FarPtr at = process_.newSegment(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(text.size())));
        writeText(memory(), at, text);
        return at;
    }
    // A buffer of `length` bytes followed by slack, all holding kFill.
    FarPtr buffer(std::uint16_t length) {
        // The slack lies inside the segment, so writing a few bytes too many does not fault; it is
        // found by the fill check instead.
        FarPtr at = process_.newSegment(length + kSlack);
        writeText(memory(), at, std::string(length + kSlack, static_cast<char>(kFill)));
        // Only the newest buffer's size is kept: result() and untouched() must be called before
        // another buffer is made.
        bufferSize_ = length + kSlack;
        return at;
    }
    // Starts with a value no test expects as a length, which tells a call that wrote none from one
    // that wrote 0.
    FarPtr lengthWord() {
        FarPtr at = process_.newSegment(2);
        writeWord(memory(), at, kUntouchedLength);
        return at;
    }
    Delivered result(std::uint16_t rc, FarPtr buf, FarPtr len) {
        Delivered d;
        d.rc = rc;
        d.outLength = readWord(memory(), len);
        if (buf.isNull()) return d;
        auto all = readSpan(memory(), buf, bufferSize_);
        // An untouched length counts as no text at all, so the whole buffer is then checked for
        // fill. A length beyond the segment is clamped, which keeps the assign below within the
        // bytes read.
        std::size_t used = d.outLength == kUntouchedLength ? 0 : std::min<std::size_t>(d.outLength, all.size());
        d.text.assign(reinterpret_cast<const char*>(all.data()), used);
        d.restIntact = std::all_of(all.begin() + used, all.end(), [](std::uint8_t b) { return b == kFill; });
        return d;
    }
    // For calls that faulted and so have no return code to pass to result().
    bool untouched(FarPtr buf) {
        auto all = readSpan(memory(), buf, bufferSize_);
        return std::all_of(all.begin(), all.end(), [](std::uint8_t b) { return b == kFill; });
    }

    Delivered insert(std::string_view text, const std::vector<std::string_view>& insertions,
                     std::uint16_t bufferLength) {
        // Both are made first because their pointers are needed again after the call, to read back
        // what it did.
        FarPtr buf = buffer(bufferLength), len = lengthWord();
        // The text has no terminator, so the service has to go by the length passed with it.
        std::uint16_t rc = thread_.HostInsertMessage(table(insertions), static_cast<std::uint16_t>(insertions.size()),
                                                     bytes(text), static_cast<std::uint16_t>(text.size()), buf,
                                                     bufferLength, len);
        return result(rc, buf, len);
    }
    // The default buffer holds any message the tests fetch whole; a test of cutting passes its own
    // length.
    Delivered fetch(std::uint16_t number, std::string_view fileName,
                    const std::vector<std::string_view>& insertions = {},
                    std::uint16_t bufferLength = 512) {
        FarPtr buf = buffer(bufferLength), len = lengthWord();
        std::uint16_t rc = thread_.HostFetchSystemMessage(table(insertions), static_cast<std::uint16_t>(insertions.size()),
                                                          buf, bufferLength, number, process_.newString(fileName), len);
        return result(rc, buf, len);
    }

private:
    static KernelConfig configWith(std::vector<std::uint8_t> systemMessages) {
        KernelConfig config;
        config.systemMessages = std::move(systemMessages);
        return config;
    }

    // Must come first: the two references below are bound to objects this kernel creates.
    Kernel kernel_;
    Process& process_;
    Thread& thread_;
    std::uint32_t bufferSize_ = 0;  // of the last buffer made, which result() and untouched() read
};

// Pads with zeros and never cuts: 7 in width 5 gives "00007", while 12345 in width 4 keeps all
// five digits. A 16-bit number has at most five digits, so 8 bytes are enough for the widths used
// here.
std::string padded(std::uint16_t number, int width) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%0*u", width, static_cast<unsigned>(number));
    return digits;
}

// ---------------------------------------------------------------------------
// HostInsertMessage

struct InsertCase {
    const char* what;
    std::string_view text;
    std::vector<std::string_view> insertions;
    std::string_view expected;
};

TEST(HostInsertMessage, ReplacesMarkersByTheirInsertions) {
    using namespace std::string_view_literals;
    const std::vector<std::string_view> nine = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    // A marker is % and a digit from 1 to the number of insertions; anything else is copied as it
    // stands. In "%%1" the first % is followed by no digit and is copied, then %1 is replaced,
    // which gives "%x". Inserted text goes straight to the result, so a "%2" that came from an
    // insertion stays.
    const InsertCase cases[] = {
        {"no markers", "Plain text.\r\n", {"unused"}, "Plain text.\r\n"},
        {"every marker, out of order", "%9,%8,%7,%6,%5,%4,%3,%2,%1", nine,
         "nine,eight,seven,six,five,four,three,two,one"},
        {"marker repeated", "%1 and %1", {"it"}, "it and it"},
        {"marker beyond the count", "%1 %2 %3", {"a", "b"}, "a b %3"},
        {"no insertions at all", "%1 stays", {}, "%1 stays"},
        {"%0 is no marker", "%0%1", {"x"}, "%0x"},
        {"% before a letter", "%a %1", {"x"}, "%a x"},
        {"% at the end", "100%", {"x"}, "100%"},
        {"doubled %", "%%1", {"x"}, "%x"},
        {"inserted text is not scanned", "%1|%2", {"%2", "b"}, "%2|b"},
        {"empty insertion", "[%1]", {""}, "[]"},
        {"zero byte in the text is copied", "a\0%1"sv, {"b"}, "a\0b"sv},
        {"empty text", "", {"x"}, ""},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        // 100 bytes are more than any result here needs, so each row must return kOk.
        Delivered d = m.insert(c.text, c.insertions, 100);
        EXPECT_EQ(d.rc, code::kOk) << "text \"" << c.text << "\"";
        EXPECT_EQ(d.text, c.expected) << "text \"" << c.text << "\"";
        EXPECT_EQ(d.outLength, c.expected.size()) << "text \"" << c.text << "\"";
        // A terminating zero after the text would show here too: the length word alone says where
        // the result ends.
        EXPECT_TRUE(d.restIntact) << "bytes written past the result for \"" << c.text << "\"";
    }
}

TEST(HostInsertMessage, CutsTheResultExactlyAtTheBuffer) {
    const std::string_view full = "Value: 12345.";  // "Value: %1." with 12345
    // The whole result is 7 + 5 + 1 = 13 bytes. 12 loses only the final point, and 9 leaves
    // "Value: 12". A length of 0 still reports the cut, since there was something to deliver.
    const struct {
        std::uint16_t bufferLength;
        std::uint16_t rc;
    } cases[] = {
        {100, code::kOk},
        {13, code::kOk},  // exact fit
        {12, code::kMessageTooLong},
        {9, code::kMessageTooLong},  // cut inside the insertion
        {1, code::kMessageTooLong},
        {0, code::kMessageTooLong},
    };
    for (const auto& c : cases) {
        Machine m;
        Delivered d = m.insert("Value: %1.", {"12345"}, c.bufferLength);
        std::string_view expected = full.substr(0, c.bufferLength);
        EXPECT_EQ(d.rc, c.rc) << "buffer length " << c.bufferLength;
        EXPECT_EQ(d.text, expected) << "buffer length " << c.bufferLength;
        // The length word gives the bytes delivered, not the bytes the whole message would have
        // needed.
        EXPECT_EQ(d.outLength, expected.size()) << "buffer length " << c.bufferLength;
        EXPECT_TRUE(d.restIntact) << "buffer length " << c.bufferLength;
    }
}

// The buffer may hold the text or an insertion itself: the result is as
// if both had been read before the first byte was written.
TEST(HostInsertMessage, ATextOrInsertionInsideTheBufferIsReadWhole) {
    // With the text at offset 0, writing "abc" for the first marker covers offsets 0 to 2, and the
    // '-' still to be read is at 2. Copying while reading would lose it, so the rows place text
    // and insertion where the output overwrites them.
    const struct {
        const char* what;
        std::uint16_t textAt, insertionAt;  // offsets in the buffer's segment; 100 is outside the buffer
        std::uint16_t bufferLength;
        std::string_view expected;
    } cases[] = {
        {"text at the buffer's start", 0, 100, 20, "abc-abc"},
        {"text inside the buffer", 1, 100, 20, "abc-abc"},
        {"insertion inside the buffer", 100, 2, 20, "abc-abc"},
        {"both inside", 3, 8, 20, "abc-abc"},
        {"text inside, cut to the buffer", 1, 100, 5, "abc-a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        FarPtr segment = m.process().newSegment(128);
        writeText(m.memory(), segment + c.textAt, "%1-%1");
        // The length of 4 takes in the terminator, which the insertion needs and a view of the
        // plain literal would leave out.
        writeText(m.memory(), segment + c.insertionAt, std::string_view("abc\0", 4));
        FarPtr table = m.process().newSegment(4), len = m.lengthWord();
        writeFar(m.memory(), table, segment + c.insertionAt);
        std::uint16_t rc = m.thread().HostInsertMessage(table, 1, segment + c.textAt, 5, segment, c.bufferLength, len);
        // The whole result "abc-abc" has 7 bytes, so only the row with a buffer of 5 is cut.
        EXPECT_EQ(rc, c.bufferLength < 7 ? code::kMessageTooLong : code::kOk);
        EXPECT_EQ(readWord(m.memory(), len), c.expected.size());
        auto got = readSpan(m.memory(), segment, static_cast<std::uint32_t>(c.expected.size()));
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(got.data()), got.size()), c.expected);
    }
}

// A 4 KB text with markers throughout, against an oracle that replaces them
// one at a time, cut at every length around the end.
TEST(HostInsertMessage, ALongTextMatchesAMarkerByMarkerReplacement) {
    std::string text;
    // The pieces meet in awkward ways. "%9%" names an insertion beyond the two given and ends in a
    // % that the next piece follows: piece 13 before piece 14 gives "%9%%1", where only the last
    // two characters are a marker.
    for (int i = 0; i < 400; ++i) text += (i % 7 == 0 ? "%1" : i % 11 == 0 ? "%%2" : i % 13 == 0 ? "%9%" : "abcdefgh");
    std::string expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only 1 and 2 count as markers, since two insertions are passed. Any other % is copied
        // alone and the scan goes on at the next character, so "%%2" becomes "%2nd".
        if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == '1' || text[i + 1] == '2')) {
            expected += text[i + 1] == '1' ? "<first>" : "2nd";
            ++i;
        } else {
            expected += text[i];
        }
    }
    // One byte to spare, an exact fit, and two cuts. Piece 399 is a multiple of 7, so the result
    // ends in "<first>", and the last cut leaves "<fir" of it.
    for (std::size_t cut : {expected.size() + 1, expected.size(), expected.size() - 1, expected.size() - 3}) {
        Machine m;
        Delivered d = m.insert(text, {"<first>", "2nd"}, static_cast<std::uint16_t>(cut));
        const std::size_t kept = std::min(cut, expected.size());
        EXPECT_EQ(d.rc, cut < expected.size() ? code::kMessageTooLong : code::kOk) << cut;
        EXPECT_EQ(d.text, expected.substr(0, kept)) << cut;
        EXPECT_TRUE(d.restIntact) << cut;
    }
}

TEST(HostInsertMessage, EmptyResultNeedsNoBuffer) {
    Machine m;
    FarPtr len = m.lengthWord();
    // With nothing to deliver, a null table and a null buffer are both accepted, and the length
    // word is still set to 0.
    std::uint16_t rc = m.thread().HostInsertMessage(FarPtr{}, 0, m.bytes(""), 0, FarPtr{}, 0, len);
    EXPECT_EQ(rc, code::kOk);
    EXPECT_EQ(readWord(m.memory(), len), 0);
}

// A marker has a single digit, so no text could name a tenth insertion. The count is refused
// although the text uses only the first.
TEST(HostInsertMessage, TenInsertionsAreRefusedWithoutWriting) {
    Machine m;
    Delivered d = m.insert("%1", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, 20);
    EXPECT_EQ(d.rc, code::kTooManyInsertions);
    EXPECT_EQ(d.outLength, kUntouchedLength);
    EXPECT_TRUE(d.restIntact);
}

// A bad pointer anywhere faults before a byte of output is written.
TEST(HostInsertMessage, BadPointersFaultBeforeWriting) {
    // Each value spoils one argument of a call that is otherwise good, so the fault can have no
    // other cause.
    enum class Bad { InsertionEntry, TableTooShort, UnterminatedInsertion, TextPastLimit, ReadOnlyBuffer,
                     BufferPastLimit, LengthWord };
    const struct {
        Bad bad;
        const char* what;
    } cases[] = {
        {Bad::InsertionEntry, "insertion pointer names no segment"},
        {Bad::TableTooShort, "insertion table shorter than the count"},
        {Bad::UnterminatedInsertion, "insertion without a terminator"},
        {Bad::TextPastLimit, "text length past the segment"},
        {Bad::ReadOnlyBuffer, "buffer in a read-only segment"},
        {Bad::BufferPastLimit, "buffer length past the segment"},
        {Bad::LengthWord, "length word names no segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        Process& p = m.process();
        // A selector the process has not been given, so any access through it faults.
        FarPtr unused = FarPtr::make(selectorForIndex(4000), 0);
        FarPtr table = m.table({"a", "b"});
        std::uint16_t count = 2;
        FarPtr text = m.bytes("%1%2");
        std::uint16_t textLength = 4;
        FarPtr buf = m.buffer(16), len = m.lengthWord();
        std::uint16_t bufferLength = 16;
        // One case points buf elsewhere, while the check at the end needs the buffer that
        // m.buffer() made.
        const FarPtr checkedBuf = buf;
        switch (c.bad) {
            // The second entry is spoiled and the first left good, so a service that wrote as it
            // went would already have put the "a" into the buffer.
            case Bad::InsertionEntry: writeFar(m.memory(), table + 4, unused); break;
            // The text names only %1 and %2, yet a third entry is claimed: the table is read by
            // the count, not by the markers in use.
            case Bad::TableTooShort: count = 3; break;
            case Bad::UnterminatedInsertion: writeFar(m.memory(), table + 4, m.bytes("bb")); break;
            // One byte more than the text's segment holds.
            case Bad::TextPastLimit: textLength = 5; break;
            case Bad::ReadOnlyBuffer: buf = FarPtr::make(p.globalInfoSegment(), 0); break;
            // One byte more than the buffer and its slack, 25 against a segment of 24.
            case Bad::BufferPastLimit: bufferLength = 16 + kSlack + 1; break;
            case Bad::LengthWord: len = unused; break;
        }
        auto fault = m.thread().run([&] {
            m.thread().HostInsertMessage(table, count, text, textLength, buf, bufferLength, len);
        });
        EXPECT_TRUE(fault.has_value());
        EXPECT_TRUE(m.untouched(checkedBuf));
    }
}

// ---------------------------------------------------------------------------
// HostFetchSystemMessage over a system message file made for the test.

std::vector<std::uint8_t> testSystemFile(std::vector<std::string> records, std::uint16_t first = 1) {
    msgfile::Catalog catalog{"TST", first, false, std::move(records)};
    msgfile::Error error;
    auto file = msgfile::build(catalog, error);
    EXPECT_TRUE(file.has_value()) << error.message;
    return file.value_or(std::vector<std::uint8_t>{});
}

// Numbers 1 to 8 of the test file.
const std::vector<std::string> kTestRecords = {
    "EDisk %1 is full.\r\n",
    "WCheck %2 before %1.\r\n",
    "IReady.\r\n",
    "?",
    "PAnswer %1: ",
    "HFirst line\r\nsecond line\r\n",
    "H\r\n",
    "ELast.\r\n",
};

struct FetchCase {
    std::uint16_t number;
    std::vector<std::string_view> insertions;
    std::string_view expected;
};

TEST(HostFetchSystemMessage, PrefixesErrorsAndWarningsOnly) {
    // The first letter of a record is its kind and is not delivered as text. E and W go into the
    // identifier in front, as in "TST0001E: "; the records of kinds I, P and H are delivered bare.
    const FetchCase cases[] = {
        {1, {"C:"}, "TST0001E: Disk C: is full.\r\n"},
        {2, {"A", "B"}, "TST0002W: Check B before A.\r\n"},
        {3, {"unused"}, "Ready.\r\n"},
        {5, {"yes"}, "Answer yes: "},
        {6, {}, "First line\r\nsecond line\r\n"},
        {8, {}, "TST0008E: Last.\r\n"},
    };
    for (const FetchCase& c : cases) {
        Machine m(testSystemFile(kTestRecords));
        Delivered d = m.fetch(c.number, "HSM001.MSG", c.insertions);
        EXPECT_EQ(d.rc, code::kOk) << "message " << c.number;
        EXPECT_EQ(d.text, c.expected) << "message " << c.number;
        EXPECT_EQ(d.outLength, c.expected.size()) << "message " << c.number;
        EXPECT_TRUE(d.restIntact) << "message " << c.number;
    }
}

// Nine insertions are the most a text can name, and are taken; ten are not.
TEST(HostFetchSystemMessage, TakesNineInsertionsAndRefusesTen) {
    Machine m(testSystemFile({"W%9 and %1.\r\n"}));
    Delivered nine = m.fetch(1, "HSM001.MSG", {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    EXPECT_EQ(nine.rc, code::kOk);
    EXPECT_EQ(nine.text, "TST0001W: 9 and 1.\r\n");
    Delivered ten = m.fetch(1, "HSM001.MSG", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    EXPECT_EQ(ten.rc, code::kTooManyInsertions);
}

// The identifier keeps its width of eight characters for any number.
TEST(HostFetchSystemMessage, IdentifierTakesTheLastFourDigits) {
    // The single record is message 12345. The identifier has three letters, four digits and the
    // kind, so the leading 1 is dropped.
    Machine m(testSystemFile({"EBig.\r\n"}, 12345));
    EXPECT_EQ(m.fetch(12345, "HSM001.MSG").text, "TST2345E: Big.\r\n");
}

TEST(HostFetchSystemMessage, SystemFileNameIgnoresCaseOnly) {
    // Only case may differ. A name one character short or long, one with a path, and an empty one
    // are all taken as unknown files.
    const struct {
        std::string_view name;
        bool system;
    } cases[] = {
        {"HSM001.MSG", true}, {"hsm001.msg", true}, {"Hsm001.Msg", true},
        {"HSM001.MS", false}, {"HSM001.MSGX", false}, {"C:\\HSM001.MSG", false}, {"", false},
    };
    for (const auto& c : cases) {
        Machine m(testSystemFile(kTestRecords));
        Delivered d = m.fetch(3, c.name);
        EXPECT_EQ(d.rc, c.system ? code::kOk : code::kMessageFileNotFound) << "name \"" << c.name << "\"";
        EXPECT_EQ(d.text == "Ready.\r\n", c.system) << "name \"" << c.name << "\": " << d;
    }
}

// The file's own texts of 317 and 318 are used, with the kernel's insertions
// in place of the caller's.
TEST(HostFetchSystemMessage, AbsentNumberAndUnknownFileUseTheFilesTexts) {
    // Starting at number 0 makes a record's index its number. The "?" records count as absent,
    // which is how number 2 fails though it lies within the file.
    std::vector<std::string> records(319, "?");  // numbers 0 to 318
    records[0] = "EOne.\r\n";
    // The markers stand in reverse, which shows that %1 is the number and %2 the file name
    // whatever their place in the text.
    records[317] = "E%2 lacks %1\r\n";
    records[318] = "EOnly %1.\r\n";
    Machine m(testSystemFile(records, 0));
    // The number is inserted with five digits, so 2 appears as 00002, and the file name in the
    // caller's own spelling. In the last row message 0 exists in the system file, but the name
    // decides first.
    const struct {
        std::uint16_t number;
        std::string_view name;
        std::uint16_t rc;
        std::string_view expected;
    } cases[] = {
        {2, "hsm001.msg", code::kMessageNotFound, "TST0317E: hsm001.msg lacks 00002\r\n"},
        {400, "HSM001.MSG", code::kMessageNotFound, "TST0317E: HSM001.MSG lacks 00400\r\n"},
        {65535, "HSM001.MSG", code::kMessageNotFound, "TST0317E: HSM001.MSG lacks 65535\r\n"},
        {0, "OTHER.MSG", code::kMessageFileNotFound, "TST0318E: Only OTHER.MSG.\r\n"},
    };
    for (const auto& c : cases) {
        Delivered d = m.fetch(c.number, c.name, {"caller's", "insertions"});
        EXPECT_EQ(d.rc, c.rc) << "message " << c.number << " of " << c.name;
        EXPECT_EQ(d.text, c.expected) << "message " << c.number << " of " << c.name;
        EXPECT_EQ(d.outLength, c.expected.size()) << "message " << c.number << " of " << c.name;
    }
}

// A system file lacking 317 and 318 still yields a sentence naming what was
// not found.
TEST(HostFetchSystemMessage, FallsBackWhenTheFileLacksItsOwnTexts) {
    // The expected prefix is HSM although the file's identifier is TST: these sentences come from
    // the kernel and not from the file. A record with nothing but a line end counts as absent, as
    // "?" does.
    const struct {
        std::uint16_t number;
        std::string_view name;
        std::uint16_t rc;
        std::vector<std::string> mustContain;
    } cases[] = {
        {4, "HSM001.MSG", code::kMessageNotFound, {"HSM0317E: ", "00004", "HSM001.MSG"}},  // "?" record
        {7, "HSM001.MSG", code::kMessageNotFound, {"HSM0317E: ", "00007"}},                // "H\r\n" record
        {0, "HSM001.MSG", code::kMessageNotFound, {"HSM0317E: ", "00000"}},                // below first
        {9, "HSM001.MSG", code::kMessageNotFound, {"HSM0317E: ", "00009"}},                // past the last
        {1, "NOPE.MSG", code::kMessageFileNotFound, {"HSM0318E: ", "NOPE.MSG"}},
    };
    for (const auto& c : cases) {
        Machine m(testSystemFile(kTestRecords));
        Delivered d = m.fetch(c.number, c.name, {"x"});
        SCOPED_TRACE(testing::Message() << "message " << c.number << " of " << c.name << ": " << d);
        EXPECT_EQ(d.rc, c.rc);
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the identifier.
        EXPECT_EQ(d.text.rfind(c.mustContain[0], 0), 0u);
        for (const auto& part : c.mustContain) EXPECT_NE(d.text.find(part), std::string::npos) << part;
        // No marker may be left unreplaced.
        EXPECT_EQ(d.text.find('%'), std::string::npos);
        EXPECT_TRUE(d.text.ends_with("\r\n"));
    }
}

TEST(HostFetchSystemMessage, CutsToTheBufferKeepingTheReason) {
    const std::string found = "TST0001E: Disk C: is full.\r\n";
    const struct {
        std::uint16_t number;
        std::uint16_t bufferLength;
        std::uint16_t rc;
    } cases[] = {
        {1, static_cast<std::uint16_t>(found.size()), code::kOk},
        {1, static_cast<std::uint16_t>(found.size() - 1), code::kMessageTooLong},
        {1, 12, code::kMessageTooLong},  // inside the insertion
        {1, 3, code::kMessageTooLong},   // inside the identifier
        {4, 5, code::kMessageNotFound},  // the reason outranks the cut
    };
    for (const auto& c : cases) {
        Machine m(testSystemFile(kTestRecords));
        // The uncut message, fetched from the same machine, is what the cut one is compared with.
        // Each fetch makes a buffer of its own and reads it before returning.
        Delivered whole = m.fetch(c.number, "HSM001.MSG", {"C:"});
        Delivered d = m.fetch(c.number, "HSM001.MSG", {"C:"}, c.bufferLength);
        SCOPED_TRACE(testing::Message() << "message " << c.number << ", buffer " << c.bufferLength << ": " << d);
        EXPECT_EQ(d.rc, c.rc);
        // Holds for the exact fit as well, whose buffer length is the size of the whole message.
        EXPECT_EQ(d.outLength, c.bufferLength);
        EXPECT_EQ(d.text, whole.text.substr(0, c.bufferLength));
        EXPECT_TRUE(d.restIntact);
    }
    Machine m(testSystemFile(kTestRecords));
    // The loop compares one fetch with another; this ties both to the literal text.
    EXPECT_EQ(m.fetch(1, "HSM001.MSG", {"C:"}).text, found);
}

TEST(HostFetchSystemMessage, RefusesWithoutWriting) {
    Machine m(testSystemFile(kTestRecords));
    FarPtr name = m.process().newString("HSM001.MSG");
    FarPtr buf = m.buffer(16), len = m.lengthWord();
    // Unlike HostInsertMessage with an empty result, a null buffer or a length of 0 is refused
    // here. The last row passes a null table with its ten insertions, so the count has to be
    // refused before the table is read.
    const struct {
        const char* what;
        std::uint16_t count;
        FarPtr buffer;
        std::uint16_t bufferLength;
        std::uint16_t rc;
    } cases[] = {
        {"null buffer", 0, FarPtr{}, 16, code::kBufferOverflow},
        {"zero length", 0, buf, 0, code::kBufferOverflow},
        {"ten insertions", 10, buf, 16, code::kTooManyInsertions},
    };
    for (const auto& c : cases) {
        std::uint16_t rc = m.thread().HostFetchSystemMessage(FarPtr{}, c.count, c.buffer, c.bufferLength, 1, name, len);
        // Reads the real buffer in the null row too. One buffer serves all the rows, since none of
        // them may write to it.
        Delivered d = m.result(rc, buf, len);
        EXPECT_EQ(d.rc, c.rc) << c.what;
        EXPECT_EQ(d.outLength, kUntouchedLength) << c.what;
        EXPECT_TRUE(d.restIntact) << c.what;
    }
}

TEST(HostFetchSystemMessage, BadPointersFault) {
    Machine m(testSystemFile(kTestRecords));
    FarPtr unused = FarPtr::make(selectorForIndex(4000), 0);
    // The good and the bad table differ in their one entry only, so each row has a single cause
    // for its fault.
    FarPtr good = m.table({"C:"});
    FarPtr bad = m.table({"C:"});
    writeFar(m.memory(), bad, unused);
    FarPtr name = m.process().newString("HSM001.MSG");
    const struct {
        const char* what;
        FarPtr insertions;
        FarPtr fileName;
    } cases[] = {
        {"insertion", bad, name},
        {"file name", good, unused},
        {"unterminated file name", good, m.bytes("HSM001.MSG")},
    };
    for (const auto& c : cases) {
        FarPtr buf = m.buffer(64), len = m.lengthWord();
        auto fault = m.thread().run(
            [&] { m.thread().HostFetchSystemMessage(c.insertions, 1, buf, 64, 1, c.fileName, len); });
        EXPECT_TRUE(fault.has_value()) << c.what;
        EXPECT_TRUE(m.untouched(buf)) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The built-in system message file.

// Every code the kernel returns has an error text of its own.
TEST(BuiltInSystemMessages, EveryServiceCodeHasAnError) {
    const std::uint16_t codes[] = {
        code::kInvalidFunction, code::kFileNotFound, code::kPathNotFound, code::kTooManyOpenFiles,
        code::kAccessDenied, code::kInvalidHandle, code::kNotEnoughMemory, code::kInvalidAccess,
        code::kInvalidDrive, code::kReadFault, code::kSharingViolation, code::kLockViolation,
        code::kInvalidParameter, code::kOpenFailed, code::kBufferOverflow, code::kInvalidName,
        code::kModuleNotFound, code::kProcNotFound, code::kNegativeSeek, code::kInvalidOrdinal,
        code::kEnvVarNotFound, code::kFilenameTooLong, code::kMessageTooLong, code::kMessageNotFound,
        code::kMessageFileNotFound, code::kMessageFileFormat, code::kTooManyInsertions,
    };
    // Made without a file, so the built-in messages are the ones read.
    Machine m;
    for (std::uint16_t number : codes) {
        // Two insertions are as many as the two file messages, 317 and 318, ask for.
        Delivered d = m.fetch(number, "HSM001.MSG", {"first", "second"});
        EXPECT_EQ(d.rc, code::kOk) << "code " << number << ": " << d;
        EXPECT_EQ(d.text.rfind("HSM" + padded(number, 4) + "E: ", 0), 0u) << "code " << number << ": " << d;
        // The identifier with its colon and space takes 10 characters and the line end 2, so more
        // than 14 leaves at least three for the sentence itself.
        EXPECT_GT(d.text.size(), 14u) << "code " << number << ": " << d;
        EXPECT_TRUE(d.text.ends_with("\r\n")) << "code " << number << ": " << d;
    }
}

// 318 names the file: the text for an unknown file is the file's own 318
// with that name inserted.
TEST(BuiltInSystemMessages, UnknownFileGives318NamingIt) {
    Machine m;
    Delivered missing = m.fetch(12, "QRX.MSG", {"ignored"});
    // Asks for 318 as an ordinary message and passes the name as its insertion. That succeeds with
    // kOk, while the same text sent for an unknown file carries the error code.
    Delivered direct = m.fetch(code::kMessageFileNotFound, "HSM001.MSG", {"QRX.MSG"});
    SCOPED_TRACE(testing::Message() << missing);
    EXPECT_EQ(missing.rc, code::kMessageFileNotFound);
    EXPECT_EQ(direct.rc, code::kOk);
    EXPECT_EQ(missing.text, direct.text);
    EXPECT_NE(missing.text.find("QRX.MSG"), std::string::npos);
    EXPECT_EQ(missing.text.find("ignored"), std::string::npos);
    EXPECT_EQ(missing.text.find('%'), std::string::npos);
}

// 317 takes the number and the file name, in that order.
TEST(BuiltInSystemMessages, AbsentNumberGives317WithBothInsertions) {
    Machine m;
    // Fetching 317 itself with placeholders shows where the built-in text puts each insertion, so
    // the test need not repeat its wording.
    Delivered direct = m.fetch(code::kMessageNotFound, "HSM001.MSG", {"<number>", "<file>"});
    SCOPED_TRACE(testing::Message() << direct);
    ASSERT_EQ(direct.rc, code::kOk);
    ASSERT_NE(direct.text.find("<number>"), std::string::npos);
    ASSERT_NE(direct.text.find("<file>"), std::string::npos);
    EXPECT_EQ(direct.text.find('%'), std::string::npos);

    const std::uint16_t absent[] = {7, 9999, 12345};  // a gap, and two past the last message
    for (std::uint16_t n : absent) {
        std::string expected = direct.text;
        expected.replace(expected.find("<number>"), 8, padded(n, 5));
        expected.replace(expected.find("<file>"), 6, "HSM001.MSG");
        Delivered d = m.fetch(n, "HSM001.MSG", {"caller"});
        EXPECT_EQ(d.rc, code::kMessageNotFound) << "message " << n;
        EXPECT_EQ(d.text, expected) << "message " << n;
    }
}

}  // namespace
}  // namespace qrx::zephos
