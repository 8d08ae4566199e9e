// NlDateText (168) and NlTimeText (169) from the injected clock, in the
// process's time zone: an offset it was given, or the Linux host's TZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "frame/far_access.h"
#include "library/library_module.h"
#include "runtime/paths.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"
#include "zephos/clock.h"

namespace qrx {
namespace {

class DateTimeTextTest : public test::LibraryFixture {
protected:
    // The clock has to be in the configuration before the boot. The test keeps its own pointer to
    // the same object and can move the time afterwards.
    void SetUp() override {
        zephos::KernelConfig config;
        config.clock = clock;
        boot({}, config);
    }

    // A process at `minutesFromUtc` (empty: the Linux host's zone) with the
    // library loaded.
    test::LoadedProcess processAt(std::optional<std::int16_t> minutesFromUtc) {
        // The zone is given when a process is created, so each zone needs a process of its own,
        // with the library loaded into it.
        test::LoadedProcess p;
        p.process = &kernel->createProcess({.minutesFromUtc = minutesFromUtc});
        p.thread = &p.process->mainThread();
        EXPECT_EQ(p.process->loadModule(kLibraryModuleName, *p.thread, p.library), 0);
        return p;
    }

    // The text that `ordinal` writes, checking the result is the buffer and
    // nothing past the nine bytes changes.
    static std::string text(test::LoadedProcess& p, std::uint16_t ordinal) {
        // Sixteen bytes of '#' leave seven beyond the nine that the function may write, so an
        // overrun becomes visible.
        FarPtr buffer = p.bytes(16);
        writeText(p.process->segments(), buffer, std::string(16, '#'));
        CallOutcome r = p.thread->call(p.library, ordinal, {buffer});
        EXPECT_TRUE(r.returned()) << r.faultText();
        // The function returns the far pointer it was given, with the selector in DX and the
        // offset in AX.
        EXPECT_EQ(FarPtr::fromRaw(r.regs.dxax()), buffer);
        // The explicit length is needed because the expected string begins with a NUL. That NUL
        // ends the eight characters, and the seven marks after it must be intact.
        EXPECT_EQ(p.read(buffer + 8, 8), std::string("\0#######", 8));
        return p.read(buffer, 8);
    }

    // Takes the parts in the order in which a date is read, while the record wants the time first,
    // then day, month and year.
    static zephos::Instant utc(int year, int month, int day, int hour, int minute, int second) {
        return zephos::instantOf({static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                                  static_cast<std::uint8_t>(second), 0, static_cast<std::uint8_t>(day),
                                  static_cast<std::uint8_t>(month), static_cast<std::uint16_t>(year), 0});
    }

    std::shared_ptr<zephos::ManualClock> clock = std::make_shared<zephos::ManualClock>();
};

TEST_F(DateTimeTextTest, TheTextsOfTheProcesssLocalDateAndTime) {
    struct Case {
        zephos::Instant at;
        std::int16_t minutesFromUtc;
        const char* date;
        const char* time;
    };
    // The offset is in minutes and positive to the east. 04:30 at -300 is 23:30 of the day before,
    // which also takes the year back to 99. 18:30 at 330 is exactly midnight and must show as
    // 00:00:00 of the next day, not as hour 24.
    const Case cases[] = {
        {utc(1999, 12, 31, 23, 59, 7), 0, "12/31/99", "23:59:07"},
        {utc(2000, 1, 1, 0, 0, 0), 0, "01/01/00", "00:00:00"},
        {utc(2004, 1, 5, 9, 5, 3), 0, "01/05/04", "09:05:03"},
        {utc(2024, 2, 29, 12, 34, 56), 0, "02/29/24", "12:34:56"},
        {utc(1980, 1, 1, 0, 0, 0), 0, "01/01/80", "00:00:00"},
        // Other zones: the same instants on other local days.
        {utc(2000, 1, 1, 4, 30, 0), -300, "12/31/99", "23:30:00"},
        {utc(1999, 12, 31, 15, 0, 7), 540, "01/01/00", "00:00:07"},
        {utc(2024, 3, 1, 1, 0, 0), -120, "02/29/24", "23:00:00"},
        {utc(2004, 1, 4, 18, 30, 0), 330, "01/05/04", "00:00:00"},
    };
    for (const auto& c : cases) {
        // Moves the clock that the running kernel already holds, so no new boot is needed for each
        // case.
        clock->set(c.at);
        test::LoadedProcess p = processAt(c.minutesFromUtc);
        EXPECT_EQ(text(p, 168), c.date) << c.date << " at " << c.minutesFromUtc;
        EXPECT_EQ(text(p, 169), c.time) << c.time << " at " << c.minutesFromUtc;
    }
}

TEST_F(DateTimeTextTest, AProcessWithoutAZoneFollowsTheLinuxHostsTZ) {
    const char* saved = std::getenv("TZ");
    // Copies the value because changing the environment may invalidate the pointer from getenv.
    // Afterwards saved serves only to tell whether the variable was set at all.
    const std::string restore = saved ? saved : "";
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    // In a TZ string the sign counts westward, so JST-9 lies nine hours east of UTC and this
    // instant is 00:00:07 on the first of January there.
    clock->set(utc(1999, 12, 31, 15, 0, 7));
    test::LoadedProcess p = processAt(std::nullopt);
    // Both texts must be taken while the changed TZ is in force.
    const std::string date = text(p, 168), time = text(p, 169);
    // The C library's view of the same instant in the same zone.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(clock->now());
    std::tm local{};
    localtime_r(&seconds, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%m/%d/%y", &local);
    const std::string libcDate = expected;
    std::strftime(expected, sizeof expected, "%H:%M:%S", &local);
    const std::string libcTime = expected;
    // Restores the environment before the checks, so that later tests in the same program see the
    // old zone. A variable that was not set is removed again and not left empty.
    if (saved) ::setenv("TZ", restore.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(date, "01/01/00");
    EXPECT_EQ(time, "00:00:07");
    // The literal texts above fix the right answer, and this comparison shows that the C library
    // reaches the same one from the same instant.
    EXPECT_EQ(date, libcDate);
    EXPECT_EQ(time, libcTime);
}

// A kernel that refuses the clock without writing the record.
class NoClockHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    // Returns an error and leaves the caller's record as it was, so whatever the library shows
    // must come from its own initial values.
    std::uint16_t HostGetDateTime(FarPtr) override { return 1; }
};

TEST_F(DateTimeTextTest, ARefusedClockGivesZeroFieldsAndAShortBufferFaults) {
    // Sets a real date, so zeros in the text cannot come from the clock.
    clock->set(utc(2024, 2, 29, 12, 34, 56));
    NoClockHost refusing(*main.thread);
    // Nine bytes is the exact size needed: eight characters and the NUL.
    FarPtr buffer = main.bytes(9);
    // Stale bytes where the record will lie on the stack must not show.
    writeText(main.process->segments(), FarPtr::make(main.thread->stackPointer().selector(), 0xFFF0 - 64),
              std::string(64, '\x37'));
    // Calls the functions directly and not by ordinal, so that the context can carry the refusing
    // host. A fault inside would come back as the trap, which must stay empty.
    auto trap = main.thread->run([&] {
        CallContext call(refusing, *main.instance, main.thread->stackPointer());
        EXPECT_EQ(NlDateText(call, buffer), buffer);
        EXPECT_EQ(main.readString(buffer), "00/00/00");
        NlTimeText(call, buffer);
        EXPECT_EQ(main.readString(buffer), "00:00:00");
    });
    EXPECT_FALSE(trap.has_value());
    // Eight bytes hold the characters but not the NUL after them.
    FarPtr short8 = main.bytes(8);
    writeText(main.process->segments(), short8, "########");
    CallOutcome r = main.thread->call(main.library, 168, {short8});
    ASSERT_EQ(r.status, CallOutcome::Status::Faulted);
    // The fault must come before anything is written, so the buffer still holds its marks and no
    // partial date.
    EXPECT_EQ(main.read(short8, 8), "########");
}

}  // namespace
}  // namespace qrx
