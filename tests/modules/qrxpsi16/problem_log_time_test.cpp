// A report's time stamp: UTC, every field at its width, the milliseconds
// digit by digit.
#include <gtest/gtest.h>

#include "modules/qrxpsi16/problem_log.h"

namespace qrx {
namespace {

TEST(ProblemLogTimeTest, StampsUtcToTheMillisecond) {
    using std::chrono::milliseconds;
    struct Case {
        long long millisSinceEpoch;
        const char* stamp;
    };
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1, "1970-01-01T00:00:00.001Z"},
        {90, "1970-01-01T00:00:00.090Z"},
        {999, "1970-01-01T00:00:00.999Z"},
        {1234567890123, "2009-02-13T23:31:30.123Z"},
        {2147483648050, "2038-01-19T03:14:08.050Z"},  // past a signed 32-bit time
        {951782399987, "2000-02-28T23:59:59.987Z"},
        {951868800456, "2000-03-01T00:00:00.456Z"},  // after the leap day
    };
    for (const Case& c : cases)
        EXPECT_EQ(psi::utcTimestamp(std::chrono::system_clock::time_point(milliseconds(c.millisSinceEpoch))), c.stamp)
            << c.millisSinceEpoch;
}

}  // namespace
}  // namespace qrx
