// NlTextToLongBase (83) and the quick decimal conversion (7, 8, 154), by
// ordinal: the documented cases as a table, then generated texts against
// strtol/strtoull and, where their rules differ, a reference model.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <random>

#include "tests/runtime/ordinal_fixture.h"

namespace qrx {
namespace {

class TextToNumberTest : public test::OrdinalFixture {
protected:
    // The value, and the end pointer's offset from the text (or its old
    // value, kUnwritten, when the routine left it alone).
    struct Converted {
        std::int32_t value;
        std::uint32_t end;
    };
    static constexpr std::uint32_t kUnwritten = 0xDEADBEEF;

    Converted toLongBase(std::string_view text, std::int16_t base) {
        FarPtr t = put(text);
        FarPtr end = area(0x8000, 4);
        writeLong(memory(), end, kUnwritten);
        auto value = static_cast<std::int32_t>(result(83, {t, end, base}));
        const std::uint32_t raw = readLong(memory(), end);
        if (raw == kUnwritten) return {value, kUnwritten};
        EXPECT_EQ(FarPtr::fromRaw(raw).selector(), t.selector());
        return {value, static_cast<std::uint32_t>(FarPtr::fromRaw(raw).offset() - t.offset())};
    }
};

TEST_F(TextToNumberTest, DetectsTheBaseStopsAtTheRightPlaceAndClamps) {
    struct Case {
        const char* text;
        std::int16_t base;
        std::int32_t value;
        std::uint32_t end;
    };
    const Case cases[] = {
        {"0x1A", 0, 26, 4},         {"0X1a", 0, 26, 4},        {"012", 0, 10, 3},
        {"00x1A", 0, 0, 2},         {"0x", 0, 0, 2},           {"0", 0, 0, 1},
        {"0x1A", 10, 0, 1},         {"  -12abc", 10, -12, 5},  {"\t12", 10, 0, 0},
        {"z", 36, 35, 1},           {"12", 2, 1, 1},           {"0x1A", 16, 26, 4},
        {"00x1A", 16, 0, 2},        {"0x1A", 8, 0, 1},         {"19", 0, 19, 2},
        {"089", 0, 0, 1},           {"-0x10", 0, -16, 5},      {"+7", 0, 7, 2},
        {"  -", 10, 0, 3},          {"", 10, 0, 0},            {"-", 0, 0, 1},
        {"2147483647", 10, 2147483647, 10},  {"2147483648", 10, 2147483647, 10},
        {"-2147483648", 10, -2147483647, 11}, {"99999999999", 10, 2147483647, 11},
        {"-7fffffff", 16, -2147483647, 9},    {"1111111111111111111111111111111111", 2, 2147483647, 34},
        {"000123", 10, 123, 6},     {"\xB9", 36, 0, 0},        {"a", 10, 0, 0},
        {"12", 1, 0, kUnwritten},   {"12", 37, 0, kUnwritten}, {"12", -1, 0, kUnwritten},
    };
    for (const auto& c : cases) {
        Converted got = toLongBase(c.text, c.base);
        EXPECT_EQ(got.value, c.value) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(got.end, c.end) << '"' << c.text << "\" base " << c.base;
    }
}

TEST_F(TextToNumberTest, ANullEndPointerIsNotWritten) {
    EXPECT_EQ(static_cast<std::int32_t>(result(83, {put("-0x7f"), FarPtr{}, 0})), -127);
}

// What the routine must give, written from its rules: blanks (not tabs), a
// sign, the zeros, "x" after exactly one zero in base 0 or 16, the digit run.
std::pair<std::int32_t, std::size_t> referenceToLong(std::string_view s, int base) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::size_t zeros = 0;
    while (i < s.size() && s[i] == '0') ++i, ++zeros;
    if (zeros == 1 && i < s.size() && (s[i] | 0x20) == 'x' && (base == 0 || base == 16)) {
        base = 16;
        ++i;
    } else if (base == 0) {
        base = zeros ? 8 : 10;
    }
    long double magnitude = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10
              : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (d >= base) break;
        magnitude = std::min<long double>(magnitude * base + d, 1e30L);
    }
    const auto clamped = static_cast<std::int32_t>(std::min<long double>(magnitude, 2147483647.0L));
    return {negative ? -clamped : clamped, i};
}

// Texts over the characters that matter to the scan: blanks, tabs, signs,
// zeros, x, digits and letters of every base, and a byte above 0x7F.
std::string generatedText(std::mt19937& rng) {
    static constexpr std::string_view kPieces[] = {" ", "  ", "\t", "+", "-", "0", "00", "x", "X",
                                                   "1", "7", "9", "a", "F", "z", "Z", "g", "\x80", "#"};
    std::string s;
    const int n = std::uniform_int_distribution<int>(0, 8)(rng);
    for (int k = 0; k < n; ++k) s += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(rng)];
    // Sometimes a long run of digits, to cross the clamp.
    if (rng() % 4 == 0) {
        const int digits = std::uniform_int_distribution<int>(1, 40)(rng);
        for (int k = 0; k < digits; ++k) s += "0123456789abcdefghijklmnopqrstuvwxyz"[rng() % 36];
    }
    return s;
}

TEST_F(TextToNumberTest, AgreesWithStrtolWhereTheRulesAgreeAndTheModelEverywhere) {
    std::mt19937 rng(83);
    int comparedWithStrtol = 0;
    for (int n = 0; n < 20000; ++n) {
        const std::string s = generatedText(rng);
        const int pick = std::uniform_int_distribution<int>(0, 36)(rng);
        const std::int16_t base = static_cast<std::int16_t>(pick == 1 ? 16 : pick);
        const Converted got = toLongBase(s, base);
        const auto model = referenceToLong(s, base);
        ASSERT_EQ(got.value, model.first) << '"' << s << "\" base " << base;
        ASSERT_EQ(got.end, model.second) << '"' << s << "\" base " << base;

        // strtol follows other rules in these places, where only the model
        // speaks: it skips tabs (and all isspace) where a tab ends the scan
        // here; with no digit converted it sets the end to the text's start,
        // where here it lies after the blanks, sign and zeros; after a "0x"
        // with no hex digit it ends after the 0, here after the x. Its range
        // is a 64-bit long, so its result is clamped to +-2147483647 here.
        const char* text = s.c_str();
        char* end = nullptr;
        errno = 0;
        const long theirs = std::strtol(text, &end, base);
        const bool tab = s.find('\t') != std::string::npos && s.find_first_not_of(' ') == s.find('\t');
        const bool noDigit = end == text;
        const bool bareX = end != text && got.end == static_cast<std::uint32_t>(end - text) + 1 &&
                           (s[end - text] | 0x20) == 'x';
        if (tab || noDigit || bareX) continue;
        ++comparedWithStrtol;
        const long clamped = std::clamp(theirs, -2147483647L, 2147483647L);
        ASSERT_EQ(got.value, clamped) << '"' << s << "\" base " << base;
        ASSERT_EQ(got.end, static_cast<std::uint32_t>(end - text)) << '"' << s << "\" base " << base;
    }
    // The generator must reach the cases where strtol is an oracle.
    EXPECT_GT(comparedWithStrtol, 5000);
}

TEST_F(TextToNumberTest, QuickDecimalSkipsBlanksAndTabsAndWraps) {
    struct Case {
        const char* text;
        std::int32_t asLong;
        std::int16_t asInt;
    };
    const Case cases[] = {
        {"70000", 70000, 4464},        {" \t-5x", -5, -5},           {"- 5", 0, 0},
        {"+12", 12, 12},               {"4294967296", 0, 0},          {"4294967297", 1, 1},
        {"2147483648", -2147483647 - 1, 0}, {"-2147483649", 2147483647, -1}, {"", 0, 0},
        {"0x10", 0, 0},                {"\n5", 0, 0},                 {"--5", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::int32_t>(result(154, {put(c.text)})), c.asLong) << c.text;
        EXPECT_EQ(static_cast<std::int32_t>(result(8, {put(c.text)})), c.asLong) << c.text;
        EXPECT_EQ(static_cast<std::int16_t>(result(7, {put(c.text)})), c.asInt) << c.text;
    }
}

TEST_F(TextToNumberTest, QuickDecimalAgreesWithStrtoullModulo2To32) {
    // strtoull negates after converting and wraps modulo 2^64, so its low
    // 32 bits are this routine's result while the run has at most 19 digits
    // and the blanks are spaces and tabs, the only ones skipped here.
    std::mt19937 rng(154);
    static constexpr std::string_view kPieces[] = {" ", "\t", "+", "-", "0", "5", "9", "x", "-9"};
    for (int n = 0; n < 5000; ++n) {
        std::string s;
        for (int k = std::uniform_int_distribution<int>(0, 4)(rng); k > 0; --k) s += kPieces[rng() % std::size(kPieces)];
        for (int k = std::uniform_int_distribution<int>(0, 19)(rng); k > 0; --k) s += static_cast<char>('0' + rng() % 10);
        std::size_t run = s.find_first_not_of(" \t");
        if (run != std::string::npos && (s[run] == '+' || s[run] == '-')) ++run;
        const std::size_t runEnd = run == std::string::npos ? run : s.find_first_not_of("0123456789", run);
        if (run != std::string::npos && (runEnd == std::string::npos ? s.size() : runEnd) - run > 19)
            continue;  // strtoull would saturate
        const auto expected = static_cast<std::uint32_t>(std::strtoull(s.c_str(), nullptr, 10));
        ASSERT_EQ(result(154, {put(s)}), expected) << '"' << s << '"';
    }
}

TEST_F(TextToNumberTest, ATextThatRunsOffItsSegmentFaults) {
    FarPtr digits = main.bytes(3);
    writeText(memory(), digits, "123");  // no terminator inside the segment
    for (std::uint16_t ordinal : {7, 8, 83, 154}) {
        CallOutcome r = ordinal == 83 ? call(83, {digits, FarPtr{}, 10}) : call(ordinal, {digits});
        ASSERT_EQ(r.status, CallOutcome::Status::Faulted) << ordinal;
        EXPECT_EQ(r.fault->kind(), ProtectionFault::Kind::PastLimit) << ordinal;
    }
    // A read-only end pointer faults as well, and a missing text segment.
    EXPECT_EQ(call(83, {put("5"), FarPtr::make(main.process->globalInfoSegment(), 0), 10}).status,
              CallOutcome::Status::Faulted);
    EXPECT_EQ(call(154, {FarPtr::make(0x0FFF, 0)}).status, CallOutcome::Status::Faulted);
}

}  // namespace
}  // namespace qrx
