#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "messages/messages.h"
#include "tests/support/library_fixture.h"
#include "tests/support/message_files.h"

namespace qrx {
namespace {

constexpr char kCanary = '#';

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
    Read read(std::uint16_t handle, std::uint16_t number, std::uint16_t length) {
        FarPtr area = main.bytes(length + 8u);
        writeText(main.process->segments(), area, std::string(length + 8u, kCanary));
        FarPtr out = main.bytes(2);
        writeWord(main.process->segments(), out, 0xBEEF);
        CallContext call(*main.thread, *main.instance, main.thread->stackPointer());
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
    struct { const char* what; std::string bytes; std::uint16_t number; } cases[] = {
        {"empty file", "", 1},
        {"ends inside the header", good.substr(0, 20), 1},
        {"ends after the header", good.substr(0, 31), 1},
        {"ends inside the index", good.substr(0, 34), 2},
    };
    for (const auto& c : cases) {
        std::uint16_t h = open(c.bytes, "CUT.MSG");
        Read r = read(h, c.number, 64);
        EXPECT_EQ(r.rc, code::kMessageNotFound) << c.what;
        EXPECT_EQ(r.outLength, 0xBEEF) << c.what;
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

}  // namespace
}  // namespace qrx
