// How a thread leaves the code it runs when its process, or it alone, is
// ended by HostTerminate: an exception that unwinds to the thread's
// boundary (the outermost Thread::call, or Thread::run), running every
// guard on the way, as a fault does.
#pragma once

#include <cstdint>

namespace qrx::zephos {

struct ProcessEnd {
    std::uint16_t resultCode = 0;
    bool wholeProcess = true;  // false: only the calling thread ends
};

}  // namespace qrx::zephos
