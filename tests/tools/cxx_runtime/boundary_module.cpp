// A C++ module as the tool loads them (dlopen, its own need of the shared
// C++ runtime), whose functions throw to, catch from and let pass the
// exceptions of the program that loaded it.
#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

// Records how many exceptions are in flight while it is destroyed, as a
// module's scope guards ask.
struct InFlightWitness {
    int* seen;
    ~InFlightWitness() { *seen = std::uncaught_exceptions(); }
};

}  // namespace

extern "C" {

[[noreturn]] __attribute__((visibility("default"))) void qrxBoundaryThrow(const char* text) {
    throw std::runtime_error(std::string("module: ") + text);
}

// 1 when `body` (the program's) throws a std::logic_error caught here with
// its text, and no exception is in flight once it is handled.
__attribute__((visibility("default"))) int qrxBoundaryCatch(void (*body)(), const char* expected) {
    try {
        body();
    } catch (const std::logic_error& e) {
        if (std::string(e.what()) != expected) return 0;
    } catch (...) {
        return 0;
    }
    return std::uncaught_exceptions() == 0 ? 1 : 0;
}

// Calls `body`, which throws, under a witness: the exception passes
// through this frame on to the program.
__attribute__((visibility("default"))) void qrxBoundaryPassThrough(void (*body)(), int* inFlight) {
    InFlightWitness witness{inFlight};
    body();
}

__attribute__((visibility("default"))) const std::type_info* qrxBoundaryRuntimeErrorType() {
    return &typeid(std::runtime_error);
}

}  // extern "C"
