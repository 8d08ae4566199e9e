// The kernel's I/O port space: the few devices of the machine a user can
// observe. Port 0x80 takes diagnostic codes (recorded); the programmable
// timer's channel 2 (0x42, control 0x43) and the speaker gate (0x61) sound
// a tone; the real-time clock answers at 0x70 (index) and 0x71 (data) from
// the kernel's clock in BCD. An unclaimed port reads 0xFF and ignores writes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "zephos/clock.h"

namespace qrx::zephos {

// One tone: its frequency in Hz and its length in milliseconds.
struct Tone {
    std::uint32_t frequency = 0;
    std::uint32_t milliseconds = 0;
    bool operator==(const Tone&) const = default;
};

// Every tone the machine sounded, for tests, and the terminal's bell for a
// person when the console is a terminal.
class Speaker {
public:
    explicit Speaker(int consoleFd);
    void sound(Tone tone);
    std::vector<Tone> tones() const;

private:
    const bool ring_;
    const int consoleFd_;
    mutable std::mutex mutex_;
    std::vector<Tone> tones_;
};

class PortSpace {
public:
    static constexpr std::uint32_t kTimerHz = 1193182;

    PortSpace(Clock& clock, Speaker& speaker) : clock_(clock), speaker_(speaker) {}

    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t value);

    // The bytes written to port 0x80, in order.
    std::vector<std::uint8_t> diagnosticCodes() const;

private:
    std::uint8_t clockRegister(std::uint8_t index);
    std::uint64_t nowMilliseconds();

    Clock& clock_;
    Speaker& speaker_;
    mutable std::mutex mutex_;
    std::vector<std::uint8_t> diagnostics_;
    // Timer channel 2: the divisor is loaded low byte then high byte after
    // a control word that selects that access mode.
    std::uint16_t divisor_ = 0;
    bool highByteNext_ = false;
    std::uint8_t gate_ = 0;  // port 0x61: bit 0 timer gate, bit 1 speaker data
    std::optional<std::uint64_t> toneStart_;  // ms of the day the speaker went on
    std::uint8_t clockIndex_ = 0;
    std::uint8_t cmos_[128] = {};
};

}  // namespace qrx::zephos
