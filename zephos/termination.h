// How a thread leaves the code it runs when its process, or it alone, is
// ended by HostTerminate: an exception that unwinds to the thread's
// boundary (Thread::atBoundary: the outermost native call, Thread::run or
// an emulated program's call into a module), running every
// guard on the way, as a fault does.
#pragma once

#include <cstdint>

namespace qrx::zephos {

struct ProcessEnd {
    std::uint16_t resultCode = 0;
    bool wholeProcess = true;  // false: only the calling thread ends
};

}  // namespace qrx::zephos
