// NlUppercaseString hands the string to the host's country service: the
// host's mapping is the result, and a refusal is recorded.
#include <gtest/gtest.h>

#include "frame/frame.h"
#include "runtime/strings.h"
#include "tests/runtime/string_fixture.h"
#include "tests/support/host_decorator.h"

namespace qrx {
namespace {

// A country service of its own: a-z and the code page's 0x82 -> 0x90.
class CountryHost : public test::HostDecorator {
public:
    using HostDecorator::HostDecorator;
    std::uint16_t HostUppercase(std::uint16_t length, FarPtr country, FarPtr buffer) override {
        lengths.push_back(length);
        countryRecord = readLong(memory(), country);
        if (refuseWith) return refuseWith;
        for (std::uint8_t& c : writeSpan(memory(), buffer, length)) {
            if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 0x20);
            else if (c == 0x82) c = 0x90;
        }
        return 0;
    }
    std::vector<std::uint16_t> lengths;
    std::uint32_t countryRecord = 0xFFFFFFFF;
    std::uint16_t refuseWith = 0;
};

class UppercaseString : public test::StringRoutineTest {
protected:
    FarPtr upper(CountryHost& host, FarPtr s) {
        CallContext call(host, *main.instance, main.thread->stackPointer());
        return NlUppercaseString(call, s);
    }
};

TEST_F(UppercaseString, TheHostMapsTheWholeStringWithTheProcesssOwnCountry) {
    CountryHost host(*main.thread);
    FarPtr s = segmentWith(std::string("caf\x82 [z]\0tail", 13));
    EXPECT_EQ(upper(host, s), s);
    EXPECT_EQ(bytesAt(s, 13), std::string("CAF\x90 [Z]\0tail", 13));
    EXPECT_EQ(host.lengths, std::vector<std::uint16_t>{8});
    EXPECT_EQ(host.countryRecord, 0u);  // country 0, code page 0
    EXPECT_EQ(NlLastHostError(*main.instance), 0);
}

TEST_F(UppercaseString, ARefusalIsRecordedAndTheStringStillReturned) {
    CountryHost host(*main.thread);
    host.refuseWith = 397;
    FarPtr s = main.text("abc");
    EXPECT_EQ(upper(host, s), s);
    EXPECT_EQ(main.readString(s), "abc");
    EXPECT_EQ(NlLastHostError(*main.instance), 397);
    host.refuseWith = 0;
    EXPECT_EQ(upper(host, s), s);
    EXPECT_EQ(main.readString(s), "ABC");
    // A success leaves the recorded code alone.
    EXPECT_EQ(NlLastHostError(*main.instance), 397);
}

TEST_F(UppercaseString, AnEmptyStringIsStillHandedToTheHost) {
    CountryHost host(*main.thread);
    FarPtr s = main.text("");
    EXPECT_EQ(upper(host, s), s);
    EXPECT_EQ(host.lengths, std::vector<std::uint16_t>{0});
}

TEST_F(UppercaseString, ByOrdinalTheKernelsCodePageRulesApply) {
    // Code page 437, the process's default: e acute (0x82) has its capital
    // (0x90) in the page, a with ring (0x86) too (0x8F); A-Z folding alone
    // would leave both.
    FarPtr s = main.text("caf\x82 \x86[z]");
    CallOutcome r = call(84, {s});
    ASSERT_TRUE(r.returned()) << r.faultText();
    EXPECT_EQ(FarPtr::make(r.regs.dx, r.regs.ax), s);
    EXPECT_EQ(main.readString(s), "CAF\x90 \x8F[Z]");
}

}  // namespace
}  // namespace qrx
