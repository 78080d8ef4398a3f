#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/photometry/periodicity/light_curve.hpp"
#include "bodies/photometry/periodicity/periodicity_statistics.hpp"
#include "common/constants.hpp"
#include "sensor_fixtures.hpp"

namespace periodicity_test {

using namespace sensor_test;
using namespace tarvelo::bodies;
constexpr double PI = tarvelo::constants::PI;

Observation magnitude_at(double seconds, std::optional<double> magnitude, std::optional<double> range = std::nullopt) {
    const auto epoch = EPOCH.add_nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
    TopocentricElements el;
    el.right_ascension = 0.3;
    el.declination = 0.2;
    el.range = range;
    auto o = Observation::make(Sensor::make(), {epoch, el, ReferenceFrame::TEME,
                                                {epoch, {}, CartesianVector{}, std::nullopt, ReferenceFrame::TEME}});
    o.visual_magnitude = magnitude;
    return o;
}

TEST(LightCurve, EpochOrderOriginAndRangeReduction) {
    const auto curve = reduced_light_curve(
        {magnitude_at(50.0, 11.0), magnitude_at(10.0, std::nullopt), magnitude_at(20.0, 10.0, 2000.0)});
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->times.size(), 2U);
    EXPECT_EQ(curve->times[0], 0.0);
    EXPECT_NEAR(curve->times[1], 30.0, 1e-9);
    // 2000 km: minus 5 log10(2), plus 2.5 log10(1 + cos phase) for the Sun at this epoch.
    const double phase = *magnitude_at(20.0, 10.0, 2000.0).phase_angle();
    EXPECT_NEAR(curve->magnitudes[0], 10.0 - 5.0 * std::log10(2.0) + 2.5 * std::log10(1.0 + std::cos(phase)), 1e-12);
    EXPECT_EQ(curve->magnitudes[1], 11.0);
    EXPECT_EQ(*observation_time_span({magnitude_at(5.0, 1.0)}), 0.0);

    // Epochs in two time systems are subtracted through the tables, which cover this epoch...
    auto tai = magnitude_at(100.0, 9.0);
    tai.topocentric_state.epoch.time_system = TimeSystem::TAI;
    EXPECT_TRUE(observation_time_span({magnitude_at(0.0, 1.0), tai}));
    // ...and not this one, which is an error, not the end of the process.
    auto far = tai;
    far.topocentric_state.epoch.time_system = TimeSystem::UT1;
    far.topocentric_state.epoch.days -= 100000;  // the earlier epoch, converted into UTC
    const auto failed = observation_time_span({magnitude_at(0.0, 1.0), far});
    ASSERT_FALSE(failed);
}

TEST(LightCurve, TimesAreElapsedAcrossALeapSecond) {
    // 2016-12-31T23:59:30Z and 2017-01-01T00:00:30Z: 60 s apart on the clock, 61 s elapsed, the day
    // ending with a leap second.
    const std::vector<Observation> across{magnitude_at(302370.0, 10.0), magnitude_at(302430.0, 10.5)};
    EXPECT_NEAR(*observation_time_span(across), 61.0, 1e-9);
    const auto curve = reduced_light_curve(across);
    ASSERT_TRUE(curve);
    ASSERT_EQ(curve->times.size(), 2U);
    EXPECT_NEAR(curve->times[1], 61.0, 1e-9);
}

TEST(TrialPeriodGrid, StepsLogUniformAndRefusals) {
    const auto stepped = trial_period_grid_for_span(1000.0, 10.0, 100.0, 0.1);
    ASSERT_TRUE(stepped);
    EXPECT_EQ(stepped->front(), 10.0);
    EXPECT_LE(stepped->back(), 100.0);
    for (std::size_t i = 1; i < stepped->size(); ++i) {
        const double p = (*stepped)[i - 1];
        EXPECT_DOUBLE_EQ((*stepped)[i], p + p * p * 0.1 / 1000.0);
    }
    const auto wide = trial_period_grid_for_span(86400.0, 100.0, 10000.0, 0.001);
    ASSERT_EQ(wide->size(), 5000U);
    EXPECT_NEAR(wide->back(), 10000.0, 1e-9);
    EXPECT_TRUE(trial_period_grid_for_span(1.0, 100.0, 10.0, 0.1)->empty());
    EXPECT_EQ(trial_period_grid_for_span(1.0, 100.0, 100.0, 0.1).value(), std::vector<double>{100.0});
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {0.0, -0.1, nan, inf}) {
        EXPECT_EQ(trial_period_grid_for_span(1.0, 1.0, 2.0, bad).error().rfind("max_fractional_error must be", 0), 0U);
        EXPECT_EQ(trial_period_grid_for_span(1.0, bad, 2.0, 0.1).error().rfind("min_period must be", 0), 0U);
        EXPECT_EQ(trial_period_grid_for_span(1.0, 1.0, bad, 0.1).error().rfind("max_period must be", 0), 0U);
    }
    // A step below the rounding of the period would never advance.
    EXPECT_NE(trial_period_grid_for_span(1.0, 1.0, 1.0 + 1e-15, 1e-17).error().find("is too small to step from period"),
              std::string::npos);
    // Long periods step by the fraction of P: ln(1e297) / 1e-5, some 7e7 periods, would be needed.
    EXPECT_FALSE(trial_period_grid_for_span(1.0, 1e3, 1e300, 1e-5));
}

TEST(TrialPeriodGrid, RefinementWindows) {
    const auto even = qp_gp_refinement_periods({{100.0}, 0.1, 10.0, 5, 98.0, 1000.0});
    ASSERT_EQ(even.size(), 5U);
    EXPECT_EQ(even.front(), 98.0);
    EXPECT_NEAR(even.back(), 105.0, 1e-12);
    EXPECT_TRUE(qp_gp_refinement_periods({{100.0}, 0.1, 10.0, 0, 98.0, 1000.0}).empty());
    EXPECT_EQ(qp_gp_refinement_periods({{100.0}, 1e-4, 10.0, 3, 1.0, 1000.0}).size(), 3U);
}

TEST(PeriodicityStatistics, KnownValues) {
    const double p = 80.0;
    EXPECT_NEAR(string_length(p, LightCurve{{0.0, p / 2}, {0.0, 1.0}}), 2.0 * std::sqrt(0.25 + 1.0), 1e-15);
    EXPECT_EQ(string_length(p, LightCurve{{3.0}, {1.0}}), 0.0);
    EXPECT_NEAR(ln_gamma(1.0), 0.0, 1e-12);
    EXPECT_NEAR(ln_gamma(2.0), 0.0, 1e-12);
    EXPECT_NEAR(ln_gamma(0.5), std::log(std::sqrt(PI)), 1e-12);
    EXPECT_NEAR(ln_gamma(10.5), std::lgamma(10.5), 1e-12);
    EXPECT_NEAR(ln_gamma(0.25), std::lgamma(0.25), 1e-12);

    // The scans keep the order of the periods given.
    const LightCurve curve{{0.0, 10.0, 20.0, 30.0}, {1.0, 2.0, 1.0, 2.0}};
    const auto scores = string_length_scan({40.0, 20.0, 30.0}, curve);
    EXPECT_EQ(scores[0].first, 40.0);
    EXPECT_EQ(scores[1].first, 20.0);
}

TEST(PeriodicityStatistics, GregoryLoredoFloorAndGaussianProcessFailure) {
    // Identical magnitudes: S = 0 in every layout, so ln S is the floor; three points leave
    // fewer than two populated bins for m >= 3, each such model scoring the floor.
    const LightCurve flat{{0.0, 1.0, 2.0}, {5.0, 5.0, 5.0}};
    GregoryLoredoInputs in{1, &flat, 12, 12, {}, 0.0, 0.0, 0.0};
    for (int j = 0; j <= 3; ++j) in.ln_gamma_halves.push_back(ln_gamma(j / 2.0));
    EXPECT_DOUBLE_EQ(gregory_loredo_scan({10.0}, in)[0].second, log_floor);

    QuasiPeriodicGpInputs gp;
    gp.lags = Eigen::MatrixXd::Zero(2, 2);
    gp.envelope = Eigen::MatrixXd::Constant(2, 2, 1.0);
    gp.envelope(0, 1) = gp.envelope(1, 0) = 5.0;  // not positive definite
    gp.centred = Eigen::Vector2d(0.5, -0.5);
    gp.length_scale = gp.harmonic_scale = gp.signal_variance = 1.0;
    gp.noise_variance = 0.0;
    gp.baseline = 0.0;
    const auto scores = quasi_periodic_gp_scan(gp, {10.0, 20.0});
    EXPECT_EQ(scores.size(), 2U);
    EXPECT_EQ(scores[0].second, -std::numeric_limits<double>::infinity());
}

}  // namespace periodicity_test
