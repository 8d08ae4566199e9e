// A host that passes every service to another one; tests override the
// services whose failures they inject.
#pragma once

#include "frame/host.h"

namespace qrx::test {

// Passes calls straight through to another host, so a test subclass replaces just the services it
// wants to fail or watch and keeps real behaviour for the rest. Arguments, far pointers and return
// codes go through unchanged. Interception covers calls made on the decorator itself: the wrapped
// host gets no reference back, so a service it runs internally does not reach an override here. A
// service added to Host needs a forwarder here too; otherwise the class turns abstract or runs
// Host's own default instead of the wrapped host's version.
class HostDecorator : public Host {
public:
    // Subclasses can inherit this with a using declaration. It is explicit, so a Host does not
    // turn into a decorator unasked.
    explicit HostDecorator(Host& inner) : inner_(inner) {}

    // Both hosts share one memory, so a far pointer made for the inner host means the same place
    // here, and an override can read or write a caller's buffer through memory().
    const Memory& memory() const override { return inner_.memory(); }
    // The last five arguments are plain integers, and at, f and m share one type, so swapping two
    // of those would still compile; keep the order identical on both sides.
    std::uint16_t HostOpen(FarPtr p, FarPtr h, FarPtr a, std::uint32_t s, std::uint16_t at,
                           std::uint16_t f, std::uint16_t m, std::uint32_t r) override {
        return inner_.HostOpen(p, h, a, s, at, f, m, r);
    }
    std::uint16_t HostRead(std::uint16_t h, FarPtr b, std::uint16_t c, FarPtr o) override {
        return inner_.HostRead(h, b, c, o);
    }
    std::uint16_t HostWrite(std::uint16_t h, FarPtr b, std::uint16_t c, FarPtr o) override {
        return inner_.HostWrite(h, b, c, o);
    }
    std::uint16_t HostMoveFilePointer(std::uint16_t h, std::int32_t d, std::uint16_t m, FarPtr o) override {
        return inner_.HostMoveFilePointer(h, d, m, o);
    }
    // Forwarded on its own and not built from HostMoveFilePointer and HostRead, so an override of
    // either of those does not affect this service; a test that wants both to fail overrides both.
    std::uint16_t HostReadAt(std::uint16_t h, std::int32_t at, FarPtr b, std::uint16_t c, FarPtr o) override {
        return inner_.HostReadAt(h, at, b, c, o);
    }
    std::uint16_t HostClose(std::uint16_t h) override { return inner_.HostClose(h); }
    std::uint16_t HostAllocSegment(std::uint16_t s, FarPtr o, std::uint16_t f) override {
        return inner_.HostAllocSegment(s, o, f);
    }
    std::uint16_t HostFreeSegment(Selector s) override { return inner_.HostFreeSegment(s); }
    std::uint16_t HostQueryGlobalInfo(FarPtr g, FarPtr l) override { return inner_.HostQueryGlobalInfo(g, l); }
    std::uint16_t HostLookupEnv(FarPtr n, FarPtr o) override { return inner_.HostLookupEnv(n, o); }
    std::uint16_t HostQueryCommandLine(FarPtr e, FarPtr o) override { return inner_.HostQueryCommandLine(e, o); }
    std::uint16_t HostFindFileOnPath(std::uint16_t c, FarPtr p, FarPtr n, FarPtr b, std::uint16_t l) override {
        return inner_.HostFindFileOnPath(c, p, n, b, l);
    }
    std::uint16_t HostLoadLibrary(FarPtr f, std::uint16_t fl, FarPtr n, FarPtr o) override {
        return inner_.HostLoadLibrary(f, fl, n, o);
    }
    std::uint16_t HostResolveEntry(std::uint16_t m, FarPtr e, FarPtr o) override {
        return inner_.HostResolveEntry(m, e, o);
    }
    std::uint16_t HostInsertMessage(FarPtr i, std::uint16_t c, FarPtr t, std::uint16_t tl, FarPtr b,
                                    std::uint16_t bl, FarPtr o) override {
        return inner_.HostInsertMessage(i, c, t, tl, b, bl, o);
    }
    // The out pointers come last, after the 16-bit n. A refusal returned by an override that does
    // not forward leaves them unwritten, unless the override writes them itself.
    std::uint16_t HostFetchSystemMessage(FarPtr i, std::uint16_t c, FarPtr b, std::uint16_t bl,
                                         std::uint16_t n, FarPtr f, FarPtr o) override {
        return inner_.HostFetchSystemMessage(i, c, b, bl, n, f, o);
    }
    std::uint16_t HostGetResource(std::uint16_t m, std::uint16_t k, std::uint16_t i, FarPtr o) override {
        return inner_.HostGetResource(m, k, i, o);
    }
    std::uint16_t HostSleep(std::uint32_t ms) override { return inner_.HostSleep(ms); }
    std::uint16_t HostGetDateTime(FarPtr o) override { return inner_.HostGetDateTime(o); }
    std::uint16_t HostLockRange(std::uint16_t h, FarPtr u, FarPtr l) override {
        return inner_.HostLockRange(h, u, l);
    }
    std::uint16_t HostQueryAttributes(FarPtr p, FarPtr o, std::uint32_t r) override {
        return inner_.HostQueryAttributes(p, o, r);
    }
    std::uint16_t HostSetAttributes(FarPtr p, std::uint16_t a, std::uint32_t r) override {
        return inner_.HostSetAttributes(p, a, r);
    }
    std::uint16_t HostRename(FarPtr o, FarPtr n, std::uint32_t r) override { return inner_.HostRename(o, n, r); }
    std::uint16_t HostDelete(FarPtr p, std::uint32_t r) override { return inner_.HostDelete(p, r); }
    std::uint16_t HostMakeDir(FarPtr p, std::uint32_t r) override { return inner_.HostMakeDir(p, r); }
    std::uint16_t HostRemoveDir(FarPtr p, std::uint32_t r) override { return inner_.HostRemoveDir(p, r); }
    std::uint16_t HostChangeDir(FarPtr p, std::uint32_t r) override { return inner_.HostChangeDir(p, r); }
    std::uint16_t HostSetExtendedAttributes(std::uint16_t h, std::uint16_t l, FarPtr q,
                                            std::uint16_t s) override {
        return inner_.HostSetExtendedAttributes(h, l, q, s);
    }
    std::uint16_t HostResizeSegment(std::uint16_t s, Selector sel) override {
        return inner_.HostResizeSegment(s, sel);
    }
    // Four of the five arguments are 16-bit numbers around one far pointer; r1 and r2 are handed
    // on as received, not replaced by zero.
    std::uint16_t HostAllocHuge(std::uint16_t n, std::uint16_t last, FarPtr o, std::uint16_t r1,
                                std::uint16_t r2) override {
        return inner_.HostAllocHuge(n, last, o, r1, r2);
    }
    std::uint16_t HostQuerySegmentSize(Selector s, FarPtr o) override { return inner_.HostQuerySegmentSize(s, o); }
    std::uint16_t HostGetProcessId(FarPtr o) override { return inner_.HostGetProcessId(o); }
    std::uint16_t HostWaitChild(std::uint16_t a, std::uint16_t w, FarPtr c, FarPtr p,
                                std::uint16_t id) override {
        return inner_.HostWaitChild(a, w, c, p, id);
    }
    std::uint16_t HostTerminate(std::uint16_t a, std::uint16_t r) override { return inner_.HostTerminate(a, r); }
    std::uint16_t HostTone(std::uint16_t f, std::uint16_t ms) override { return inner_.HostTone(f, ms); }
    // An override can answer entirely by itself, changing the bytes at b through memory(), or
    // return a nonzero code such as 397 without touching them.
    std::uint16_t HostUppercase(std::uint16_t l, FarPtr c, FarPtr b) override {
        return inner_.HostUppercase(l, c, b);
    }
    std::uint16_t HostQueryDbcsRanges(std::uint16_t l, FarPtr c, FarPtr b) override {
        return inner_.HostQueryDbcsRanges(l, c, b);
    }
    std::uint8_t PortInByte(std::uint16_t port) override { return inner_.PortInByte(port); }
    void PortOutByte(std::uint16_t port, std::uint8_t v) override { inner_.PortOutByte(port, v); }
    // Unlike the services above, this returns 32 bits, not a 16-bit code, so the whole value must
    // be kept.
    std::uint32_t CallEntry(FarPtr e, const CallerRegisters& r, FarPtr a) override {
        return inner_.CallEntry(e, r, a);
    }

protected:
    // A reference, not owned: the wrapped host must outlive the decorator. It is protected so that
    // an override can inject a failure once and forward later calls.
    Host& inner_;
};

}  // namespace qrx::test
