// The program side of the module boundary, linked as the tool is (its C++
// runtime carried or shared, as the build arranges): exceptions thrown in
// the module and caught here, thrown here and caught there, and passing
// through the module's frames, each with one count of exceptions in
// flight. Prints each failed check and exits 1; 0 when all hold.
//   qrx_runtime_boundary MODULE
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

template <typename F>
F bind(void* module, const char* name) {
    void* symbol = ::dlsym(module, name);
    if (!symbol) {
        std::printf("failed: %s not in the module: %s\n", name, ::dlerror());
        std::exit(1);
    }
    return reinterpret_cast<F>(symbol);
}

void throwLogicError() { throw std::logic_error("thrown by the program"); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qrx_runtime_boundary MODULE\n");
        return 64;
    }
    // As the tool loads its modules.
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::printf("failed: cannot load %s: %s\n", argv[1], ::dlerror());
        return 1;
    }
    auto throwInModule = bind<void (*)(const char*)>(module, "qrxBoundaryThrow");
    auto catchInModule = bind<int (*)(void (*)(), const char*)>(module, "qrxBoundaryCatch");
    auto passThrough = bind<void (*)(void (*)(), int*)>(module, "qrxBoundaryPassThrough");
    auto runtimeErrorType = bind<const std::type_info* (*)()>(module, "qrxBoundaryRuntimeErrorType");

    // One runtime: the module's type_info objects are the program's.
    check(runtimeErrorType() == &typeid(std::runtime_error),
          "the module's typeid(std::runtime_error) is the program's own");
    // Repeated, so that a count of exceptions in flight that drifts by one
    // a time shows.
    for (int round = 0; round < 3; ++round) {
        bool caught = false;
        try {
            throwInModule("thrown by the module");
        } catch (const std::runtime_error& e) {
            caught = std::strcmp(e.what(), "module: thrown by the module") == 0;
        } catch (...) {
        }
        check(caught, "a std::runtime_error thrown in the module is caught here by its type, with its text");
        check(std::uncaught_exceptions() == 0, "no exception in flight once the module's is handled");

        check(catchInModule(throwLogicError, "thrown by the program") == 1,
              "a std::logic_error thrown here is caught in the module, which then sees none in flight");
        check(std::uncaught_exceptions() == 0, "no exception in flight once the module handled the program's");

        int inFlight = -1;
        caught = false;
        try {
            passThrough(throwLogicError, &inFlight);
        } catch (const std::logic_error& e) {
            caught = std::strcmp(e.what(), "thrown by the program") == 0;
        } catch (...) {
        }
        check(caught, "an exception thrown here passes through the module's frames back to here");
        check(inFlight == 1, "the module's destructor, run on the way, sees one exception in flight");
        check(std::uncaught_exceptions() == 0, "no exception in flight once it is handled here");
    }
    if (failures == 0) std::printf("the program and the module share one C++ runtime\n");
    return failures == 0 ? 0 : 1;
}
