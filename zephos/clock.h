// The kernel's source of time. Tests inject a manual clock so that nothing
// ever waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace qrx::zephos {

struct DateTime {
    std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
    std::uint8_t day = 1, month = 1;
    std::uint16_t year = 1980;
    std::int16_t minutesFromUtc = 0;
    std::uint8_t weekday = 2;  // 0 = Sunday
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() = 0;
    virtual void sleep(std::uint32_t milliseconds) = 0;
};

// Local time of the Linux host; sleep really waits.
class SystemClock final : public Clock {
public:
    DateTime now() override;
    void sleep(std::uint32_t milliseconds) override;
};

// A clock that stands still until told otherwise; sleeping advances it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(DateTime start = {}) : now_(start) {}
    DateTime now() override;
    void sleep(std::uint32_t milliseconds) override;
    void set(DateTime value);
    std::uint64_t sleptMilliseconds() const { return slept_.load(); }
    std::uint64_t sleepCalls() const { return sleeps_.load(); }

private:
    std::mutex mutex_;
    DateTime now_;
    std::atomic<std::uint64_t> slept_{0};
    std::atomic<std::uint64_t> sleeps_{0};
};

}  // namespace qrx::zephos
