/*
 * Converts between UTC instants and broken-down local time, and implements the two clocks.
 * localTime() shifts the instant by an offset and has brokenDown() split the shifted value;
 * instantOf() goes the other way and subtracts the offset. SystemClock uses the host's time, while
 * ManualClock only moves a stored instant, guarded by a mutex.
 */
#include "zephos/clock.h"

#include <ctime>
#include <thread>

namespace qrx::zephos {

namespace {

using namespace std::chrono;

DateTime brokenDown(sys_time<milliseconds> wallClock, std::int16_t minutesFromUtc) {
    // Rounding down, not towards zero, keeps the time of day non-negative before 1970: one
    // millisecond before the epoch is 23:59:59.99 on the previous day.
    const auto day = floor<days>(wallClock);
    const year_month_day date{day};
    const hh_mm_ss time{wallClock - day};
    DateTime dt;
    dt.hour = static_cast<std::uint8_t>(time.hours().count());
    dt.minute = static_cast<std::uint8_t>(time.minutes().count());
    dt.second = static_cast<std::uint8_t>(time.seconds().count());
    // 987 ms gives 98, so the last digit is lost on a round trip through instantOf().
    dt.hundredths = static_cast<std::uint8_t>(time.subseconds().count() / 10);
    dt.day = static_cast<std::uint8_t>(static_cast<unsigned>(date.day()));
    dt.month = static_cast<std::uint8_t>(static_cast<unsigned>(date.month()));
    dt.year = static_cast<std::uint16_t>(static_cast<int>(date.year()));
    dt.minutesFromUtc = minutesFromUtc;
    dt.weekday = static_cast<std::uint8_t>(weekday{day}.c_encoding());
    return dt;
}

}  // namespace

Instant instantOf(const DateTime& local) {
    const sys_days day{year{local.year} / month{local.month} / std::chrono::day{local.day}};
    const auto wallClock = day + hours{local.hour} + minutes{local.minute} + seconds{local.second} +
                           milliseconds{local.hundredths * 10};
    // The offset is local time minus UTC: 12:00 at +60 is 11:00 UTC.
    return wallClock - minutes{local.minutesFromUtc};
}

DateTime localTime(Instant at, std::optional<std::int16_t> minutesFromUtc) {
    if (minutesFromUtc) return brokenDown(at + minutes{*minutesFromUtc}, *minutesFromUtc);
    // The host's zone rules come from the C library, which reads TZ.
    const std::time_t seconds = system_clock::to_time_t(floor<std::chrono::seconds>(at));
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is in seconds and the record holds minutes: 3600 becomes 60.
    const auto offset = static_cast<std::int16_t>(local.tm_gmtoff / 60);
    return brokenDown(at + std::chrono::seconds{local.tm_gmtoff}, offset);
}

Instant SystemClock::now() { return floor<milliseconds>(system_clock::now()); }

void SystemClock::sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Instant ManualClock::now() {
    std::lock_guard guard(mutex_);
    return now_;
}

void ManualClock::set(Instant value) {
    std::lock_guard guard(mutex_);
    now_ = value;
}

void ManualClock::sleep(std::uint32_t milliseconds) {
    // The counters are atomic because their getters read them without taking mutex_.
    sleeps_.fetch_add(1);
    slept_.fetch_add(milliseconds);
    std::lock_guard guard(mutex_);
    now_ += std::chrono::milliseconds{milliseconds};
}

}  // namespace qrx::zephos
