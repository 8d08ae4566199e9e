/*
 * Checks what a process finds in its own memory and what kernel calls hand back there:
 * environment, command line, information segments, ids, allocation and time. A test starts a
 * process from a spec and calls the services directly on its main thread, outside run(), so a
 * protection fault arrives as an exception. Answers come through far pointers into segments the
 * test allocates first and reads afterwards. Every test has its own kernel and manual clock, so
 * ids and time begin at known values.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx {
namespace {

class ProcessTest : public ::testing::Test {
protected:
    zephos::Process& start(zephos::ProcessSpec spec) { return kernel.createProcess(std::move(spec)); }
    // Two seconds short of midnight, so that a short sleep carries into the next day. It is
    // declared before kernel because members are initialised in that order and the kernel is built
    // from it.
    std::shared_ptr<zephos::ManualClock> clock = std::make_shared<zephos::ManualClock>(
        zephos::DateTime{23, 59, 58, 50, 22, 12, 2026, -60, 2});
    static zephos::KernelConfig config(std::shared_ptr<zephos::Clock> clock) {
        zephos::KernelConfig c;
        c.drives = {{'C', "/"}, {'D', "/tmp"}};
        // The boot drive is the second one, so an answer that simply named the first drive would
        // be noticed.
        c.bootDrive = 'D';
        c.clock = std::move(clock);
        return c;
    }
    zephos::Kernel kernel{config(clock)};
};

TEST_F(ProcessTest, EnvironmentLookUpMatchesWholeNamesOnly) {
    // DPATHX stands before DPATH, so a look-up that compared only the beginning of a name would
    // return "no" for DPATH.
    zephos::Process& p = start({.environment = {"DPATHX=no", "DPATH=C:\\MSG;D:\\", "EMPTY="}});
    zephos::Thread& t = p.mainThread();
    // A variable with an empty value is found, unlike a missing one. Case counts in names, and a
    // name that is empty or contains "=" is refused as a parameter, not reported as missing.
    struct { const char* name; std::uint16_t rc; const char* value; } cases[] = {
        {"DPATH", 0, "C:\\MSG;D:\\"}, {"DPATHX", 0, "no"}, {"EMPTY", 0, ""},
        {"DPAT", code::kEnvVarNotFound, ""}, {"dpath", code::kEnvVarNotFound, ""},
        {"", code::kInvalidParameter, ""}, {"A=B", code::kInvalidParameter, ""},
    };
    for (const auto& c : cases) {
        FarPtr out = p.newSegment(4);
        EXPECT_EQ(t.HostLookupEnv(p.newString(c.name), out), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(readString(p.segments(), readFar(p.segments(), out)), c.value) << c.name;
        }
    }
}

// A program may overwrite its environment segment, up to a string that
// ends at the segment's last byte; a look-up then ends there instead of
// wrapping to offset 0 and scanning for ever.
TEST_F(ProcessTest, EnvironmentLookUpStopsAtTheSegmentsEnd) {
    // Starts a process only to measure its environment segment. Taking off the 100 value bytes
    // leaves the size of everything else, and the value of the next process is chosen to fill the
    // segment to exactly 0x10000 bytes.
    auto segmentSize = [&](std::size_t valueSize) {
        zephos::Process& p = start({.environment = {"A=" + std::string(valueSize, 'x')}, .programName = "P"});
        return p.segments().segment(p.environmentSegment()).size;
    };
    const std::uint32_t overhead = segmentSize(100) - 100;
    zephos::Process& p =
        start({.environment = {"A=" + std::string(0x10000 - overhead, 'x')}, .programName = "P"});
    ASSERT_EQ(p.segments().segment(p.environmentSegment()).size, 0x10000u);
    // One string from offset 0 to the zero at 0xFFFF.
    const FarPtr env = FarPtr::make(p.environmentSegment(), 0);
    // "A=" and 0xFFFD letters fill offsets 0 to 0xFFFE. This also overwrites what followed the
    // variable, so no empty string is left to mark the end of the environment.
    writeText(p.segments(), env, "A=" + std::string(0xFFFF - 2, 'x'));
    writeByte(p.segments(), FarPtr::make(p.environmentSegment(), 0xFFFF), 0);
    zephos::Thread& t = p.mainThread();
    ::alarm(10);  // a scan that wraps never returns
    FarPtr out = p.newSegment(4);
    EXPECT_EQ(t.HostLookupEnv(p.newString("B"), out), code::kEnvVarNotFound);
    ASSERT_EQ(t.HostLookupEnv(p.newString("A"), out), 0);
    // The value starts at offset 2, just past "A=".
    EXPECT_EQ(readFar(p.segments(), out), FarPtr::make(p.environmentSegment(), 2));
    FarPtr found = p.newSegment(260);
    // The search scans the environment for its path variable too, so it must stop at the same
    // place. A missing variable counts as a file not found.
    EXPECT_EQ(t.HostFindFileOnPath(search_control::kPathIsVariable, p.newString("B"), p.newString("X.MSG"), found, 260),
              code::kFileNotFound);
    ::alarm(0);
}

// Ids past 255 have a high byte: it lands after the low one, in the local
// information segment and in what HostGetProcessId writes, and not a byte
// outside the caller's six.
TEST_F(ProcessTest, AProcessIdPast255IsStoredLowByteFirst) {
    zephos::Process* p = nullptr;
    // Ids are given out from 1 upwards, so the 0x123rd process, the 291st, has the first id this
    // test wants.
    for (int i = 0; i < 0x0123; ++i) p = &start({});
    ASSERT_EQ(p->id(), 0x0123);
    zephos::Thread& t = p->mainThread();
    FarPtr global = p->newSegment(2), local = p->newSegment(2);
    ASSERT_EQ(t.HostQueryGlobalInfo(global, local), 0);
    const FarPtr info = FarPtr::make(readWord(p->segments(), local), 0);
    EXPECT_EQ(readByte(p->segments(), info), 0x23);
    EXPECT_EQ(readByte(p->segments(), info + 1), 0x01);

    FarPtr ids = p->newSegment(8);
    for (std::uint16_t i = 0; i < 8; ++i) writeByte(p->segments(), ids + i, 0xEE);
    // Writing at offset 1 leaves a guard byte on each side: the three words take offsets 1 to 6,
    // and 0 and 7 must keep 0xEE. The words are the id 0x0123, thread 1 and parent 0.
    ASSERT_EQ(t.HostGetProcessId(ids + 1), 0);
    const std::uint8_t expected[8] = {0xEE, 0x23, 0x01, 0x01, 0x00, 0x00, 0x00, 0xEE};
    for (std::uint16_t i = 0; i < 8; ++i) EXPECT_EQ(readByte(p->segments(), ids + i), expected[i]) << i;
}

TEST_F(ProcessTest, TheCommandLineFollowsTheEnvironmentInItsSegment) {
    zephos::Process& p = start({.environment = {"A=1"}, .programName = "C:\\QRX\\QRXLOG.EXE", .arguments = "/E LOG.DAT"});
    FarPtr env = p.newSegment(2), offset = p.newSegment(2);
    ASSERT_EQ(p.mainThread().HostQueryCommandLine(env, offset), 0);
    FarPtr program = FarPtr::make(readWord(p.segments(), env), readWord(p.segments(), offset));
    EXPECT_EQ(readString(p.segments(), program), "C:\\QRX\\QRXLOG.EXE");
    // The program name has 17 characters and a closing zero, so the arguments begin 18 bytes on.
    EXPECT_EQ(readString(p.segments(), program + 18), "/E LOG.DAT");
    EXPECT_EQ(readString(p.segments(), FarPtr::make(program.selector(), 0)), "A=1");
}

TEST_F(ProcessTest, TheGlobalInfoSegmentHoldsTheBootDriveAndIsReadOnly) {
    zephos::Process& p = start({});
    FarPtr global = p.newSegment(2), local = p.newSegment(2);
    ASSERT_EQ(p.mainThread().HostQueryGlobalInfo(global, local), 0);
    FarPtr info = FarPtr::make(readWord(p.segments(), global), kGlobalInfoBootDrive);
    // Drives are numbered from A as 1.
    EXPECT_EQ(readByte(p.segments(), info), 4);  // D
    EXPECT_THROW(writeByte(p.segments(), info, 3), ProtectionFault);
}

TEST_F(ProcessTest, SegmentsAreAllocatedAndOnlyPlainDataIsFreed) {
    zephos::Process& p = start({});
    zephos::Thread& t = p.mainThread();
    FarPtr out = p.newSegment(2);
    // A size of 0 asks for 64 KB, since 0x10000 does not fit in a word.
    ASSERT_EQ(t.HostAllocSegment(0, out, 0), 0);
    Selector big = readWord(p.segments(), out);
    EXPECT_EQ(p.segments().segment(big).size, 0x10000u);
    EXPECT_EQ(t.HostFreeSegment(big), 0);
    // A selector already freed is refused, as are the stack and the environment, which the process
    // still needs.
    EXPECT_EQ(t.HostFreeSegment(big), code::kAccessDenied);
    EXPECT_EQ(t.HostFreeSegment(t.stackPointer().selector()), code::kAccessDenied);
    EXPECT_EQ(t.HostFreeSegment(p.environmentSegment()), code::kAccessDenied);
    // A bad out pointer is a fault, not an error code: the global information segment cannot be
    // written.
    EXPECT_THROW(t.HostAllocSegment(16, FarPtr::make(p.globalInfoSegment(), 0), 0), ProtectionFault);
}

TEST_F(ProcessTest, TimeComesFromTheInjectedClockAndSleepingNeverWaits) {
    zephos::Process& p = start({.minutesFromUtc = -60});
    zephos::Thread& t = p.mainThread();
    EXPECT_EQ(t.HostSleep(1000), 0);
    EXPECT_EQ(t.HostSleep(1000), 0);
    EXPECT_EQ(clock->sleptMilliseconds(), 2000u);
    FarPtr record = p.newSegment(kDateTimeRecordSize);
    ASSERT_EQ(t.HostGetDateTime(record), 0);
    auto r = readSpan(p.segments(), record, kDateTimeRecordSize);
    // 23:59:58.50 on Tuesday 22 December plus two seconds is the next day.
    const std::uint8_t expected[] = {0, 0, 0, 50, 23, 12, 0xEA, 0x07, 0xC4, 0xFF, 3};
    // This form of equal walks the length of r, so the expected array must hold at least
    // kDateTimeRecordSize bytes.
    EXPECT_TRUE(std::equal(r.begin(), r.end(), std::begin(expected)));
}

}  // namespace
}  // namespace qrx
