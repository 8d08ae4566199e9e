#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "messages/messages.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"
#include "tests/support/message_files.h"
#include "zephos/file_handles.h"
#include "zephos/file_system.h"

namespace qrx {
namespace {

// Holds messages 1 to 6, each record starting with its type letter. Numbers 2 (type "?") and 5 (a
// bare H with CR LF) are present in the index but count as absent.
const std::string kFile = test::messageFile(
    "QRX", 1, false,
    {"Eone\r\n", "?", "Wthree %1 and %2\r\n", "Iplain\r\n", "H\r\n", "Efile %1 cannot be read\r\n"});

struct Got {
    std::uint16_t rc;
    std::string text;  // up to outLength
    std::uint16_t outLength;
};

// Calls NlGetMessage by ordinal on a thread, the way a 16-bit caller does.
Got getMessage(const test::LoadedProcess& p, std::uint16_t number, const std::string& file,
               std::initializer_list<std::string_view> insertions = {}, std::uint16_t length = 200) {
    // A length of 0 still gets a one-byte segment, so the call has a real address to pass.
    FarPtr buffer = p.bytes(length ? length : 1), out = p.bytes(2);
    FarPtr table = p.table(insertions), name = p.text(file);
    CallOutcome r = p.thread->call(p.library, 182,
                                   {table, insertions.size(), buffer, length, number, name, out});
    p.process->segments().free(name.selector());
    EXPECT_TRUE(r.returned());
    Got g{r.regs.ax, "", p.word(out)};
    // Read by count, not up to a zero, so a terminating zero byte is part of text. The smaller of
    // the two lengths keeps the read inside the buffer.
    g.text = p.read(buffer, std::min<std::uint16_t>(g.outLength, length));
    // The helper gives back its own segments because a test compares segmentsInUse() around it;
    // anything kept here would look like a leak in the library.
    for (FarPtr segment : {buffer, out, table}) p.process->segments().free(segment.selector());
    return g;
}

class GetMessageTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        dir.write("MSG/QRX.MSG", kFile);
        boot({"DPATH=C:\\MSG"});
    }
    // Runs `body(process, t)` on `count` threads of the main process at
    // once, each with its own thread; the sum of the wrong answers they count.
    template <class Body>
    int wrongOnThreads(int count, Body body) {
        std::vector<zephos::Thread*> threads;
        for (int i = 0; i < count; ++i) threads.push_back(&main.process->createThread());
        std::atomic<int> wrong{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < count; ++t) {
            workers.emplace_back([&, t] {
                test::LoadedProcess mine = main;
                mine.thread = threads[t];
                wrong += body(mine, t);
            });
        }
        for (auto& w : workers) w.join();
        return wrong.load();
    }
};

TEST_F(GetMessageTest, DeliversTheTextWithInsertionsAndEndsItWithAZeroByte) {
    // 25 bytes: 10 for "QRX0003W: ", 13 for "three X and Y", then the carriage return and the
    // zero.
    Got g = getMessage(main, 3, "QRX.MSG", {"X", "Y"});
    EXPECT_EQ(g.rc, 0);
    // The line feed gives way to the zero byte; outLength still counts it.
    EXPECT_EQ(g.text, std::string("QRX0003W: three X and Y\r\0", 25));
    EXPECT_EQ(g.outLength, 25);
    EXPECT_EQ(main.instance->messages.cache.count, 1);
}

TEST_F(GetMessageTest, WithoutInsertionsMarkersStayAndNoScratchSegmentIsMade) {
    std::size_t segments = main.process->segments().segmentsInUse();
    Got g = getMessage(main, 3, "qrx.msg");
    EXPECT_EQ(g.text, std::string("QRX0003W: three %1 and %2\r\0", 27));
    EXPECT_EQ(main.process->segments().segmentsInUse(), segments);
}

TEST_F(GetMessageTest, AMissingFileGives318NamingTheFileOnEveryCall) {
    // The second call must repeat the first one's answer, so state left by the first miss may not
    // change the code or the text.
    for (int call = 0; call < 2; ++call) {
        Got g = getMessage(main, 1, "GONE.MSG");
        EXPECT_EQ(g.rc, code::kMessageFileNotFound);
        EXPECT_EQ(g.text.substr(0, 9), "HSM0318E:") << g.text;
        EXPECT_NE(g.text.find("GONE.MSG"), std::string::npos) << g.text;
    }
}

// A look-up that opens nothing closes nothing: handle 0, the process's
// standard input, stays open after a missing file.
TEST_F(GetMessageTest, AMissingFileLeavesTheStandardHandlesOpen) {
    auto open = [&](std::uint16_t handle) {
        FarPtr buffer = main.bytes(1), count = main.bytes(2);
        return main.thread->HostRead(handle, buffer, 0, count) != code::kInvalidHandle;
    };
    if (!open(0)) GTEST_SKIP() << "the test runs without a standard input";
    EXPECT_EQ(getMessage(main, 1, "GONE.MSG").rc, code::kMessageFileNotFound);
    EXPECT_TRUE(open(0));
}

TEST_F(GetMessageTest, AnAbsentMessageGives317WithItsNumberInFiveDigitsAndTheFileName) {
    // Four ways to be absent: 2 and 5 are marked so in the file, 7 lies past the last record and 0
    // before the first. The caller's own insertion must not show up in the fallback text, which
    // the exact comparison ensures.
    for (std::uint16_t number : {2, 5, 7, 0}) {
        Got g = getMessage(main, number, "QRX.MSG", {"ignored"});
        EXPECT_EQ(g.rc, code::kMessageNotFound) << number;
        char digits[6];
        std::snprintf(digits, sizeof digits, "%05u", number);
        // %1 is the number, %2 the file name, in the host's text for 317.
        EXPECT_EQ(g.text.substr(0, g.text.find('\r')),
                  "HSM0317E: There is no text for message " + std::string(digits) + " in message file QRX.MSG.");
    }
}

TEST_F(GetMessageTest, WithTheTableFullTheFileIsOpenedAndClosedInEachCall) {
    // Names that differ only in their dots count as different names, so ten calls use up the ten
    // entries. Their results are not checked; only the full table matters here.
    for (int i = 0; i < 10; ++i) getMessage(main, 1, "C:\\MSG\\..\\MSG\\" + std::string(i, '.') + "QRX.MSG");
    ASSERT_EQ(main.instance->messages.cache.count, 10);
    const std::size_t openBefore = main.process->files().openHandles();
    for (int round = 0; round < 3; ++round) {
        // This spelling is not among the ten, so it finds no entry and no free place. The handle
        // count after three rounds shows that each open was matched by a close.
        Got g = getMessage(main, 6, "C:/msg/qrx.msg", {"A.LOG"});
        EXPECT_EQ(g.rc, 0);
        EXPECT_EQ(g.text, std::string("QRX0006E: file A.LOG cannot be read\r\0", 37));
    }
    EXPECT_EQ(main.process->files().openHandles(), openBefore);
}

TEST_F(GetMessageTest, AFaultDuringTheCallLeavesNoSegmentOrHandleBehind) {
    for (int i = 0; i < 10; ++i) getMessage(main, 1, "C:\\MSG\\" + std::string(i, '.') + "\\QRX.MSG");
    FarPtr buffer = main.bytes(200), out = main.bytes(2), name = main.text("C:\\MSG\\QRX.MSG");
    FarPtr table = main.bytes(4);
    writeFar(main.process->segments(), table, FarPtr::make(0x7FF7, 0));  // names no segment
    const std::size_t segments = main.process->segments().segmentsInUse();
    const std::size_t handles = main.process->files().openHandles();
    CallOutcome r = main.thread->call(main.library, 182, {table, 1, buffer, 200, 3, name, out});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    EXPECT_EQ(main.process->segments().segmentsInUse(), segments);
    EXPECT_EQ(main.process->files().openHandles(), handles);
    // The process goes on: the lock and the stack frame were given back,
    // and the freed scratch block is not used again.
    EXPECT_EQ(getMessage(main, 1, "QRX.MSG").rc, 0);
    Got g = getMessage(main, 3, "QRX.MSG", {"X", "Y"});
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.text, std::string("QRX0003W: three X and Y\r\0", 25));
}

// Failure injection: a host whose services fail on request.
class FailingHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    std::uint16_t readFails = 0, moveFails = 0, allocFails = 0, insertReturns = 0;
    int reads = 0, moves = 0, readsAt = 0;
    std::vector<std::uint16_t> allocated;  // the size of every segment asked for
    std::uint16_t HostRead(std::uint16_t h, FarPtr b, std::uint16_t c, FarPtr o) override {
        ++reads;
        return readFails ? readFails : HostDecorator::HostRead(h, b, c, o);
    }
    std::uint16_t HostMoveFilePointer(std::uint16_t h, std::int32_t d, std::uint16_t m, FarPtr o) override {
        ++moves;
        return moveFails ? moveFails : HostDecorator::HostMoveFilePointer(h, d, m, o);
    }
    // A positioned read fails as its move or as its read would.
    std::uint16_t HostReadAt(std::uint16_t h, std::int32_t at, FarPtr b, std::uint16_t c, FarPtr o) override {
        ++readsAt;
        if (moveFails) return moveFails;
        return readFails ? readFails : HostDecorator::HostReadAt(h, at, b, c, o);
    }
    std::uint16_t HostAllocSegment(std::uint16_t s, FarPtr o, std::uint16_t f) override {
        allocated.push_back(s);
        return allocFails ? allocFails : HostDecorator::HostAllocSegment(s, o, f);
    }
    std::vector<std::uint16_t> freed;  // the code of every free
    std::uint16_t HostFreeSegment(Selector s) override {
        freed.push_back(HostDecorator::HostFreeSegment(s));
        return freed.back();
    }
    std::uint16_t HostInsertMessage(FarPtr i, std::uint16_t c, FarPtr t, std::uint16_t tl, FarPtr b,
                                    std::uint16_t bl, FarPtr o) override {
        std::uint16_t rc = HostDecorator::HostInsertMessage(i, c, t, tl, b, bl, o);
        return insertReturns ? insertReturns : rc;
    }
};

class GetMessageFailureTest : public GetMessageTest {
protected:
    // Calls NlGetMessage without the ordinal, since the context is where another host can be put
    // in. The thread's current stack pointer is still needed to build it.
    Got call(FailingHost& host, std::uint16_t number, std::initializer_list<std::string_view> insertions) {
        FarPtr buffer = main.bytes(200), out = main.bytes(2), table = main.table(insertions);
        // Zeroed because the result is read back by this length: if the call never sets it, text
        // comes out empty instead of being sized by leftover bytes.
        writeWord(main.process->segments(), out, 0);
        CallContext ctx(host, *main.instance, main.thread->stackPointer());
        std::uint16_t rc = NlGetMessage(ctx, table, static_cast<std::uint16_t>(insertions.size()), buffer, 200,
                                        number, main.text("QRX.MSG"), out);
        return {rc, main.read(buffer, main.word(out)), main.word(out)};
    }
};

TEST_F(GetMessageFailureTest, HostFailuresComeBackWithTheHostsTextForTheirCode) {
    FailingHost readError(*main.thread);
    readError.readFails = code::kReadFault;
    Got g = call(readError, 1, {});
    EXPECT_EQ(g.rc, code::kReadFault);
    EXPECT_EQ(g.text.substr(0, 9), "HSM0030E:") << g.text;

    FailingHost noMemory(*main.thread);
    noMemory.allocFails = code::kNotEnoughMemory;
    g = call(noMemory, 3, {"X"});
    EXPECT_EQ(g.rc, code::kNotEnoughMemory);
    EXPECT_EQ(g.text.substr(0, 9), "HSM0008E:") << g.text;
    FailingHost moveError(*main.thread);
    moveError.moveFails = code::kNegativeSeek;
    g = call(moveError, 1, {});
    EXPECT_EQ(g.rc, code::kNegativeSeek);
    EXPECT_EQ(g.text.substr(0, 9), "HSM0131E:") << g.text;
    EXPECT_EQ(moveError.readsAt, 1);
    // The failures were not remembered: the file still serves.
    FailingHost fine(*main.thread);
    EXPECT_EQ(call(fine, 1, {}).rc, 0);
}

TEST_F(GetMessageFailureTest, OneScratchSegmentIsKeptAndGrownOnlyForALongerText) {
    dir.write("MSG/LONG.MSG", test::messageFile("QRX", 1, false, {"E%1 " + std::string(600, 'x') + "\r\n"}));
    FailingHost counting(*main.thread);
    ASSERT_EQ(call(counting, 3, {"X", "Y"}).rc, 0);
    // "QRX0003W: " and the record's 17 bytes behind its type letter, in a
    // block kept for the next calls.
    ASSERT_EQ(counting.allocated.size(), 1u);
    EXPECT_GE(counting.allocated[0], 27);
    for (int i = 0; i < 5; ++i) {
        const std::size_t segments = main.process->segments().segmentsInUse();
        ASSERT_EQ(call(counting, i % 2 ? 3 : 6, {"X", "Y"}).rc, 0);
        // call()'s buffer, length word, table, its two texts and the name;
        // no scratch segment.
        EXPECT_EQ(main.process->segments().segmentsInUse(), segments + 6);
    }
    EXPECT_EQ(counting.allocated.size(), 1u);

    // A text longer than the block: the block is replaced by a larger one.
    FarPtr buffer = main.bytes(1000), out = main.bytes(2), table = main.table({"X"});
    const FarPtr name = main.text("C:\\MSG\\LONG.MSG");
    const std::size_t segments = main.process->segments().segmentsInUse();
    CallContext ctx(counting, *main.instance, main.thread->stackPointer());
    ASSERT_EQ(NlGetMessage(ctx, table, 1, buffer, 1000, 1, name, out), 0);
    EXPECT_EQ(main.read(buffer, 12), "QRX0001E: X ");
    ASSERT_EQ(counting.allocated.size(), 2u);
    EXPECT_GE(counting.allocated[1], 612);
    EXPECT_EQ(main.process->segments().segmentsInUse(), segments);  // the smaller block was freed
    ASSERT_EQ(call(counting, 3, {"X", "Y"}).rc, 0);
    EXPECT_EQ(counting.allocated.size(), 2u);
}

TEST_F(GetMessageFailureTest, AFaultFreesTheKeptBlockOnceAndTheNextCallMakesANewOne) {
    FailingHost counting(*main.thread);
    ASSERT_EQ(call(counting, 3, {"X", "Y"}).rc, 0);
    FarPtr buffer = main.bytes(200), out = main.bytes(2), table = main.bytes(4);
    writeFar(main.process->segments(), table, FarPtr::make(0x7FF7, 0));  // names no segment
    CallContext ctx(counting, *main.instance, main.thread->stackPointer());
    EXPECT_THROW(NlGetMessage(ctx, table, 1, buffer, 200, 3, main.text("QRX.MSG"), out), ProtectionFault);
    EXPECT_EQ(counting.freed, std::vector<std::uint16_t>{0});
    Got g = call(counting, 3, {"X", "Y"});
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.text, std::string("QRX0003W: three X and Y\r\0", 25));
    // A new block, and no free of the one already given back.
    EXPECT_EQ(counting.allocated.size(), 2u);
    EXPECT_EQ(counting.freed, std::vector<std::uint16_t>{0});
}

TEST_F(GetMessageFailureTest, WithEveryKeptBlockTakenACallUsesASegmentOfItsOwn) {
    auto& scratch = main.instance->messages.scratch;
    for (auto& block : scratch) block.busy = true;
    FailingHost counting(*main.thread);
    const std::size_t segments = main.process->segments().segmentsInUse();
    Got g = call(counting, 3, {"X", "Y"});
    EXPECT_EQ(g.rc, 0);
    EXPECT_EQ(g.text, std::string("QRX0003W: three X and Y\r\0", 25));
    // Exactly the text read, freed again: "QRX0003W: " and 17 bytes.
    EXPECT_EQ(counting.allocated, std::vector<std::uint16_t>{27});
    EXPECT_EQ(main.process->segments().segmentsInUse(), segments + 6);  // call()'s own, as above
    for (auto& block : scratch) block.busy = false;
}

TEST_F(GetMessageTest, ThreadsInsertingAtOnceGetTheirOwnTexts) {
    ASSERT_EQ(getMessage(main, 1, "QRX.MSG").rc, 0);
    constexpr int kThreads = 6, kCalls = 200;
    const int wrong = wrongOnThreads(kThreads, [](test::LoadedProcess& mine, int t) {
        int bad = 0;
        const std::string x(static_cast<std::size_t>(t + 1) * 7, static_cast<char>('a' + t));
        for (int i = 0; i < kCalls; ++i) {
            Got g = getMessage(mine, 3, "QRX.MSG", {x, std::to_string(i)});
            if (g.rc != 0 || g.text != "QRX0003W: three " + x + " and " + std::to_string(i) + std::string("\r\0", 2))
                ++bad;
        }
        return bad;
    });
    EXPECT_EQ(wrong, 0);
}

TEST_F(GetMessageFailureTest, TooLongFromTheInsertionServiceIsReturnedAsItCame) {
    FailingHost tooLong(*main.thread);
    tooLong.insertReturns = code::kMessageTooLong;
    Got g = call(tooLong, 3, {"X", "Y"});
    EXPECT_EQ(g.rc, code::kMessageTooLong);
    // No fallback text and no zero byte: the service's output stands.
    EXPECT_EQ(g.text, "QRX0003W: three X and Y\r\n");
}

TEST_F(GetMessageFailureTest, TheInsertionServiceCutsAndReports316ForAShortBuffer) {
    // The prefix takes 10 bytes and "three " 6, which leaves 24 of the 40 for the first
    // insertion's x's. The buffer is full, so no zero byte follows.
    Got g = getMessage(main, 3, "QRX.MSG", {std::string(40, 'x'), "y"}, 40);
    EXPECT_EQ(g.rc, code::kMessageTooLong);
    EXPECT_EQ(g.outLength, 40);
    EXPECT_EQ(g.text, "QRX0003W: three " + std::string(24, 'x'));
}

TEST_F(GetMessageFailureTest, ACachedMessageCostsTwoPositionedReadsAndTwoSystemCalls) {
    FailingHost first(*main.thread);
    ASSERT_EQ(call(first, 4, {}).rc, 0);  // finds and opens the file
    FailingHost counting(*main.thread);
    const std::uint64_t before = kernel->files().posixCalls();
    for (int i = 0; i < 10; ++i) ASSERT_EQ(call(counting, 4, {}).rc, 0);
    // The header with the index entries near it, then the record.
    EXPECT_EQ(counting.readsAt, 20);
    EXPECT_EQ(counting.moves, 0);
    EXPECT_EQ(counting.reads, 0);
    // Each is one positioned read of the descriptor.
    EXPECT_EQ(kernel->files().posixCalls() - before, 20u);
}

TEST_F(GetMessageTest, TwoProcessesHaveIndependentTablesAndBootDrives) {
    // The boot drive letter stays 0 until a search needs it. Here the search has to go on to the
    // boot root, which sets it to 'C' even though the file is not found.
    auto other = spawn({});  // no DPATH: only the boot root is searched
    EXPECT_EQ(getMessage(main, 1, "QRX.MSG").rc, 0);
    EXPECT_EQ(getMessage(other, 1, "QRX.MSG").rc, code::kMessageFileNotFound);
    EXPECT_EQ(main.instance->messages.bootDriveLetter.load(), 0);  // found on DPATH: never needed
    EXPECT_EQ(other.instance->messages.bootDriveLetter.load(), 'C');
}

TEST_F(GetMessageTest, ThreadsSharingOneCachedFileNeverMixTheirReads) {
    ASSERT_EQ(getMessage(main, 1, "QRX.MSG").rc, 0);
    constexpr int kThreads = 4, kCalls = 300;
    const int wrong = wrongOnThreads(kThreads, [](test::LoadedProcess& mine, int t) {
        int bad = 0;
        for (int i = 0; i < kCalls; ++i) {
            const std::uint16_t number = (i + t) % 2 ? 1 : 4;
            Got g = getMessage(mine, number, "QRX.MSG");
            const std::string want = number == 1 ? std::string("QRX0001E: one\r\0", 15)
                                                 : std::string("QRX0004I: plain\r\0", 17);
            if (g.rc != 0 || g.text != want) ++bad;
        }
        return bad;
    });
    EXPECT_EQ(wrong, 0);
}

TEST_F(GetMessageTest, ThreadsFillingTheTableTogetherRememberEachNameOnce) {
    // Twenty spellings of the file's full path, each asked for by every
    // thread: the first ten to arrive take the ten entries, once each.
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) names.push_back("C:\\MSG" + std::string(i + 1, '\\') + "QRX.MSG");
    constexpr int kThreads = 6;
    const std::size_t handlesBefore = main.process->files().openHandles();
    const int wrong = wrongOnThreads(kThreads, [&names](test::LoadedProcess& mine, int t) {
        int bad = 0;
        for (int round = 0; round < 3; ++round)
            for (int i = 0; i < 20; ++i) {
                Got g = getMessage(mine, 1, names[(i + 7 * t) % 20]);
                if (g.rc != 0 || g.text != std::string("QRX0001E: one\r\0", 15)) ++bad;
            }
        return bad;
    });
    EXPECT_EQ(wrong, 0);
    const MessageFileCache& cache = main.instance->messages.cache;
    ASSERT_EQ(cache.count, 10);
    std::set<std::string> seen;
    for (const auto& entry : cache.entries) {
        EXPECT_EQ(entry.result, 0);
        seen.insert(entry.name.data());
    }
    EXPECT_EQ(seen.size(), 10u);
    // The ten remembered handles stay open; every other one was closed.
    EXPECT_EQ(main.process->files().openHandles(), handlesBefore + 10);
}

}  // namespace
}  // namespace qrx
