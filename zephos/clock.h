// The kernel's source of time: a clock of UTC instants, and the broken-down
// local time a process sees. Tests inject a manual clock so that nothing
// ever waits and every time is exact.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace qrx::zephos {

// A moment in UTC, to the millisecond.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// A local date and time as the kernel's date/time record carries it.
struct DateTime {
    std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
    std::uint8_t day = 1, month = 1;
    std::uint16_t year = 1980;
    std::int16_t minutesFromUtc = 0;  // local time minus UTC
    std::uint8_t weekday = 2;  // 0 = Sunday
};

// The instant a local date and time stand for, by its own offset from UTC
// (the weekday is not consulted).
Instant instantOf(const DateTime& local);

// The local date and time of an instant: at a fixed offset from UTC when
// one is given, otherwise in the Linux host's time zone (its TZ variable,
// else the system's zone).
DateTime localTime(Instant at, std::optional<std::int16_t> minutesFromUtc);

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    virtual void sleep(std::uint32_t milliseconds) = 0;
};

// The Linux host's clock; sleep really waits.
class SystemClock final : public Clock {
public:
    Instant now() override;
    void sleep(std::uint32_t milliseconds) override;
};

// A clock that stands still until told otherwise; sleeping advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Instant start = instantOf({})) : now_(start) {}
    // A clock showing `local` (at its own offset from UTC).
    explicit ManualClock(const DateTime& local) : now_(instantOf(local)) {}
    Instant now() override;
    void sleep(std::uint32_t milliseconds) override;
    void set(Instant value);
    void set(const DateTime& local) { set(instantOf(local)); }
    std::uint64_t sleptMilliseconds() const { return slept_.load(); }
    std::uint64_t sleepCalls() const { return sleeps_.load(); }

private:
    std::mutex mutex_;
    Instant now_;
    std::atomic<std::uint64_t> slept_{0};
    std::atomic<std::uint64_t> sleeps_{0};
};

}  // namespace qrx::zephos
