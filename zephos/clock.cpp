#include "zephos/clock.h"

#include <ctime>
#include <thread>

namespace qrx::zephos {

DateTime SystemClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    DateTime dt;
    dt.hour = static_cast<std::uint8_t>(local.tm_hour);
    dt.minute = static_cast<std::uint8_t>(local.tm_min);
    dt.second = static_cast<std::uint8_t>(local.tm_sec);
    dt.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10'000'000);
    dt.day = static_cast<std::uint8_t>(local.tm_mday);
    dt.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    dt.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    dt.minutesFromUtc = static_cast<std::int16_t>(local.tm_gmtoff / 60);
    dt.weekday = static_cast<std::uint8_t>(local.tm_wday);
    return dt;
}

void SystemClock::sleep(std::uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DateTime ManualClock::now() {
    std::lock_guard guard(mutex_);
    return now_;
}

void ManualClock::set(DateTime value) {
    std::lock_guard guard(mutex_);
    now_ = value;
}

void ManualClock::sleep(std::uint32_t milliseconds) {
    sleeps_.fetch_add(1);
    slept_.fetch_add(milliseconds);
    // Advance the time of day by the pause; the date is left alone.
    std::lock_guard guard(mutex_);
    std::uint64_t cs = ((now_.hour * 60u + now_.minute) * 60u + now_.second) * 100u + now_.hundredths;
    cs = (cs + milliseconds / 10) % (24u * 3600u * 100u);
    now_.hundredths = static_cast<std::uint8_t>(cs % 100);
    now_.second = static_cast<std::uint8_t>(cs / 100 % 60);
    now_.minute = static_cast<std::uint8_t>(cs / 6000 % 60);
    now_.hour = static_cast<std::uint8_t>(cs / 360000);
}

}  // namespace qrx::zephos
