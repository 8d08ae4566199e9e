// A library process over a temporary drive C: with a manual clock, and a
// host between the library and the kernel that counts each service, keeps
// the last open request and fails a chosen service with a chosen code.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "frame/call_context.h"
#include "frame/far_access.h"
#include "tests/support/host_decorator.h"
#include "tests/support/library_fixture.h"
#include "zephos/clock.h"

namespace qrx::test {

// Wraps another host and sends each service overridden here through one gate, pass, which counts
// the call and then either returns the chosen code or forwards to HostDecorator. Opens and
// attribute-list calls also save their arguments before the gate, so a request that is made to
// fail is still recorded. RuntimeFixture puts this host over the booted main thread and builds
// call contexts on it. A test sets the failure fields first, runs a routine through a context,
// then reads the counts and the last error.
class RecordingHost : public HostDecorator {
public:
    using HostDecorator::HostDecorator;

    // Keyed by the method's name. Failed calls are counted too, and reading a missing name with []
    // adds it with a count of 0.
    std::map<std::string, int> calls;
    std::string failing;  // the service to fail, by name
    // Returned as it stands in place of the service's result, so leaving it 0 skips the service
    // and still returns 0.
    std::uint16_t failCode = 0;
    // Counts down with each failure. The default, 1073741824, amounts to no limit; with 1, the
    // first matching call fails and later ones go through.
    int failTimes = 1 << 30;  // how many of its calls fail
    struct OpenRequest {
        std::uint16_t attribute, flags, mode;
    } lastOpen{};
    std::vector<std::uint8_t> lastAttributeList;

    std::uint16_t HostOpen(FarPtr p, FarPtr h, FarPtr a, std::uint32_t s, std::uint16_t at, std::uint16_t f,
                           std::uint16_t m, std::uint32_t r) override {
        // Stored before the gate, so the attribute, flags and mode are there even when the open is
        // made to fail.
        lastOpen = {at, f, m};
        return pass("HostOpen", [&] { return HostDecorator::HostOpen(p, h, a, s, at, f, m, r); });
    }
    std::uint16_t HostRead(std::uint16_t h, FarPtr b, std::uint16_t c, FarPtr o) override {
        return pass("HostRead", [&] { return HostDecorator::HostRead(h, b, c, o); });
    }
    std::uint16_t HostWrite(std::uint16_t h, FarPtr b, std::uint16_t c, FarPtr o) override {
        return pass("HostWrite", [&] { return HostDecorator::HostWrite(h, b, c, o); });
    }
    std::uint16_t HostMoveFilePointer(std::uint16_t h, std::int32_t d, std::uint16_t m, FarPtr o) override {
        return pass("HostMoveFilePointer", [&] { return HostDecorator::HostMoveFilePointer(h, d, m, o); });
    }
    std::uint16_t HostClose(std::uint16_t h) override {
        return pass("HostClose", [&] { return HostDecorator::HostClose(h); });
    }
    std::uint16_t HostLockRange(std::uint16_t h, FarPtr u, FarPtr l) override {
        return pass("HostLockRange", [&] { return HostDecorator::HostLockRange(h, u, l); });
    }
    std::uint16_t HostQueryAttributes(FarPtr p, FarPtr o, std::uint32_t r) override {
        return pass("HostQueryAttributes", [&] { return HostDecorator::HostQueryAttributes(p, o, r); });
    }
    std::uint16_t HostSetAttributes(FarPtr p, std::uint16_t a, std::uint32_t r) override {
        return pass("HostSetAttributes", [&] { return HostDecorator::HostSetAttributes(p, a, r); });
    }
    std::uint16_t HostRename(FarPtr o, FarPtr n, std::uint32_t r) override {
        return pass("HostRename", [&] { return HostDecorator::HostRename(o, n, r); });
    }
    std::uint16_t HostDelete(FarPtr p, std::uint32_t r) override {
        return pass("HostDelete", [&] { return HostDecorator::HostDelete(p, r); });
    }
    std::uint16_t HostMakeDir(FarPtr p, std::uint32_t r) override {
        return pass("HostMakeDir", [&] { return HostDecorator::HostMakeDir(p, r); });
    }
    std::uint16_t HostRemoveDir(FarPtr p, std::uint32_t r) override {
        return pass("HostRemoveDir", [&] { return HostDecorator::HostRemoveDir(p, r); });
    }
    std::uint16_t HostChangeDir(FarPtr p, std::uint32_t r) override {
        return pass("HostChangeDir", [&] { return HostDecorator::HostChangeDir(p, r); });
    }
    std::uint16_t HostSetExtendedAttributes(std::uint16_t h, std::uint16_t l, FarPtr q, std::uint16_t s) override {
        // The list's address is the second far pointer in the block at q, four bytes in.
        FarPtr list = readFar(memory(), q + 4);
        // The list begins with a long that gives its length in bytes. The span starts at that
        // long, so the saved copy includes the length field itself.
        auto bytes = readSpan(memory(), list, readLong(memory(), list));
        lastAttributeList.assign(bytes.begin(), bytes.end());
        return pass("HostSetExtendedAttributes", [&] { return HostDecorator::HostSetExtendedAttributes(h, l, q, s); });
    }
    std::uint16_t HostLookupEnv(FarPtr n, FarPtr o) override {
        return pass("HostLookupEnv", [&] { return HostDecorator::HostLookupEnv(n, o); });
    }
    std::uint16_t HostQueryCommandLine(FarPtr e, FarPtr o) override {
        return pass("HostQueryCommandLine", [&] { return HostDecorator::HostQueryCommandLine(e, o); });
    }
    std::uint16_t HostWaitChild(std::uint16_t a, std::uint16_t w, FarPtr c, FarPtr p, std::uint16_t id) override {
        return pass("HostWaitChild", [&] { return HostDecorator::HostWaitChild(a, w, c, p, id); });
    }
    std::uint16_t HostSleep(std::uint32_t ms) override {
        return pass("HostSleep", [&] { return HostDecorator::HostSleep(ms); });
    }
    std::uint16_t HostTone(std::uint16_t f, std::uint16_t ms) override {
        return pass("HostTone", [&] { return HostDecorator::HostTone(f, ms); });
    }

private:
    // Counts first, then decides. On a chosen failure the callable is never run, so the wrapped
    // host does not see the request and its state stays as it was. With failing set to HostWrite
    // and failTimes to 1, two writes give a count of 2 but only the second reaches the wrapped
    // host.
    template <class Call>
    std::uint16_t pass(const std::string& name, Call call) {
        ++calls[name];
        if (name == failing && failTimes > 0) {
            --failTimes;
            return failCode;
        }
        return call();
    }
};

class RuntimeFixture : public LibraryFixture {
protected:
    void SetUp() override {
        zephos::KernelConfig config;
        // The kernel and the test share one clock object, so a test that moves the clock moves the
        // kernel's time.
        config.clock = clock;
        config.consoleFd = -1;
        // One variable has a value and one is set but empty, so a lookup can tell empty from
        // absent.
        boot({"COLOR=blue", "EMPTY="}, std::move(config));
        // Must follow boot, which provides the main thread that the host wraps.
        host = std::make_unique<RecordingHost>(*main.thread);
    }
    // A call of the library's routines through the recording host, on the
    // main thread's stack.
    CallContext context() { return CallContext(*host, *main.instance, main.thread->stackPointer()); }
    // Reads the code kept in the library instance, which is separate from what a routine returned.
    std::uint16_t lastError() const { return NlLastHostError(*main.instance); }

    std::shared_ptr<zephos::ManualClock> clock = std::make_shared<zephos::ManualClock>();
    // As a member of the derived fixture it is destroyed before the base fixture's members, so it
    // goes before the thread it wraps.
    std::unique_ptr<RecordingHost> host;
};

}  // namespace qrx::test
