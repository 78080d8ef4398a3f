/*
 * Checks TimeSpan, a signed duration held as days plus nanoseconds in [0, DAY), through
 * from_seconds, its seconds and days read-outs, and its debug text.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "time/time_span.hpp"

namespace tarvelo::time {
namespace time_span_test {

constexpr std::int64_t DAY = NANOSECONDS_PER_DAY;

// from_seconds rounds to the nearest nanosecond with halves away from zero, then floors into days:
// -2.5e-9 s becomes -3 ns, stored as {-1, DAY - 3}. NaN gives zero, and infinities or huge values
// saturate at ±MAX_DAYS.
TEST(TimeSpan, FromSecondsRoundsHalvesAwayFloorsAndSaturates) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        TimeSpan expected;
    };
    const Case cases[] = {
        {90.0, {0, 90'000'000'000}},
        {2.5e-9, {0, 3}},
        {-2.5e-9, {-1, DAY - 3}},
        {-1e-9, {-1, DAY - 1}},
        {25.0 * 3600.0, {1, 3'600'000'000'000}},
        {-86400.0, {-1, 0}},
        {std::numeric_limits<double>::quiet_NaN(), {0, 0}},
        {inf, {MAX_DAYS, DAY - 1}},
        {1e300, {MAX_DAYS, DAY - 1}},
        {-inf, {-MAX_DAYS, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeSpan::from_seconds(c.seconds), c.expected) << c.seconds;
    // Just inside the bound (whole days in seconds): no saturation.
    const TimeSpan near_top = TimeSpan::from_seconds(static_cast<double>(MAX_DAYS - 4096) * 86400.0);
    EXPECT_GT(near_top.days, MAX_DAYS - 4100);
    EXPECT_LT(near_top.days, MAX_DAYS);
}

TEST(TimeSpan, ReadOutsUseTheFieldsAsGiven) {
    EXPECT_DOUBLE_EQ((TimeSpan{0, 90'000'000'000'000}).in_seconds(), 90000.0);
    EXPECT_NEAR(TimeSpan::from_seconds(-1e-9).in_seconds(), -1e-9, 3e-11);  // one ulp of 86400
    // days x 86400 saturates at the 64-bit limit instead of wrapping.
    const double top = (TimeSpan{std::int64_t{1} << 62, 5}).in_seconds();
    EXPECT_TRUE(std::isfinite(top));
    EXPECT_DOUBLE_EQ(top, 9223372036854775807.0);
    EXPECT_DOUBLE_EQ((TimeSpan{-(std::int64_t{1} << 62), 0}).in_seconds(), -9223372036854775808.0);
    EXPECT_DOUBLE_EQ((TimeSpan{2, 43'200'000'000'000}).in_days(), 2.5);
}

TEST(TimeSpan, DebugText) { EXPECT_EQ((TimeSpan{1, 0}).debug(), "TimeSpan { days: 1, nanoseconds: 0 }"); }

}  // namespace time_span_test
}  // namespace tarvelo::time
