// A process with the library loaded, and helpers to lay out caller memory
// and call the string and block routines by ordinal.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frame/far_access.h"
#include "tests/support/library_fixture.h"

namespace qrx::test {

class StringRoutineTest : public LibraryFixture {
protected:
    using Arg = zephos::Thread::Arg;

    void SetUp() override { boot(); }

    const Memory& memory() const { return main.process->segments(); }

    // A new segment of `size` bytes (at least the bytes given) that starts
    // with `bytes`; with no size, the segment ends right after them.
    FarPtr segmentWith(std::string_view bytes, std::uint32_t size = 0) {
        if (size == 0) size = bytes.empty() ? 1 : static_cast<std::uint32_t>(bytes.size());
        FarPtr at = main.bytes(size);
        writeText(memory(), at, bytes);
        return at;
    }
    // A huge block of the given segment sizes, consecutive selectors.
    Selector hugeBlock(std::initializer_list<std::uint32_t> sizes) {
        std::vector<std::uint32_t> all(sizes);
        Selector first = main.process->segments().allocateRun(all);
        EXPECT_NE(first, 0);
        return first;
    }

    CallOutcome call(std::uint16_t ordinal, std::initializer_list<Arg> args) {
        return main.thread->call(main.library, ordinal, args);
    }
    FarPtr callPointer(std::uint16_t ordinal, std::initializer_list<Arg> args) {
        CallOutcome r = call(ordinal, args);
        EXPECT_TRUE(r.returned()) << "ordinal " << ordinal << ": " << r.faultText();
        return FarPtr::make(r.regs.dx, r.regs.ax);
    }
    std::int16_t callWord(std::uint16_t ordinal, std::initializer_list<Arg> args) {
        CallOutcome r = call(ordinal, args);
        EXPECT_TRUE(r.returned()) << "ordinal " << ordinal << ": " << r.faultText();
        return static_cast<std::int16_t>(r.regs.ax);
    }

    std::string bytesAt(FarPtr at, std::uint32_t n) const { return main.read(at, n); }
};

// Bytes as hex, for failure messages.
inline std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

}  // namespace qrx::test
