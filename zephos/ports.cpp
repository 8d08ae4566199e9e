/*
 * Emulates the ports as a small state machine under one mutex: writes load the timer divisor,
 * select a clock register or switch the speaker gate, and reads report that state or the current
 * time. A tone is known only once the gate closes, when its length is measured and its pitch
 * worked out from the divisor. It then goes to the speaker, which records it under its own mutex
 * and may ring the terminal.
 */
#include "zephos/ports.h"

#include <unistd.h>

namespace qrx::zephos {

namespace {

// Packs the last two decimal digits into one byte, tens in the high half: 59 becomes 0x59.
std::uint8_t bcd(unsigned value) { return static_cast<std::uint8_t>((value / 10 % 10) << 4 | value % 10); }

constexpr std::uint16_t kDiagnosticPort = 0x80;
constexpr std::uint16_t kTimerChannel2 = 0x42;
constexpr std::uint16_t kTimerControl = 0x43;
constexpr std::uint16_t kSpeakerGate = 0x61;
constexpr std::uint16_t kClockIndex = 0x70;
constexpr std::uint16_t kClockData = 0x71;
constexpr std::uint8_t kSpeakerOn = 0x03;  // gate and data both set

}  // namespace

// Tests the parameter, not the member: ring_ is declared first, so consoleFd_ is not yet set when
// this runs.
Speaker::Speaker(int consoleFd) : ring_(consoleFd >= 0 && ::isatty(consoleFd) == 1), consoleFd_(consoleFd) {}

void Speaker::sound(Tone tone) {
    {
        std::lock_guard guard(mutex_);
        tones_.push_back(tone);
    }
    if (ring_) {
        const char bell = '\a';
        // The result is dropped because the bell is a courtesy; the tone is already recorded.
        [[maybe_unused]] ssize_t n = ::write(consoleFd_, &bell, 1);
    }
}

std::vector<Tone> Speaker::tones() const {
    std::lock_guard guard(mutex_);
    return tones_;
}

std::uint64_t PortSpace::nowMilliseconds() {
    return static_cast<std::uint64_t>(clock_.now().time_since_epoch().count());
}

// Called from in() with the mutex held, so it must not lock again. The index was masked to 7 bits
// when written, which keeps it inside the 128 bytes of cmos_.
std::uint8_t PortSpace::clockRegister(std::uint8_t index) {
    // The clock chip keeps the host's local time.
    const DateTime t = localTime(clock_.now(), std::nullopt);
    switch (index) {
        case 0x00: return bcd(t.second);
        case 0x02: return bcd(t.minute);
        case 0x04: return bcd(t.hour);
        case 0x06: return static_cast<std::uint8_t>(t.weekday + 1);  // 1 = Sunday
        case 0x07: return bcd(t.day);
        case 0x08: return bcd(t.month);
        case 0x09: return bcd(t.year % 100u);
        case 0x32: return bcd(t.year / 100u);
        case 0x0A: return 0x26;  // no update in progress, 32768 Hz base
        case 0x0B: return 0x02;  // 24-hour, BCD
        case 0x0C: return 0x00;
        case 0x0D: return 0x80;  // the clock's battery is good
        default: return cmos_[index];
    }
}

std::uint8_t PortSpace::in(std::uint16_t port) {
    std::lock_guard guard(mutex_);
    switch (port) {
        case kSpeakerGate: return gate_;
        case kClockIndex: return clockIndex_;
        case kClockData: return clockRegister(clockIndex_);
        case kTimerChannel2: return static_cast<std::uint8_t>(divisor_);
        default: return 0xFF;
    }
}

void PortSpace::out(std::uint16_t port, std::uint8_t value) {
    std::optional<Tone> ended;
    {
        std::lock_guard guard(mutex_);
        switch (port) {
            case kDiagnosticPort: diagnostics_.push_back(value); break;
            case kTimerControl:
                // Channel 2, low byte then high byte: the next two bytes at
                // 0x42 load its divisor.
                if ((value & 0xF0) == 0xB0) highByteNext_ = false;
                break;
            case kTimerChannel2:
                if (highByteNext_)
                    divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
                else
                    divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
                // Each write flips the half that comes next, so 0xA9 then 0x04 loads 0x04A9, or
                // 1193, which gives 1193182 / 1193 = 1000 Hz.
                highByteNext_ = !highByteNext_;
                break;
            case kSpeakerGate: {
                const bool wasOn = (gate_ & kSpeakerOn) == kSpeakerOn;
                gate_ = value;
                const bool on = (gate_ & kSpeakerOn) == kSpeakerOn;
                // Only the change from off to on starts the timing; writing 3 again during a tone
                // keeps its first start.
                if (on && !wasOn) toneStart_ = nowMilliseconds();
                if (!on && wasOn && toneStart_) {
                    const std::uint64_t now = nowMilliseconds();
                    // The time restarts at midnight: a tone from 86,399,900 to 100 lasts 100 +
                    // 86,400,000 - 86,399,900 = 200 ms.
                    const std::uint64_t length = now >= *toneStart_ ? now - *toneStart_ : now + 86'400'000 - *toneStart_;
                    // Divisor 0 stands for 65536.
                    const std::uint32_t divisor = divisor_ == 0 ? 65536u : divisor_;
                    ended = Tone{kTimerHz / divisor, static_cast<std::uint32_t>(length)};
                    toneStart_.reset();
                }
                break;
            }
            case kClockIndex: clockIndex_ = value & 0x7F; break;  // bit 7 masks the NMI
            case kClockData:
                // The time registers follow the kernel's clock; the rest is
                // the clock's memory.
                if (clockIndex_ >= 0x0E && clockIndex_ != 0x32) cmos_[clockIndex_] = value;
                break;
            default: break;
        }
    }
    // Sounded after the port mutex is released, so a slow terminal write does not hold up other
    // port accesses.
    if (ended) speaker_.sound(*ended);
}

std::vector<std::uint8_t> PortSpace::diagnosticCodes() const {
    std::lock_guard guard(mutex_);
    return diagnostics_;
}

}  // namespace qrx::zephos
