#include "elements/continuous_timeline.hpp"

#include <gtest/gtest.h>

#include "elements/ephemeris.hpp"

namespace {

using namespace tarvelo::elements;
using tarvelo::time::ModifiedJulianDate;
using tarvelo::time::TimeSystem;
constexpr std::int64_t S = 1'000'000'000;
constexpr std::int64_t DAY = 86'400 * S;

CartesianState knot(std::int64_t days, std::int64_t ns, TimeSystem system = TimeSystem::UTC) {
    return {ModifiedJulianDate::from_parts(days, ns, system), {7000.0, 0.0, 0.0}, CartesianVector{}, std::nullopt,
            tarvelo::frames::ReferenceFrame::TEME};
}

// A leap second was inserted at the end of 2016-12-31 (MJD 57754 begins 2017-01-01), so
// 23:58:00 to 00:00:00 UTC spans 121 SI seconds (TAI - UTC went from 36 s to 37 s).
TEST(ContinuousTimeline, CountsTheInsertedLeapSecond) {
    const std::vector<CartesianState> knots = {
        knot(57753, DAY - 120 * S), knot(57753, DAY - 60 * S), knot(57754, 0),
        knot(57754, 60 * S + 37 * S, TimeSystem::TAI),  // 00:01:00 UTC written in TAI
    };
    const auto line = ContinuousTimeline::from_utc_epochs(knots);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->anchor_utc, knots[0].epoch);
    ASSERT_EQ(line->leap_steps.size(), 1u);
    EXPECT_DOUBLE_EQ(line->leap_steps[0].first, 120.0);
    EXPECT_DOUBLE_EQ(line->leap_steps[0].second, 1.0);
    const double expected[] = {0.0, 60.0, 121.0, 181.0};
    ASSERT_EQ(line->tags_seconds.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(line->tags_seconds[i], expected[i]);
    EXPECT_DOUBLE_EQ(line->inverse_mean_spacing, 3.0 / 181.0);

    // A lookup on the time line brackets the knots on the continuous scale.
    auto e = *Ephemeris::from_states("leap", knots);
    e.continuous_timeline = line;
    EXPECT_EQ(e.get_state_at_epoch(knots[2].epoch)->epoch, knots[2].epoch);
}

TEST(ContinuousTimeline, NothingWithoutKnotsOrBeforeTheTable) {
    EXPECT_FALSE(ContinuousTimeline::from_utc_epochs({}));
    const std::vector<CartesianState> early = {knot(30000, 0), knot(57000, 0)};  // 1941, before the first row
    EXPECT_FALSE(ContinuousTimeline::from_utc_epochs(early));
    const auto one = ContinuousTimeline::from_utc_epochs(std::vector<CartesianState>{knot(57000, 0)});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->inverse_mean_spacing, 0.0);
    EXPECT_TRUE(one->leap_steps.empty());
}

}  // namespace
