// HostUppercase and HostQueryDbcsRanges over the process's country
// setting, checked against glibc's iconv and wide-character case mapping.
#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>

#include <array>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/far_access.h"
#include "frame/host_codes.h"
#include "zephos/code_pages.h"
#include "zephos/kernel.h"
#include "zephos/process.h"
#include "zephos/thread.h"

namespace qrx {
namespace {

using zephos::CountrySetting;

// The test's own route through the C library: the byte to UTF-8 by iconv,
// UTF-8 to a wide character in C.UTF-8, its upper case, and back the same
// way. nullopt when the byte alone is no character of the page.
class IconvOracle {
public:
    explicit IconvOracle(const char* page)
        : toUtf8_(iconv_open("UTF-8", page)), fromUtf8_(iconv_open(page, "UTF-8")),
          utf8_(newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (toUtf8_ == reinterpret_cast<iconv_t>(-1) || fromUtf8_ == reinterpret_cast<iconv_t>(-1) ||
            utf8_ == static_cast<locale_t>(nullptr))
            throw std::runtime_error(std::string("no iconv or C.UTF-8 for ") + page);
    }
    ~IconvOracle() {
        iconv_close(toUtf8_);
        iconv_close(fromUtf8_);
        freelocale(utf8_);
    }

    // errno of converting the lone byte, 0 when it converts.
    int loneByteError(std::uint8_t b) {
        std::string out;
        return run(toUtf8_, std::string(1, static_cast<char>(b)), out);
    }

    std::optional<std::uint8_t> upper(std::uint8_t b) {
        std::string utf8;
        if (run(toUtf8_, std::string(1, static_cast<char>(b)), utf8) != 0) return std::nullopt;
        locale_t saved = uselocale(utf8_);
        wchar_t wc = 0;
        std::mbstate_t state{};
        std::mbrtowc(&wc, utf8.data(), utf8.size(), &state);
        wchar_t up = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wc)));
        char back[MB_LEN_MAX];
        state = {};
        std::size_t n = std::wcrtomb(back, up, &state);
        uselocale(saved);
        std::string page;
        if (run(fromUtf8_, std::string(back, n), page) != 0 || page.size() != 1) return b;
        return static_cast<std::uint8_t>(page[0]);
    }

private:
    static int run(iconv_t cd, std::string in, std::string& out) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[16];
        char* ip = in.data();
        char* op = buffer;
        std::size_t il = in.size(), ol = sizeof buffer;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return errno;
        out.assign(buffer, sizeof buffer - ol);
        return 0;
    }
    iconv_t toUtf8_, fromUtf8_;
    locale_t utf8_;
};

class CountryServicesTest : public ::testing::Test {
protected:
    zephos::Process& start(CountrySetting country) {
        zephos::ProcessSpec spec;
        spec.country = country;
        return kernel.createProcess(std::move(spec));
    }
    static FarPtr record(zephos::Process& p, std::uint16_t country, std::uint16_t codePage) {
        FarPtr r = p.newSegment(4);
        writeWord(p.segments(), r, country);
        writeWord(p.segments(), r + 2, codePage);
        return r;
    }
    static std::vector<std::uint8_t> uppercase(zephos::Process& p, FarPtr country,
                                               const std::vector<std::uint8_t>& text,
                                               std::uint16_t expectedRc = 0) {
        FarPtr buffer = p.newSegment(static_cast<std::uint32_t>(text.size()));
        writeBytes(p.segments(), buffer, text);
        EXPECT_EQ(p.mainThread().HostUppercase(static_cast<std::uint16_t>(text.size()), country, buffer),
                  expectedRc);
        auto out = readSpan(p.segments(), buffer, static_cast<std::uint32_t>(text.size()));
        return {out.begin(), out.end()};
    }
    static std::vector<std::uint8_t> ranges(zephos::Process& p, FarPtr country, std::uint16_t length = 10) {
        FarPtr buffer = p.newSegment(10);
        writeBytes(p.segments(), buffer, std::vector<std::uint8_t>(10, 0xEE));
        EXPECT_EQ(p.mainThread().HostQueryDbcsRanges(length, country, buffer), 0);
        auto out = readSpan(p.segments(), buffer, 10);
        return {out.begin(), out.end()};
    }
    static std::vector<std::uint8_t> allBytes() {
        std::vector<std::uint8_t> v(255);
        for (int b = 1; b < 256; ++b) v[b - 1] = static_cast<std::uint8_t>(b);
        return v;
    }

    zephos::Kernel kernel;
};

struct PageCase {
    std::uint16_t codePage;
    const char* iconvName;
};
constexpr PageCase kPages[] = {{437, "IBM437"}, {850, "IBM850"}, {932, "CP932"}};

TEST_F(CountryServicesTest, EachSingleByteMapsAsTheCLibraryUpperCasesIt) {
    for (const PageCase& page : kPages) {
        zephos::Process& p = start({1, page.codePage});
        IconvOracle oracle(page.iconvName);
        auto mapped = uppercase(p, record(p, 0, 0), allBytes());
        for (int b = 1; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            if (zephos::isLeadByte(page.codePage, byte)) continue;  // see the double-byte test
            EXPECT_EQ(mapped[b - 1], oracle.upper(byte).value_or(byte))
                << "code page " << page.codePage << " byte 0x" << std::hex << b;
        }
    }
}

TEST_F(CountryServicesTest, LettersOfEachPageAsItsChartShowsThem) {
    // {code page, byte, its upper case}: letters whose capital is in the
    // page, and letters whose capital is not, which stay.
    struct Case { std::uint16_t codePage; std::uint8_t byte, upper; };
    const Case cases[] = {
        {437, 'a', 'A'}, {437, 'z', 'Z'}, {437, 'A', 'A'}, {437, '{', '{'},
        {437, 0x84, 0x8E},  // a umlaut
        {437, 0x82, 0x90},  // e acute
        {437, 0x87, 0x80},  // c cedilla
        {437, 0xA4, 0xA5},  // n tilde
        {437, 0xE5, 0xE4},  // sigma
        {437, 0xA0, 0xA0},  // a acute: no capital in 437
        {437, 0x98, 0x98},  // y diaeresis
        {437, 0xE1, 0xE1},  // sharp s
        {850, 0xA0, 0xB5},  // a acute
        {850, 0xEC, 0xED},  // y acute
        {850, 0x9B, 0x9D},  // o stroke
        {850, 0xD5, 'I'},   // dotless i
        {850, 0x98, 0x98},  // y diaeresis
        {932, 'q', 'Q'}, {932, 0xB1, 0xB1},  // half-width katakana have no case
    };
    for (const Case& c : cases) {
        zephos::Process& p = start({1, c.codePage});
        EXPECT_EQ(uppercase(p, record(p, 0, 0), {c.byte})[0], c.upper)
            << "code page " << c.codePage << " byte 0x" << std::hex << int{c.byte};
    }
}

TEST_F(CountryServicesTest, DoubleByteCharactersAreLeftAlone) {
    zephos::Process& p = start({81, 932});
    // A lead byte followed by 'a' as its trail byte, a single 'a', and a
    // lead byte cut off by the end of the text.
    EXPECT_EQ(uppercase(p, record(p, 0, 0), {0x88, 'a', 'a', 0x82, 0xA0, 'b', 0xE0}),
              (std::vector<std::uint8_t>{0x88, 'a', 'A', 0x82, 0xA0, 'B', 0xE0}));
    // The same bytes on a single-byte page are all single characters.
    zephos::Process& q = start({1, 437});
    EXPECT_EQ(uppercase(q, record(q, 0, 0), {0x88, 'a'}), (std::vector<std::uint8_t>{0x88, 'A'}));
}

TEST_F(CountryServicesTest, LeadByteRangesAreTheBytesIconvFindsIncompleteAlone) {
    for (const PageCase& page : kPages) {
        zephos::Process& p = start({1, page.codePage});
        auto list = ranges(p, record(p, 0, 0));
        IconvOracle oracle(page.iconvName);
        // The list ends at a pair of zero bytes; nothing after it is written.
        std::size_t end = 0;
        while (end + 1 < list.size() && (list[end] | list[end + 1]) != 0) end += 2;
        ASSERT_LT(end + 1, list.size()) << page.codePage;
        for (std::size_t i = end + 2; i < list.size(); ++i) EXPECT_EQ(list[i], 0xEE) << page.codePage;
        for (int b = 0; b < 256; ++b) {
            bool inRange = false;
            for (std::size_t i = 0; i < end; i += 2) inRange |= b >= list[i] && b <= list[i + 1];
            EXPECT_EQ(inRange, oracle.loneByteError(static_cast<std::uint8_t>(b)) == EINVAL)
                << "code page " << page.codePage << " byte 0x" << std::hex << b;
        }
    }
    zephos::Process& p = start({81, 932});
    EXPECT_EQ(ranges(p, record(p, 0, 0)),
              (std::vector<std::uint8_t>{0x81, 0x9F, 0xE0, 0xFC, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(CountryServicesTest, ARecordNamingACodePageOverridesTheProcesssOwn) {
    zephos::Process& p = start({1, 437});
    EXPECT_EQ(uppercase(p, record(p, 0, 850), {0xA0})[0], 0xB5);
    EXPECT_EQ(uppercase(p, record(p, 0, 0), {0xA0})[0], 0xA0);
    EXPECT_EQ(ranges(p, record(p, 81, 932))[0], 0x81);
    // The country number alone does not change the page.
    EXPECT_EQ(ranges(p, record(p, 81, 0))[0], 0);
}

TEST_F(CountryServicesTest, RefusalsChangeNothingAndBadPointersFault) {
    zephos::Process& p = start({1, 932});
    zephos::Thread& t = p.mainThread();
    // An unknown code page.
    EXPECT_EQ(uppercase(p, record(p, 0, 1252), {'a'}, code::kInvalidParameter)[0], 'a');
    FarPtr buffer = p.newSegment(10);
    EXPECT_EQ(t.HostQueryDbcsRanges(10, record(p, 0, 1252), buffer), code::kInvalidParameter);
    // A buffer too short for the list and its closing pair.
    EXPECT_EQ(t.HostQueryDbcsRanges(5, record(p, 0, 0), buffer), code::kBufferOverflow);
    EXPECT_EQ(readByte(p.segments(), buffer), 0);
    EXPECT_EQ(t.HostQueryDbcsRanges(6, record(p, 0, 0), buffer), 0);
    // A text running past its segment faults before any byte changes.
    FarPtr text = p.newString("ab");
    EXPECT_THROW(t.HostUppercase(4, record(p, 0, 0), text), ProtectionFault);
    EXPECT_EQ(readString(p.segments(), text), "ab");
    EXPECT_THROW(t.HostUppercase(1, FarPtr{}, text), ProtectionFault);
}

TEST_F(CountryServicesTest, TheSettingIsChosenAtCreationAndChangedOnlyToKnownPages) {
    zephos::Process& plain = kernel.createProcess();
    EXPECT_EQ(plain.country(), (CountrySetting{1, 437}));
    zephos::Process& p = start({81, 932});
    EXPECT_EQ(p.country(), (CountrySetting{81, 932}));
    EXPECT_FALSE(p.setCountry({1, 1252}));
    EXPECT_EQ(p.country(), (CountrySetting{81, 932}));
    EXPECT_TRUE(p.setCountry({1, 850}));
    EXPECT_EQ(uppercase(p, record(p, 0, 0), {0xA0})[0], 0xB5);
    EXPECT_EQ(ranges(p, record(p, 0, 0))[0], 0);
    EXPECT_THROW(start({1, 1252}), std::invalid_argument);
}

}  // namespace
}  // namespace qrx
