// The processor's divide error, raised where a division's quotient does not
// fit or its divisor is 0. Like a protection fault it ends the call and is
// caught only at a caller's boundary (the dispatcher or the process runner).
#pragma once

#include <string>

namespace qrx {

class DivideFault {
public:
    std::string describe() const { return "divide error"; }
};

[[noreturn]] inline void raiseDivideFault() { throw DivideFault{}; }

}  // namespace qrx
