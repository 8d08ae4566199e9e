/*
 * Runs the library's two byte-translation calls, PC to EBCDIC and back, on bytes laid out in a
 * process's segments. The fixture boots before each test, and translate() makes the usual trip:
 * write the source, call by ordinal, read the destination and check its edges. Three tests make
 * the call themselves, because they need one buffer for both roles, a zero count with an empty
 * pointer, or a destination that is too short. The last test compares the results with iconv as an
 * outside reference.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <string>

#include "frame/far_access.h"
#include "tests/support/library_fixture.h"

namespace qrx {
namespace {

constexpr std::uint16_t kPcToEbcdic = 170, kEbcdicToPc = 171;

class TranslationTest : public test::LibraryFixture {
protected:
    void SetUp() override { boot(); }

    // Translates `bytes` by ordinal into a separate buffer with a canary on
    // each side, and checks the canaries.
    std::string translate(std::uint16_t ordinal, const std::string& bytes) {
        const auto n = static_cast<std::uint16_t>(bytes.size());
        // A count of zero still asks for one source byte. The destination has n + 2 bytes: for
        // "Hello" that is 7, with the canaries at offsets 0 and 6.
        FarPtr src = main.bytes(n ? n : 1), dest = main.bytes(n + 2u);
        writeText(main.process->segments(), src, bytes);
        writeBytes(main.process->segments(), dest, std::vector<std::uint8_t>(n + 2u, 0xCC));
        // The arguments go destination, source, count. Passing dest + 1 leaves the first canary in
        // front, so the result lands at offsets 1 to n, where substr(1, n) picks it up.
        CallOutcome r = main.thread->call(main.library, ordinal, {dest + 1, src, n});
        EXPECT_TRUE(r.returned()) << r.faultText();
        std::string out = main.read(dest, n + 2u);
        EXPECT_EQ(static_cast<std::uint8_t>(out.front()), 0xCC);
        EXPECT_EQ(static_cast<std::uint8_t>(out.back()), 0xCC);
        return out.substr(1, n);
    }

    static std::string allBytes() {
        std::string s(256, '\0');
        for (int i = 0; i < 256; ++i) s[i] = static_cast<char>(i);
        return s;
    }
};

TEST_F(TranslationTest, TheExamplesGiveTheirBytes) {
    EXPECT_EQ(translate(kEbcdicToPc, "\xC8\x85\x93\x93\x96"), "Hello");
    struct Case { std::uint8_t pc, ebcdic; };
    for (Case c : {Case{0x20, 0x40}, {0x5B, 0xAD}, {0x5D, 0xBD}, {0x0A, 0x25}, {0x09, 0x05}, {0x00, 0x00},
                   {0xFF, 0xFF}, {'A', 0xC1}, {'Z', 0xE9}, {'a', 0x81}, {'z', 0xA9}, {'0', 0xF0}, {'9', 0xF9}}) {
        // Building the string with a length of 1 keeps the 0x00 case as one real byte; taken as a
        // C string it would be empty.
        EXPECT_EQ(static_cast<std::uint8_t>(translate(kPcToEbcdic, std::string(1, static_cast<char>(c.pc)))[0]),
                  c.ebcdic) << "PC byte " << int(c.pc);
        EXPECT_EQ(static_cast<std::uint8_t>(translate(kEbcdicToPc, std::string(1, static_cast<char>(c.ebcdic)))[0]),
                  c.pc) << "EBCDIC byte " << int(c.ebcdic);
    }
}

TEST_F(TranslationTest, EveryByteRoundTripsBothWaysAndEachDirectionIsAPermutation) {
    const std::string all = allBytes();
    const std::string pc = translate(kEbcdicToPc, all), ebcdic = translate(kPcToEbcdic, all);
    EXPECT_EQ(translate(kPcToEbcdic, pc), all);
    EXPECT_EQ(translate(kEbcdicToPc, ebcdic), all);
    std::array<int, 256> seen{};
    // The cast is needed because char may be signed, and 0xFF would then be a negative index. With
    // 256 results over 256 slots, a count of 1 everywhere means no value is missing or doubled;
    // the round trips above carry this over to the other direction.
    for (char c : pc) ++seen[static_cast<std::uint8_t>(c)];
    for (int count : seen) EXPECT_EQ(count, 1);
}

TEST_F(TranslationTest, InPlaceGivesWhatASeparateBufferGives) {
    const std::string all = allBytes();
    for (std::uint16_t ordinal : {kPcToEbcdic, kEbcdicToPc}) {
        FarPtr buffer = main.bytes(256);
        writeText(main.process->segments(), buffer, all);
        ASSERT_TRUE(main.thread->call(main.library, ordinal, {buffer, buffer, 256}).returned());
        EXPECT_EQ(main.read(buffer, 256), translate(ordinal, all)) << ordinal;
    }
}

TEST_F(TranslationTest, ACountOfZeroTouchesNothingAndChecksNoAddress) {
    FarPtr dest = main.bytes(4);
    writeText(main.process->segments(), dest, "keep");
    for (std::uint16_t ordinal : {kPcToEbcdic, kEbcdicToPc}) {
        EXPECT_TRUE(main.thread->call(main.library, ordinal, {dest, FarPtr{}, 0}).returned());
        EXPECT_TRUE(main.thread->call(main.library, ordinal, {FarPtr{}, dest, 0}).returned());
    }
    EXPECT_EQ(main.read(dest, 4), "keep");
}

TEST_F(TranslationTest, ABufferPastItsSegmentFaultsBeforeAnyByteIsWritten) {
    FarPtr src = main.bytes(16), dest = main.bytes(8);
    writeText(main.process->segments(), dest, "untouch!");
    for (std::uint16_t ordinal : {kPcToEbcdic, kEbcdicToPc}) {
        // The source has all 16 bytes, so the fault comes from the 8-byte destination. Its text
        // must survive whole, which rules out writing up to the edge and faulting there.
        CallOutcome r = main.thread->call(main.library, ordinal, {dest, src, 16});
        EXPECT_EQ(r.status, CallOutcome::Status::Faulted);
        EXPECT_EQ(main.read(dest, 8), "untouch!");
    }
}

// The table bridges EBCDIC code page 1047 and PC code page 437: on the
// printable ASCII range the C library's iconv agrees with it both ways.
// (Code page 037 differs at "[", "]" and "^"; 500 at "!", "[", "]" and "|".)
TEST_F(TranslationTest, ThePrintableRangeAgreesWithIconvBetweenCodePages437And1047) {
    // The int result leaves room for two values no byte can have: -2 when the pair of code pages
    // cannot be opened, and -1 when the input does not convert to exactly one byte, which would
    // take room from 4 to 3.
    auto iconvByte = [](const char* from, const char* to, std::uint8_t byte) -> int {
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
        char in[1] = {static_cast<char>(byte)}, out[4];
        char *src = in, *dst = out;
        std::size_t left = 1, room = sizeof out;
        std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        iconv_close(cd);
        return (rc == static_cast<std::size_t>(-1) || room != 3) ? -1 : static_cast<std::uint8_t>(out[0]);
    };
    ASSERT_NE(iconvByte("CP437", "IBM1047", 'A'), -2) << "iconv lacks IBM1047";
    std::string printable;
    for (int c = 0x20; c < 0x7F; ++c) printable += static_cast<char>(c);
    const std::string ebcdic = translate(kPcToEbcdic, printable);
    const std::string back = translate(kEbcdicToPc, ebcdic);
    for (std::size_t i = 0; i < printable.size(); ++i) {
        const auto pc = static_cast<std::uint8_t>(printable[i]), e = static_cast<std::uint8_t>(ebcdic[i]);
        EXPECT_EQ(iconvByte("CP437", "IBM1047", pc), e) << "PC '" << printable[i] << "'";
        EXPECT_EQ(iconvByte("IBM1047", "CP437", e), static_cast<std::uint8_t>(back[i])) << "EBCDIC " << int(e);
    }
}

}  // namespace
}  // namespace qrx
