// A process with the library loaded, called by ordinal, with scratch
// segments for texts and buffers reused across many calls.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "frame/far_access.h"
#include "tests/support/library_fixture.h"

namespace qrx::test {

class OrdinalFixture : public LibraryFixture {
protected:
    void SetUp() override {
        boot();
        scratch_ = main.bytes(0x10000);
    }

    const Memory& memory() const { return main.process->segments(); }

    CallOutcome call(std::uint16_t ordinal, std::initializer_list<zephos::Thread::Arg> args) {
        return main.thread->call(main.library, ordinal, args);
    }
    // DX:AX of a call that must return.
    std::uint32_t result(std::uint16_t ordinal, std::initializer_list<zephos::Thread::Arg> args) {
        CallOutcome r = call(ordinal, args);
        EXPECT_TRUE(r.returned()) << "ordinal " << ordinal << ": " << r.faultText();
        return r.regs.dxax();
    }

    // A zero-terminated copy of `text` at the start of a reused 64 KB
    // scratch segment (an embedded zero byte ends it early, as for the library).
    FarPtr put(std::string_view text) {
        writeText(memory(), scratch_, text);
        writeByte(memory(), scratch_ + static_cast<std::uint16_t>(text.size()), 0);
        return scratch_;
    }
    // A zero-terminated copy of `text` at `offset` in the scratch segment.
    FarPtr scratchText(std::uint16_t offset, std::string_view text) {
        FarPtr at = scratch_ + offset;
        writeText(memory(), at, text);
        writeByte(memory(), at + static_cast<std::uint16_t>(text.size()), 0);
        return at;
    }
    // `size` bytes of `fill` at `offset` in the scratch segment.
    FarPtr area(std::uint16_t offset, std::uint16_t size, char fill = '#') {
        FarPtr at = scratch_ + offset;
        writeText(memory(), at, std::string(size, fill));
        return at;
    }
    std::string read(FarPtr at, std::uint32_t length) const { return main.read(at, length); }

private:
    FarPtr scratch_;
};

}  // namespace qrx::test
