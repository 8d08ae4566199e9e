// Insertions put in place as the record is read, by the kernel's
// read-and-insert service, against the reading and inserting apart that a
// host without that service gets: every buffer byte, the length and the code
// must be the same, from a snapshot and from a descriptor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "messages/messages.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"
#include "tests/support/message_files.h"

namespace qrx {
namespace {

constexpr char kCanary = '#';
constexpr std::uint16_t kUntouched = 0xBEEF;

// A host that offers no read-and-insert service, as an older kernel would:
// the reader then reads, copies to a scratch block and inserts apart. It
// counts the calls that reach the insertion service.
class ApartHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    int inserts = 0;
    std::uint16_t HostInsertMessage(FarPtr i, std::uint16_t c, FarPtr t, std::uint16_t tl, FarPtr b,
                                    std::uint16_t bl, FarPtr o) override {
        ++inserts;
        return HostDecorator::HostInsertMessage(i, c, t, tl, b, bl, o);
    }
};

// The same host, counting the calls that do offer the service and the
// segments allocated.
class CountingHost : public test::HostDecorator {
public:
    explicit CountingHost(Host& inner) : HostDecorator(inner), target_(inner) {}
    int readInserts = 0, inserts = 0, allocations = 0;
    std::uint16_t HostReadInsertAt(std::uint16_t h, std::int32_t at, std::uint16_t c, std::uint16_t v, FarPtr i,
                                   std::uint16_t ic, FarPtr b, std::uint16_t bl, FarPtr o) override {
        ++readInserts;
        return target_.HostReadInsertAt(h, at, c, v, i, ic, b, bl, o);
    }
    std::uint16_t HostInsertMessage(FarPtr i, std::uint16_t c, FarPtr t, std::uint16_t tl, FarPtr b,
                                    std::uint16_t bl, FarPtr o) override {
        ++inserts;
        return HostDecorator::HostInsertMessage(i, c, t, tl, b, bl, o);
    }
    std::uint16_t HostAllocSegment(std::uint16_t s, FarPtr o, std::uint16_t f) override {
        ++allocations;
        return HostDecorator::HostAllocSegment(s, o, f);
    }

private:
    Host& target_;
};

struct Outcome {
    std::uint16_t rc;
    std::uint16_t outLength;
    std::string buffer;  // the whole buffer and four canary bytes each side
    // What the caller is given: the code, the length, the text and the
    // bytes around the buffer. Past the text the buffer holds no promise:
    // reading apart leaves the raw record's tail there.
    bool operator==(const Outcome& other) const {
        auto given = [](const Outcome& o) {
            const std::size_t length = o.outLength == kUntouched ? 0 : std::min<std::size_t>(o.outLength, o.buffer.size() - 8);
            return o.buffer.substr(0, 4 + length) + "|" + o.buffer.substr(o.buffer.size() - 4);
        };
        return rc == other.rc && outLength == other.outLength && given(*this) == given(other);
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "rc " << o.rc << ", length " << o.outLength << ", \"" << o.buffer << "\"";
}

const std::vector<std::string> kRecords = {
    "E%1 at the start\r\n",  // 1
    "Wends with %2",         // 2
    "I%1%2%1 back to back, %3 and %9 and %0 and a lone %",  // 3
    "%1 is the type letter\r\n",  // 4: "%" as the type letter
    "E%\r\n",                // 5
    "H%1",                   // 6: the absent marker's length
    "H\r\n",                 // 7: absent
    "?%1\r\n",               // 8: absent
    "Eno marker at all\r\n", // 9
    "E%1",                   // 10
};

class InsertWhileReadingTest : public test::LibraryFixture, public ::testing::WithParamInterface<std::uint32_t> {
protected:
    void SetUp() override {
        zephos::KernelConfig config;
        config.readSnapshotLimit = GetParam();
        dir.write("QRX.MSG", test::messageFile("QRX", 1, false, kRecords));
        // A component that holds a marker: the prefix itself gets an insertion.
        std::string marked = test::messageFile("QRX", 1, false, kRecords);
        marked.replace(8, 3, "Q%1");
        dir.write("MARKED.MSG", marked);
        boot({}, config);
    }

    Outcome get(Host& host, const char* file, std::uint16_t number, std::vector<std::string_view> insertions,
                std::uint16_t length) {
        const Memory& mem = main.process->segments();
        FarPtr area = main.bytes(length + 8u);
        writeText(mem, area, std::string(length + 8u, kCanary));
        FarPtr out = main.bytes(2);
        writeWord(mem, out, kUntouched);
        FarPtr table = main.bytes(static_cast<std::uint32_t>(4 * insertions.size() + 1));
        std::vector<FarPtr> made = {area, out, table};
        for (std::size_t i = 0; i < insertions.size(); ++i) {
            made.push_back(main.text(insertions[i]));
            writeFar(mem, table + static_cast<std::uint16_t>(4 * i), made.back());
        }
        made.push_back(main.text(std::string("C:\\") + file));
        CallContext call(host, *main.instance, main.thread->stackPointer());
        Outcome o;
        o.rc = NlGetMessage(call, table, static_cast<std::uint16_t>(insertions.size()), area + 4, length, number,
                            made.back(), out);
        o.outLength = main.word(out);
        o.buffer = main.read(area, length + 8u);
        for (FarPtr segment : made) main.process->segments().free(segment.selector());
        return o;
    }
};

TEST_P(InsertWhileReadingTest, EveryByteIsAsWhenReadAndInsertedApart) {
    const std::vector<std::vector<std::string_view>> insertionSets = {
        {"X"},
        {"", "second"},
        {"a longer first insertion", "2", "three"},
        {"1", "2", "3", "4", "5", "6", "7", "8", "nine"},
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"},  // one too many
    };
    ApartHost apart(*main.thread);
    for (const char* file : {"QRX.MSG", "MARKED.MSG"}) {
        for (std::uint16_t number = 0; number <= kRecords.size() + 1; ++number) {
            for (const auto& insertions : insertionSets) {
                for (std::uint16_t length : {11, 12, 13, 19, 20, 24, 40, 200}) {
                    const Outcome direct = get(*main.thread, file, number, insertions, length);
                    const Outcome separate = get(apart, file, number, insertions, length);
                    EXPECT_EQ(direct, separate) << file << " message " << number << ", " << insertions.size()
                                                << " insertions, buffer " << length;
                }
            }
        }
    }
    EXPECT_GT(apart.inserts, 0);
}

TEST_P(InsertWhileReadingTest, OneServicePutsTheInsertionsInPlaceWithNoSegmentAllocated) {
    CountingHost counting(*main.thread);
    ASSERT_EQ(get(counting, "QRX.MSG", 1, {"X"}, 200).rc, 0);  // opens and remembers the file
    counting.readInserts = counting.inserts = counting.allocations = 0;
    for (int i = 0; i < 5; ++i) {
        const Outcome o = get(counting, "QRX.MSG", 1, {"X"}, 200);
        ASSERT_EQ(o.rc, 0);
        EXPECT_EQ(o.buffer.substr(4, o.outLength), std::string("QRX0001E: X at the start\r\0", 26));
    }
    EXPECT_EQ(counting.readInserts, 5);
    EXPECT_EQ(counting.inserts, 0);
    EXPECT_EQ(counting.allocations, 0);
    // A cut result is 316, as the insertion service gives it, with no zero
    // byte. The 17-byte buffer takes 6 bytes of the record, "E%1 at", whose
    // text with its insertion is cut to the buffer.
    const Outcome cut = get(counting, "QRX.MSG", 1, {"a long insertion"}, 17);
    EXPECT_EQ(cut.rc, code::kMessageTooLong);
    EXPECT_EQ(cut.buffer, "####QRX0001E: a long ####");
    EXPECT_EQ(cut.outLength, 17);
}

TEST_P(InsertWhileReadingTest, AFileRewrittenBetweenCallsIsReadAfreshUnlessSnapshotted) {
    ASSERT_EQ(get(*main.thread, "QRX.MSG", 9, {"X"}, 200).rc, 0);
    std::vector<std::string> changed = kRecords;
    changed[8] = "Enow %1 is here\r\n";
    dir.write("QRX.MSG", test::messageFile("QRX", 1, false, changed));
    const Outcome o = get(*main.thread, "QRX.MSG", 9, {"X"}, 200);
    ASSERT_EQ(o.rc, 0);
    // A snapshot was taken whole at the open; a descriptor reads what the
    // file holds now.
    const std::string want = GetParam() != 0 ? std::string("QRX0009E: no marker at all\r\0", 28)
                                             : std::string("QRX0009E: now X is here\r\0", 25);
    EXPECT_EQ(o.buffer.substr(4, o.outLength), want);
}

TEST_P(InsertWhileReadingTest, TheServiceChecksEveryPointerBeforeWritingAndReportsReadAndDelivered) {
    zephos::Thread& t = *main.thread;
    const Memory& mem = main.process->segments();
    FarPtr handleWord = main.bytes(2);
    CallContext call(t, *main.instance, t.stackPointer());
    ASSERT_EQ(OpenMessageFile(call, main.text("C:\\QRX.MSG"), handleWord), 0);
    const std::uint16_t h = main.word(handleWord);
    const std::string file = test::messageFile("QRX", 1, false, kRecords);
    // Record 1 as the index places it.
    const std::uint16_t at = static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[31]) |
                                                        static_cast<std::uint8_t>(file[32]) << 8);
    FarPtr table = main.bytes(4);
    writeFar(mem, table, main.text("X"));
    FarPtr buffer = main.bytes(64), counts = main.bytes(4);
    auto reset = [&] {
        writeText(mem, buffer, std::string(64, kCanary));
        writeLong(mem, counts, 0xBEEFBEEF);
    };
    auto bufferText = [&] { return main.read(buffer, 64); };
    const std::string untouched(64, kCanary);

    struct Case {
        const char* what;
        std::int32_t offset;
        std::uint16_t count, verbatim, bufferLength;
        std::uint16_t rc, read, delivered;
        std::string text;
    } cases[] = {
        {"one verbatim byte", at, 18, 1, 64, 0, 18, 17, "EX at the start\r\n"},
        {"none verbatim", at + 1, 17, 0, 64, 0, 17, 16, "X at the start\r\n"},
        {"verbatim past the marker", at, 18, 3, 64, 0, 18, 18, "E%1 at the start\r\n"},
        {"cut", at, 18, 1, 5, code::kMessageTooLong, 18, 5, "EX at"},
        {"past the end of the file", static_cast<std::int32_t>(file.size() - 3), 18, 1, 64, 0, 3, 2, "EX"},
        {"wholly past the end", static_cast<std::int32_t>(file.size() + 100), 18, 1, 64, 0, 0, 0, ""},
        {"a negative position", -1, 18, 1, 64, code::kNegativeSeek, 0xBEEF, 0xBEEF, ""},
    };
    for (const Case& c : cases) {
        reset();
        const std::uint16_t rc = t.HostReadInsertAt(h, c.offset, c.count, c.verbatim, table, 1, buffer,
                                                    c.bufferLength, counts);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(main.word(counts), c.read) << c.what;
        EXPECT_EQ(main.word(counts + 2), c.delivered) << c.what;
        EXPECT_EQ(bufferText(), c.text + untouched.substr(c.text.size())) << c.what;
    }

    // An insertion that lies in the buffer itself is read whole first,
    // though the text before its marker lands on it: record 2, "Wends with
    // %2", with %2 at the buffer's fourth byte.
    const std::uint16_t second = static_cast<std::uint16_t>(static_cast<std::uint8_t>(file[33]) |
                                                            static_cast<std::uint8_t>(file[34]) << 8);
    reset();
    writeText(mem, buffer + 3, std::string("inside\0", 7));
    FarPtr pair = main.bytes(8);
    writeFar(mem, pair, buffer + 3);
    writeFar(mem, pair + 4, buffer + 3);
    EXPECT_EQ(t.HostReadInsertAt(h, second, 13, 1, pair, 2, buffer, 64, counts), 0);
    EXPECT_EQ(main.read(buffer, 17), "Wends with inside");
    EXPECT_EQ(main.word(counts + 2), 17);

    // A lock another handle holds on the record's bytes refuses the read.
    FarPtr otherWord = main.bytes(2);
    ASSERT_EQ(OpenMessageFile(call, main.text("C:\\QRX.MSG"), otherWord), 0);
    const std::uint16_t other = main.word(otherWord);
    FarPtr range = main.bytes(8);
    writeLong(mem, range, at + 5u);
    writeLong(mem, range + 4, 1);
    ASSERT_EQ(t.HostLockRange(other, FarPtr{}, range), 0);
    reset();
    EXPECT_EQ(t.HostReadInsertAt(h, at, 18, 1, table, 1, buffer, 64, counts), code::kLockViolation);
    EXPECT_EQ(bufferText(), untouched);
    EXPECT_EQ(t.HostReadInsertAt(h, at, 5, 1, table, 1, buffer, 64, counts), 0);  // the bytes before it
    EXPECT_EQ(main.read(buffer, 5), "EX a#");
    t.HostClose(other);

    // Ten insertions, an unknown handle: refused, nothing written.
    reset();
    EXPECT_EQ(t.HostReadInsertAt(h, at, 18, 1, table, 10, buffer, 64, counts), code::kTooManyInsertions);
    EXPECT_EQ(t.HostReadInsertAt(0x7777, at, 18, 1, table, 1, buffer, 64, counts), code::kInvalidHandle);
    EXPECT_EQ(bufferText(), untouched);
    EXPECT_EQ(readLong(mem, counts), 0xBEEFBEEFu);

    // A bad insertion, buffer or count pointer faults before any byte is
    // written.
    FarPtr badTable = main.bytes(4);
    writeFar(mem, badTable, FarPtr::make(0x7FF7, 0));
    struct { const char* what; FarPtr table, buffer; std::uint16_t bufferLength; FarPtr counts; } faults[] = {
        {"insertion", badTable, buffer, 64, counts},
        {"buffer", table, FarPtr::make(0x7FF7, 0), 64, counts},
        {"buffer too short", table, buffer, 65, counts},
        {"counts", table, buffer, 64, buffer + 62},
    };
    for (const auto& f : faults) {
        reset();
        EXPECT_THROW(t.HostReadInsertAt(h, at, 18, 1, f.table, 1, f.buffer, f.bufferLength, f.counts),
                     ProtectionFault)
            << f.what;
        EXPECT_EQ(bufferText(), untouched) << f.what;
        EXPECT_EQ(readLong(mem, counts), 0xBEEFBEEFu) << f.what;
    }
    t.HostClose(h);
}

INSTANTIATE_TEST_SUITE_P(SnapshotAndDescriptor, InsertWhileReadingTest, ::testing::Values(0u, 1u << 20),
                         [](const auto& info) { return info.param != 0 ? "Snapshot" : "Descriptor"; });

}  // namespace
}  // namespace qrx
