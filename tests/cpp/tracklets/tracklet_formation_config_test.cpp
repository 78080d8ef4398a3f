/*
 * Checks that TrackletFormationConfig::make returns a valid strategy, minimum count and track
 * duration unchanged. When a value is invalid, make must reject the first failing one with a
 * message naming that value. A second test checks max_reach against each strategy's splitting gap,
 * and checks the values of a default-constructed config. Both tests drive make through a table of
 * cases checked one by one.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "estimation/tracklets/tracklet_formation_config.hpp"

namespace {

using namespace tarvelo;
using namespace tarvelo::estimation;
using time::TimeSpan;

TimeSpan seconds(double s) { return TimeSpan::from_seconds(s); }

TEST(TrackletFormationConfig, ChecksRunInOrderAndNameTheValue) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A default cascade; the lambdas below copy it and change one field, so each rejection comes
    // from that field alone.
    FormRegimeCascade cascade;
    auto with_bands = [&](std::vector<double> bands) {
        FormRegimeCascade c = cascade;
        c.rate_bands = std::move(bands);
        return TrackletFormation{c};
    };
    auto with_cascade_gate = [&](double gate) {
        FormRegimeCascade c = cascade;
        c.k_sigma_gate = gate;
        return TrackletFormation{c};
    };
    struct Case {
        TrackletFormation strategy;
        std::uint64_t min_obs;
        TimeSpan duration;
        std::string message;  // empty: accepted
    };
    // Several rows fix the order of the checks. min_obs 0 is reported even with a zero duration,
    // and a zero max_gap before a NaN angular jump. A negative band after 1e-4 gets the entry
    // message, not the ordering one. Signed zero passes a non-negative gate, but zero fails the
    // cascade's strictly positive one; 5e-324, the smallest positive double, counts as positive.
    const Case cases[] = {
        {{}, 2, seconds(300), ""},
        {{}, 1, seconds(300), "min_obs_in_track must be at least 2; got 1"},
        {{}, 0, seconds(0), "min_obs_in_track must be at least 2; got 0"},
        {{}, 2, seconds(0), "max_track_duration must be strictly positive; got 0 s"},
        {{}, 2, seconds(-1.5), "max_track_duration must be strictly positive; got -1.5 s"},
        {{FormAdaptiveMotionContinuity{0.0, seconds(300)}}, 2, seconds(300), ""},
        {{FormAdaptiveMotionContinuity{-0.0, seconds(300)}}, 2, seconds(300), ""},
        {{FormAdaptiveMotionContinuity{inf, seconds(300)}}, 2, seconds(300),
         "k_sigma_gate must be finite and non-negative; got inf"},
        {{FormAdaptiveMotionContinuity{3.0, seconds(0)}}, 2, seconds(300),
         "max_gap must be finite and strictly positive; got 0"},
        {{FormFixedThresholds{seconds(0), nan}}, 2, seconds(300), "max_gap must be finite and strictly positive; got 0"},
        {{FormFixedThresholds{seconds(60), nan}}, 2, seconds(300),
         "max_angular_jump must be finite and strictly positive; got NaN"},
        {{FormFixedThresholds{seconds(60), 5e-324}}, 2, seconds(300), ""},
        {{FormTwoPass{seconds(-2), 3.0}}, 2, seconds(300), "coarse_gap must be finite and strictly positive; got -2"},
        {{FormTwoPass{seconds(60), -inf}}, 2, seconds(300),
         "motion_k_sigma_gate must be finite and non-negative; got -inf"},
        {with_bands({}), 2, seconds(300), "rate_bands must contain at least one bound"},
        {with_bands({1e-4, 1e-4}), 2, seconds(300), "rate_bands must be strictly increasing"},
        {with_bands({1e-4, -1.0}), 2, seconds(300), "rate_bands entry must be finite and strictly positive; got -1"},
        {with_bands({nan}), 2, seconds(300), "rate_bands entry must be finite and strictly positive; got NaN"},
        {with_cascade_gate(0.0), 2, seconds(300), "k_sigma_gate must be finite and strictly positive; got 0"},
        {with_cascade_gate(inf), 2, seconds(300), "k_sigma_gate must be finite and strictly positive; got inf"},
        {{cascade}, 2, seconds(300), ""},
    };
    for (const auto& c : cases) {
        const auto config = TrackletFormationConfig::make(c.strategy, c.min_obs, c.duration);
        // An unexpected rejection prints its message; an accepted config must hand back exactly
        // the strategy, count and duration it was given.
        if (c.message.empty()) {
            ASSERT_TRUE(config.has_value()) << config.error();
            EXPECT_EQ(config->strategy(), c.strategy);
            EXPECT_EQ(config->min_obs_in_track(), c.min_obs);
            EXPECT_EQ(config->max_track_duration(), c.duration);
        } else {
            // The text must match exactly: durations carry " s", gaps and gates print bare, and
            // non-finite values print as inf, -inf or NaN.
            ASSERT_FALSE(config.has_value()) << c.message;
            EXPECT_EQ(config.error(), c.message);
        }
    }
    // fit_window is checked outside the table: a cascade that is valid except for a zero
    // fit_window is still rejected.
    FormRegimeCascade late = cascade;
    late.fit_window = seconds(0);
    EXPECT_EQ(TrackletFormationConfig::make({late}, 2, seconds(300)).error(),
              "fit_window must be finite and strictly positive; got 0");
}

TEST(TrackletFormationConfig, ReachIsTheShorterOfDurationAndSplittingGap) {
    struct Case {
        TrackletFormation strategy;
        double duration;
        double reach;
    };
    // Reach is the smaller of the duration and the strategy's gap. For example, a 600 s coarse_gap
    // gives 300 with a 300 s duration and 600 with 900 s; the default cascade with 1000 s gives
    // 300.
    const Case cases[] = {
        {{FormTwoPass{seconds(600), 3.0}}, 300, 300},
        {{FormTwoPass{seconds(600), 3.0}}, 900, 600},
        {{FormAdaptiveMotionContinuity{3.0, seconds(300)}}, 120, 120},
        {{FormAdaptiveMotionContinuity{3.0, seconds(300)}}, 600, 300},
        {{FormAdaptiveMotionContinuity{3.0, seconds(300)}}, 300, 300},
        {{FormFixedThresholds{seconds(30), 0.1}}, 300, 30},
        {{FormRegimeCascade{}}, 1000, 300},
    };
    for (const auto& c : cases) {
        // The result of make is dereferenced unchecked, so every row here must be a valid config.
        EXPECT_EQ(TrackletFormationConfig::make(c.strategy, 2, seconds(c.duration))->max_reach(), seconds(c.reach));
    }
    // A default-constructed config must itself satisfy the checks above: two observations, 300 s,
    // adaptive motion continuity.
    const TrackletFormationConfig defaults;
    EXPECT_EQ(defaults.min_obs_in_track(), 2u);
    EXPECT_EQ(defaults.max_track_duration(), seconds(300));
    EXPECT_EQ(defaults.strategy().kind(), TrackletFormationKind::AdaptiveMotionContinuity);
}

}  // namespace
