// A report allocates nothing on the host's heap: the request lives in the
// caller's stack segment and the routine's own state on its C++ stack.
// Counted by replacing the global allocation functions for this test
// binary; only allocations on a thread that asked to be counted count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/support/answering_module.h"
#include "tests/support/library_fixture.h"
#include "zephos/module_registry.h"

namespace {
thread_local bool counting = false;
thread_local int allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qrx {
namespace {

class ProbeAllocationTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        boot();
        kernel->modules().add(module);
    }
    test::AnsweringModule module{3};
};

TEST_F(ProbeAllocationTest, AReportWithEveryLetterAllocatesNothing) {
    const Memory& m = main.process->segments();
    FarPtr area = main.bytes(128), format = main.text("gA+dEeM2sxzOop");
    FarPtr text = main.text(std::string(600, 't')), message = main.text("12e");
    std::uint16_t at = 0;
    for (FarPtr v : {FarPtr{}, FarPtr{}, FarPtr{}, FarPtr{}, FarPtr{}, FarPtr{}, FarPtr{}, message, text, text, text}) {
        writeFar(m, area + at, v);
        at += 4;
    }
    writeWord(m, area + at, 600);
    for (FarPtr v : {text, text, message, FarPtr{}, FarPtr{}}) {
        writeFar(m, area + at + 2, v);
        at += 4;
    }
    // The first report binds the module, which the kernel allocates for.
    ASSERT_EQ(main.thread->call(main.library, 178, {format, area}).regs.ax, 3);
    allocations = 0;
    counting = true;
    CallOutcome r = main.thread->call(main.library, 178, {format, area});
    counting = false;
    EXPECT_EQ(r.regs.ax, 3);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace qrx
