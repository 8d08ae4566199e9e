#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "messages/messages.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"
#include "tests/support/message_files.h"

namespace qrx {
namespace {

constexpr char kCanary = '#';

// Counts the moves, positioned reads and reads that reach the kernel, and
// fails the n-th transfer (positioned or not, counted from 1) on request.
class CountingHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    int moves = 0, readsAt = 0, reads = 0, failTransfer = 0;
    std::uint16_t failCode = code::kNegativeSeek;
    int transfers() const { return readsAt + reads; }
    std::uint16_t HostMoveFilePointer(std::uint16_t h, std::int32_t d, std::uint16_t m, FarPtr o) override {
        ++moves;
        return HostDecorator::HostMoveFilePointer(h, d, m, o);
    }
    std::uint16_t HostReadAt(std::uint16_t h, std::int32_t at, FarPtr b, std::uint16_t c, FarPtr o) override {
        ++readsAt;
        if (transfers() == failTransfer) return failCode;
        return HostDecorator::HostReadAt(h, at, b, c, o);
    }
    std::uint16_t HostRead(std::uint16_t h, FarPtr b, std::uint16_t c, FarPtr o) override {
        ++reads;
        if (transfers() == failTransfer) return failCode;
        return HostDecorator::HostRead(h, b, c, o);
    }
};

class RecordReaderTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }

    // Opens a message file written into the test's drive C:.
    std::uint16_t open(const std::string& bytes, const char* name = "TEST.MSG") {
        dir.write(name, bytes);
        FarPtr handle = main.bytes(2);
        CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
        EXPECT_EQ(OpenMessageFile(call, main.text(std::string("C:\\") + name), handle), 0);
        return main.word(handle);
    }

    struct Read {
        std::uint16_t rc;
        std::string text;      // outLength bytes of the buffer, when delivered
        std::string buffer;    // the whole buffer and the canaries around it
        std::uint16_t outLength;
    };

    // Reads into a buffer of `length` bytes framed by 4 canary bytes each side.
    Read read(std::uint16_t handle, std::uint16_t number, std::uint16_t length, Host* via = nullptr) {
        FarPtr area = main.bytes(length + 8u);
        writeText(main.process->segments(), area, std::string(length + 8u, kCanary));
        FarPtr out = main.bytes(2);
        writeWord(main.process->segments(), out, 0xBEEF);
        CallContext call(via ? *via : *main.thread, *main.instance, main.thread->stackPointer());
        Read r;
        r.rc = ReadMessageRecord(call, handle, number, area + 4, length, out);
        r.outLength = main.word(out);
        r.buffer = main.read(area, length + 8u);
        if (r.rc == 0) r.text = main.read(area + 4, r.outLength);
        return r;
    }
};

TEST_F(RecordReaderTest, ServesFirstToFirstPlusCountAndNothingOutside) {
    std::uint16_t h = open(test::messageFile("QRX", 10, false, {"Eten\r\n", "Weleven\r\n", "Itwelve\r\n"}));
    struct { std::uint16_t number; std::uint16_t rc; const char* text; } cases[] = {
        {9, 317, ""}, {10, 0, "QRX0010E: ten\r\n"}, {12, 0, "QRX0012I: twelve\r\n"}, {13, 317, ""},
        {0, 317, ""}, {65535, 317, ""},
    };
    for (const auto& c : cases) {
        Read r = read(h, c.number, 100);
        EXPECT_EQ(r.rc, c.rc) << "message " << c.number;
        EXPECT_EQ(r.text, c.text) << "message " << c.number;
        if (c.rc != 0) {
            EXPECT_EQ(r.outLength, 0xBEEF) << "outLength written for absent " << c.number;
        }
    }
}

TEST_F(RecordReaderTest, SixteenAndThirtyTwoBitIndexesGiveTheSameTexts) {
    std::vector<std::string> records = {"Eone %1\r\n", "?", "Wthree\r\n", "H\r\n", "Pfive\r\n"};
    std::uint16_t narrow = open(test::messageFile("ABC", 1, false, records), "N.MSG");
    std::uint16_t wide = open(test::messageFile("ABC", 1, true, records), "W.MSG");
    for (std::uint16_t n = 0; n <= 6; ++n) {
        Read a = read(narrow, n, 64), b = read(wide, n, 64);
        EXPECT_EQ(a.rc, b.rc) << "message " << n;
        EXPECT_EQ(a.text, b.text) << "message " << n;
    }
    EXPECT_EQ(read(wide, 2, 64).rc, 317);  // "?" type letter
    EXPECT_EQ(read(wide, 4, 64).rc, 317);  // exactly H CR LF
    EXPECT_EQ(read(wide, 5, 64).text, "ABC0005P: five\r\n");
}

TEST_F(RecordReaderTest, NumbersShowAsFourDigitsModuloTenThousand) {
    std::uint16_t h = open(test::messageFile("QRX", 12345, false, {"Ex\r\n"}));
    EXPECT_EQ(read(h, 12345, 40).text, "QRX2345E: x\r\n");
}

TEST_F(RecordReaderTest, TheBufferCutsTheRecordAndItsLastTwoBytesStayUntouched) {
    const std::string record = "Eabcdef\r\n";  // L = 9
    std::uint16_t h = open(test::messageFile("QRX", 1, false, {record}));
    const std::uint16_t L = static_cast<std::uint16_t>(record.size());
    struct { std::uint16_t length; const char* text; } cases[] = {
        {static_cast<std::uint16_t>(11 + L), "QRX0001E: abcdef\r\n"},
        {static_cast<std::uint16_t>(10 + L), "QRX0001E: abcdef\r"},
        {13, "QRX0001E: a"},
        {12, "QRX0001E: "},
        {11, "QRX0001E:"},  // room for the prefix only; the type letter is still shown
    };
    for (const auto& c : cases) {
        Read r = read(h, 1, c.length);
        ASSERT_EQ(r.rc, 0) << "buffer " << c.length;
        EXPECT_EQ(r.text, c.text) << "buffer " << c.length;
        EXPECT_EQ(r.outLength, std::string(c.text).size()) << "buffer " << c.length;
        // Canaries before and after, and the buffer's last two bytes; an
        // 11-byte buffer still gets the space behind the colon at position 9.
        const std::uint16_t untouched = c.length == 11 ? 1 : 2;
        EXPECT_EQ(r.buffer.substr(0, 4), "####");
        EXPECT_EQ(r.buffer.substr(4 + c.length - untouched), std::string(4 + untouched, '#'))
            << "buffer " << c.length;
    }
}

TEST_F(RecordReaderTest, BuffersBelowElevenBytesAreRefusedWithoutWriting) {
    std::uint16_t h = open(test::messageFile("QRX", 1, false, {"Etext\r\n"}));
    for (std::uint16_t length : {0, 1, 9, 10}) {
        Read r = read(h, 1, length);
        EXPECT_EQ(r.rc, code::kBufferOverflow) << "buffer " << length;
        EXPECT_EQ(r.buffer, std::string(length + 8u, kCanary)) << "buffer " << length;
    }
}

TEST_F(RecordReaderTest, TruncatedFilesAndEmptyRecordsHoldNoMessage) {
    const std::string good = test::messageFile("QRX", 1, false, {"Eone\r\n", "Etwo\r\n"});
    // A file that ends inside its header is judged by the first read; one
    // with a whole header tries the entries the window lacks.
    struct { const char* what; std::string bytes; std::uint16_t number; int reads; } cases[] = {
        {"empty file", "", 1, 1},
        {"ends inside the header", good.substr(0, 20), 1, 1},
        {"ends one byte short of the header", good.substr(0, 30), 1, 1},
        {"ends after the header", good.substr(0, 31), 1, 2},
        {"ends inside the index", good.substr(0, 34), 2, 2},
    };
    for (const auto& c : cases) {
        std::uint16_t h = open(c.bytes, "CUT.MSG");
        CountingHost counting(*main.thread);
        Read r = read(h, c.number, 64, &counting);
        EXPECT_EQ(r.rc, code::kMessageNotFound) << c.what;
        EXPECT_EQ(r.outLength, 0xBEEF) << c.what;
        EXPECT_EQ(counting.readsAt, c.reads) << c.what;
        main.thread->HostClose(h);
    }
    // A record of length zero: two index entries that point at one place.
    std::string empty = test::messageFile("QRX", 1, false, {"Eone\r\n", "E"});
    empty[31 + 4] = empty[31 + 2];  // entry 2 := entry 1
    empty[31 + 5] = empty[31 + 3];
    EXPECT_EQ(read(open(empty, "EMPTY.MSG"), 2, 64).rc, code::kMessageNotFound);
}

TEST_F(RecordReaderTest, AReadErrorIsPassedOnUnchanged) {
    // Handle 0x7777 was never opened.
    Read r = read(0x7777, 1, 64);
    EXPECT_EQ(r.rc, code::kInvalidHandle);
    EXPECT_EQ(r.outLength, 0xBEEF);
}

TEST_F(RecordReaderTest, AWideIndexServesNumbersFarPastTheFirstAndOffsetsPast64KiB) {
    // 20000 records of 8 bytes: entries past 64 KiB into the index, and
    // record offsets past 64 KiB, so neither the skip nor an entry's high
    // word may be dropped.
    std::vector<std::string> records;
    char record[16];
    for (int i = 0; i < 20000; ++i) {
        std::snprintf(record, sizeof record, "E%05d\r\n", i);
        records.emplace_back(record);
    }
    std::uint16_t h = open(test::messageFile("QRX", 300, true, records));
    for (int i : {0, 8191, 16383, 16384, 16385, 19999}) {
        const auto number = static_cast<std::uint16_t>(300 + i);
        char want[32];
        std::snprintf(want, sizeof want, "QRX%04dE: %05d\r\n", number % 10000, i);
        EXPECT_EQ(read(h, number, 64).text, want) << "message " << number;
    }
    EXPECT_EQ(read(h, 299, 64).rc, code::kMessageNotFound);
    EXPECT_EQ(read(h, 20300, 64).rc, code::kMessageNotFound);
}

TEST_F(RecordReaderTest, ASixteenBitIndexKeepsSixteenBitArithmetic) {
    // F + K wraps past 65535: the range F to F + K, taken modulo 65536, is
    // empty, so even F is absent.
    std::string wrapping = test::messageFile("QRX", 0, false, {"Ea\r\n", "Eb\r\n"});
    wrapping[13] = wrapping[14] = '\xFF';  // F = 65535, K = 1
    std::uint16_t wrapped = open(wrapping, "WRAP.MSG");
    EXPECT_EQ(read(wrapped, 65535, 64).rc, code::kMessageNotFound);
    EXPECT_EQ(read(wrapped, 0, 64).rc, code::kMessageNotFound);

    // The skip 2 x (number - F) is a 16-bit product: with F = 0 and a count
    // of 40000, number 32768 skips 65536 mod 65536 = 0 bytes and reads the
    // entries of message 0. Entry 0 points at the header's first eight
    // bytes; every other entry is 0, so any other pair gives an empty record.
    std::string bytes(31 + 2 * 40001, '\0');
    bytes.replace(0, 8, "XQMSGF1!");
    bytes.replace(8, 3, "ABC");
    bytes[11] = static_cast<char>(40000 & 0xFF);
    bytes[12] = static_cast<char>(40000 >> 8);
    bytes[15] = 1;
    bytes[31 + 2] = 8;  // entry 1: the record of message 0 is bytes 0 to 7
    std::uint16_t h = open(bytes, "NARROW.MSG");
    EXPECT_EQ(read(h, 32768, 64).text, "ABC2768X: QMSGF1!");
    EXPECT_EQ(read(h, 0, 64).text, "ABC0000X: QMSGF1!");
}

TEST_F(RecordReaderTest, TheAbsentMarkerIsJudgedByTheRecordsLengthForEveryBuffer) {
    std::uint16_t h = open(test::messageFile("QRX", 1, false, {"H\r\n", "Hab", "H\r\nx", "H\r", "?x\r\n"}));
    for (std::uint16_t length = 11; length <= 20; ++length) {
        const std::uint16_t room = length - 11;
        EXPECT_EQ(read(h, 1, length).rc, code::kMessageNotFound) << "buffer " << length;
        EXPECT_EQ(read(h, 5, length).rc, code::kMessageNotFound) << "buffer " << length;
        struct { std::uint16_t number; std::string record; } served[] = {{2, "Hab"}, {3, "H\r\nx"}, {4, "H\r"}};
        for (const auto& s : served) {
            Read r = read(h, s.number, length);
            ASSERT_EQ(r.rc, 0) << "message " << s.number << ", buffer " << length;
            const std::string body = s.record.substr(0, std::min<std::size_t>(room, s.record.size()));
            const std::string want = "QRX000" + std::to_string(s.number) + "H: " + body.substr(std::min<std::size_t>(1, body.size()));
            EXPECT_EQ(r.text, room == 0 ? want.substr(0, 9) : want) << "message " << s.number << ", buffer " << length;
            EXPECT_EQ(r.outLength, 9 + body.size()) << "message " << s.number << ", buffer " << length;
        }
    }
}

TEST_F(RecordReaderTest, ARecordCutByTheEndOfTheFileCountsOnlyTheBytesRead) {
    const std::string whole = test::messageFile("QRX", 1, false, {"Eone\r\n", "Elast record\r\n"});
    std::uint16_t cut = open(whole.substr(0, whole.size() - 3), "CUT.MSG");
    Read r = read(cut, 2, 100);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "QRX0002E: last recor");
    EXPECT_EQ(r.outLength, 20);
    // A record lying wholly past the end holds no message, whatever the buffer.
    const std::string gone = whole.substr(0, whole.size() - 14);
    for (std::uint16_t length : {11, 12, 100}) {
        std::uint16_t h = open(gone, "GONE.MSG");
        EXPECT_EQ(read(h, 2, length).rc, code::kMessageNotFound) << "buffer " << length;
        EXPECT_EQ(read(h, 1, length).rc, 0) << "buffer " << length;
        main.thread->HostClose(h);
    }
}

TEST_F(RecordReaderTest, AMessageCostsTwoPositionedReadsAndAnElevenByteBufferAThirdRead) {
    std::uint16_t h = open(test::messageFile("QRX", 1, false, {"Eone\r\n", "H\r\n", "Hxy"}));
    struct { std::uint16_t number, length; int reads; std::uint16_t rc; } cases[] = {
        {1, 100, 2, 0}, {1, 12, 2, 0}, {1, 11, 3, 0}, {2, 100, 2, 317}, {2, 12, 3, 317},
        {3, 13, 3, 0}, {3, 14, 2, 0}, {5, 100, 1, 317},
    };
    for (const auto& c : cases) {
        CountingHost counting(*main.thread);
        EXPECT_EQ(read(h, c.number, c.length, &counting).rc, c.rc) << c.number << "/" << c.length;
        EXPECT_EQ(counting.moves, 0) << c.number << "/" << c.length;
        EXPECT_EQ(counting.readsAt, c.reads == 1 ? 1 : 2) << c.number << "/" << c.length;
        // The extra read goes on behind the record's bytes already read.
        EXPECT_EQ(counting.reads, c.reads == 3 ? 1 : 0) << c.number << "/" << c.length;
    }
}

TEST_F(RecordReaderTest, EntriesOnEitherSideOfTheFilesFirst256BytesAreFoundAlike) {
    // The header and the entries within the file's first 256 bytes come in
    // one read; entries that end past them, straddling or wholly behind,
    // take a read of their own. Each message's text names its number.
    std::vector<std::string> records;
    for (int i = 0; i < 140; ++i) records.push_back("E" + std::to_string(i) + "\r\n");
    for (bool wide : {false, true}) {
        const int width = wide ? 4 : 2;
        std::uint16_t h = open(test::messageFile("QRX", 1, wide, records), wide ? "W.MSG" : "N.MSG");
        // The last ordinal whose two entries end at or before byte 256.
        const int lastInWindow = (256 - 31) / width - 2;
        for (int ordinal : {0, lastInWindow - 1, lastInWindow, lastInWindow + 1, lastInWindow + 2, 139}) {
            CountingHost counting(*main.thread);
            const auto number = static_cast<std::uint16_t>(1 + ordinal);
            Read r = read(h, number, 64, &counting);
            char want[32];
            std::snprintf(want, sizeof want, "QRX%04dE: %d\r\n", number, ordinal);
            EXPECT_EQ(r.text, want) << "width " << width << ", ordinal " << ordinal;
            EXPECT_EQ(counting.readsAt, ordinal <= lastInWindow ? 2 : 3) << "width " << width << ", ordinal " << ordinal;
        }
        main.thread->HostClose(h);
    }
}

TEST_F(RecordReaderTest, ALockElsewhereInTheFirst256BytesDoesNotRefuseTheMessage) {
    // Another handle locks bytes that the one read of the header and the
    // entries near it would cover, though the message needs none of them:
    // the message is still served. A lock on bytes it does need refuses it
    // with the lock's code, as before.
    const std::string bytes = test::messageFile("QRX", 1, false, {"Eone\r\n", "Etwo\r\n"});
    ASSERT_LT(bytes.size(), 200u);
    std::uint16_t h = open(bytes, "LOCK.MSG");
    FarPtr otherWord = main.bytes(2);
    CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
    ASSERT_EQ(OpenMessageFile(call, main.text("C:\\LOCK.MSG"), otherWord), 0);
    const std::uint16_t other = main.word(otherWord);
    struct { std::uint32_t offset, length; std::uint16_t rc; const char* what; } cases[] = {
        {200, 1, 0, "past the file, inside the window"},
        {255, 10, 0, "across the window's end"},
        {37, 2, 0, "the record of message 1"},
        {33, 1, code::kLockViolation, "the entries of message 2"},
        {10, 1, code::kLockViolation, "the header"},
        {static_cast<std::uint32_t>(bytes.size() - 3), 1, code::kLockViolation, "the record"},
    };
    for (const auto& c : cases) {
        FarPtr range = main.bytes(8);
        writeLong(main.process->segments(), range, c.offset);
        writeLong(main.process->segments(), range + 4, c.length);
        ASSERT_EQ(main.thread->HostLockRange(other, FarPtr{}, range), 0) << c.what;
        Read r = read(h, 2, 64);
        EXPECT_EQ(r.rc, c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(r.text, "QRX0002E: two\r\n") << c.what;
        }
        ASSERT_EQ(main.thread->HostLockRange(other, range, FarPtr{}), 0) << c.what;
    }
    EXPECT_EQ(read(h, 1, 64).text, "QRX0001E: one\r\n");
    main.thread->HostClose(other);
    main.thread->HostClose(h);
}

TEST_F(RecordReaderTest, TheFirstReadEndsWhereTheMessagesEntriesCouldEnd) {
    // Message 2's entries end by byte 47 (the header, then 4 x (2 + 2)
    // bytes) whatever the file's first number and index width: a lock at
    // or past that byte, within the file's first 256, costs the message no
    // read of its own, as one on the entries themselves would.
    std::vector<std::string> records;
    for (int i = 0; i < 140; ++i) records.push_back("E" + std::to_string(i) + "\r\n");
    std::uint16_t h = open(test::messageFile("QRX", 1, false, records), "BIG.MSG");
    FarPtr otherWord = main.bytes(2);
    CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
    ASSERT_EQ(OpenMessageFile(call, main.text("C:\\BIG.MSG"), otherWord), 0);
    const std::uint16_t other = main.word(otherWord);
    for (std::uint32_t at : {47u, 200u}) {
        FarPtr range = main.bytes(8);
        writeLong(main.process->segments(), range, at);
        writeLong(main.process->segments(), range + 4, 1);
        ASSERT_EQ(main.thread->HostLockRange(other, FarPtr{}, range), 0) << at;
        CountingHost counting(*main.thread);
        Read r = read(h, 2, 64, &counting);
        EXPECT_EQ(r.text, "QRX0002E: 1\r\n") << at;
        EXPECT_EQ(counting.readsAt, 2) << at;
        ASSERT_EQ(main.thread->HostLockRange(other, range, FarPtr{}), 0) << at;
    }
    main.thread->HostClose(other);
    main.thread->HostClose(h);
}

TEST_F(RecordReaderTest, AFailedMoveOrReadEndsTheReadWithTheHostsCode) {
    std::uint16_t h = open(test::messageFile("QRX", 1, false, {"Eone\r\n"}));
    for (int n = 1; n <= 2; ++n) {
        for (std::uint16_t failCode : {code::kNegativeSeek, code::kReadFault}) {
            CountingHost failing(*main.thread);
            failing.failTransfer = n;
            failing.failCode = failCode;
            Read r = read(h, 1, 100, &failing);
            EXPECT_EQ(r.rc, failCode) << "transfer " << n;
            EXPECT_EQ(r.outLength, 0xBEEF) << "transfer " << n;
            // Nothing is tried after the failure.
            EXPECT_EQ(failing.transfers(), n);
        }
    }
    // The extra read of an 11-byte buffer fails the same way.
    CountingHost failing(*main.thread);
    failing.failTransfer = 3;
    failing.failCode = code::kReadFault;
    EXPECT_EQ(read(h, 1, 11, &failing).rc, code::kReadFault);
}

TEST_F(RecordReaderTest, AFileEndingRightBehindTheTwoEntriesItNeedsStillServes) {
    // A 16-bit index cut behind entries 0 and 1, whose record is the
    // header's three identifier bytes: only those two entries are read.
    std::string bytes = test::messageFile("QRX", 1, false, {"Eone\r\n"}).substr(0, 35);
    bytes[31] = 8, bytes[32] = 0, bytes[33] = 11, bytes[34] = 0;
    std::uint16_t h = open(bytes, "CUT.MSG");
    CountingHost counting(*main.thread);
    Read r = read(h, 1, 100, &counting);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.text, "QRX0001Q: RX");
    // The window read ends with the entries: it holds them whole.
    EXPECT_EQ(counting.readsAt, 2);
    main.thread->HostClose(h);
}

TEST_F(RecordReaderTest, ARecordPastTheLargestPositionIsRefusedWithTheMovesCode) {
    // A 32-bit index whose entry points at 2^31 and one that points past
    // it: the positioned read refuses them as the move would.
    std::string bytes = test::messageFile("QRX", 1, true, {"Eone\r\n"});
    auto entry = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[31 + i] = static_cast<char>(value >> (8 * i));
    };
    ASSERT_EQ(bytes[15], 0) << "the fixture's index is expected 32 bits wide";
    entry(0x80000000u);
    std::uint16_t h = open(bytes, "FAR.MSG");
    EXPECT_EQ(read(h, 1, 100).rc, code::kNegativeSeek);
    // The same when the insertions are put in place as the record is read.
    FarPtr buffer = main.bytes(100), out = main.bytes(2);
    CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
    bool inserted = false;
    EXPECT_EQ(ReadMessageRecord(call, h, 1, buffer, 100, out, main.table({"X"}), 1, &inserted), code::kNegativeSeek);
    EXPECT_FALSE(inserted);
    main.thread->HostClose(h);
}

}  // namespace
}  // namespace qrx
