/*
 * Checks how ObservationResidual turns one Observation and an expected CartesianState into
 * per-channel residuals, and how weighted_measurements orders channels and weights them. Each test
 * builds an observation from the OBSERVER fixture with some channels present, then compares it
 * with EXPECTED or a variant of it, all at EPOCH in TEME. Residuals are measured minus expected,
 * plus a closure point resolved into the expected state's radial, in-track and cross-track axes.
 * Refusals come back as errors whose exact messages are pinned, so any change to message text
 * breaks these tests.
 */
#include <cmath>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "bodies/sensor/measurement_channels.hpp"
#include "bodies/sensor/observation_residual.hpp"
#include "common/constants.hpp"
#include "sensor_fixtures.hpp"

namespace observation_residual_test {

using namespace sensor_test;
using tarvelo::bodies::ObservationResidual;
using tarvelo::bodies::SignalMeasurement;
using tarvelo::bodies::weighted_measurements;
constexpr double PI = tarvelo::constants::PI;
// Kilometres per second, so a path-length difference in km divided by c gives a TDOA prediction in
// seconds.
constexpr double c = tarvelo::constants::SPEED_OF_LIGHT_KM_PER_S;

// state() stamps both shared states with EPOCH in TEME, so the epoch check passes unless a test
// changes an epoch.
const CartesianState OBSERVER = state({6378.0, 0.0, 0.0}, CartesianVector{0.0, 0.465, 0.0});
const CartesianState EXPECTED = state({7000.0, 500.0, 300.0}, CartesianVector{-0.5, 6.0, 4.0});

// The epoch comparison is exact and includes the time system: one nanosecond later, or the same
// day and nanosecond count labelled TAI, are both refused rather than converted.
TEST(ObservationResidual, EpochMustMatchExactly) {
    const auto obs = observation(OBSERVER, elements_with({.range = true}));
    for (const auto& epoch : {EPOCH.add_nanoseconds(1), ModifiedJulianDate{EPOCH.days, EPOCH.nanoseconds,
                                                                            TimeSystem::TAI}}) {
        CartesianState shifted = EXPECTED;
        shifted.epoch = epoch;
        const auto r = ObservationResidual::from_expected_state(obs, shifted);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "observation and expected state epochs must match");
    }
}

// Each degenerate expected state fails with its own message, and the range messages embed EPOCH
// printed in ISO form.
TEST(ObservationResidual, DegenerateExpectedStatesAreNamed) {
    const auto obs = observation(OBSERVER, elements_with({.range = true}));
    CartesianState still = EXPECTED;
    still.velocity = CartesianVector{};
    auto r = ObservationResidual::from_expected_state(obs, still);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "expected velocity magnitude must be positive");

    // Placing the expected state on the observer makes the predicted range 0 km, refused as
    // non-positive; the nonzero velocity keeps the velocity check from firing first.
    const auto at_observer = ObservationResidual::from_expected_state(obs, state(OBSERVER.position, CartesianVector{1, 2, 3}));
    ASSERT_FALSE(at_observer);
    EXPECT_EQ(at_observer.error().message(),
              "expected observation range is non-positive (0 km) at 2016-12-28T12:00:00.000000000Z (bad geometry)");

    // An infinite coordinate makes the predicted range infinite, reported as non-finite rather
    // than non-positive.
    const auto diverged = ObservationResidual::from_expected_state(
        obs, state({std::numeric_limits<double>::infinity(), 0.0, 0.0}, CartesianVector{1, 2, 3}));
    ASSERT_FALSE(diverged);
    EXPECT_EQ(diverged.error().message(),
              "expected observation range is non-finite (inf) at 2016-12-28T12:00:00.000000000Z (diverged prediction "
              "or bad ephemeris)");

    // ric_closure checks the position magnitude of its second argument, so a zero position fails
    // even with a unit velocity.
    const auto zero_position = ObservationResidual::ric_closure(EXPECTED, state({}, CartesianVector{1, 0, 0}));
    ASSERT_FALSE(zero_position);
    EXPECT_EQ(zero_position.error().message(), "expected position magnitude must be positive");
}

// A known offset of the closure point along each RIC axis comes back in the same axis.
TEST(ObservationResidual, RicClosureRecoversKnownOffset) {
    // Builds the RIC basis of EXPECTED: R along the position, C along r x v, and I = C x R
    // completing a right-handed triad in the orbit plane.
    const Eigen::Vector3d r = EXPECTED.position.to_eigen();
    const Eigen::Vector3d v = EXPECTED.velocity->to_eigen();
    const Eigen::Vector3d R = r.normalized();
    const Eigen::Vector3d C = r.cross(v).normalized();
    const Eigen::Vector3d I = C.cross(R);
    // 0.3 km radial, -1.2 km in-track and 0.7 km cross-track, which the residual must return axis
    // by axis.
    const Eigen::Vector3d offset = 0.3 * R - 1.2 * I + 0.7 * C;
    // A range-only observation puts the closure point on the expected line of sight at the
    // measured range: aim the line of sight through the offset point instead by measuring
    // angles with the correction off.
    const Eigen::Vector3d point = r + offset - OBSERVER.position.to_eigen();
    TopocentricElements el;
    el.right_ascension = std::atan2(point.y(), point.x());
    el.declination = std::atan2(point.z(), std::hypot(point.x(), point.y()));
    el.range = point.norm();
    auto obs = observation(OBSERVER, el);
    // With the light-time correction off, the measured line of sight is exactly the geometric one,
    // so the closure point lands on the offset point to 1e-9 km.
    obs.light_time_correction = false;
    const auto res = ObservationResidual::from_expected_state(obs, EXPECTED);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_NEAR(res->radial, 0.3, 1e-9);
    EXPECT_NEAR(res->in_track, -1.2, 1e-9);
    EXPECT_NEAR(res->cross_track, 0.7, 1e-9);
    EXPECT_NEAR(*res->cross_line_of_sight, offset.norm(), 1e-9);
    // In-track offset over speed: |v| = sqrt(0.25 + 36 + 16), about 7.228 km/s, giving about 0.166
    // s.
    EXPECT_NEAR(res->time, 1.2 / v.norm(), 1e-12);
    // |r| = sqrt(49e6 + 250000 + 90000), about 7024.2 km, so beta is about -9.97e-5 rad, negative
    // for a positive cross-track offset.
    EXPECT_NEAR(res->beta, -std::atan2(0.7, r.norm()), 1e-15);
    // The radial offset plus the curvature term (1.44 + 0.49) / |r|, about 2.75e-4 km, gives
    // roughly -0.300275 km.
    EXPECT_NEAR(res->height, -0.3 - (1.2 * 1.2 + 0.7 * 0.7) / r.norm(), 1e-9);
    EXPECT_EQ(res->velocity, 0.0);
    // Measured range to the offset point minus the geometric range from the observer to EXPECTED.
    EXPECT_NEAR(*res->range, el.range.value() - (r - OBSERVER.position.to_eigen()).norm(), 1e-9);
}

// The expected point sits 1000 km from the observer in the x-y plane at 0.1 rad, so its line of
// sight has right ascension 0.1 and declination 0.
TEST(ObservationResidual, RightAscensionWrapsAcrossZero) {
    // Expected line of sight at right ascension 0.1 rad, declination 0, correction off.
    const CartesianState expected = state({6378.0 + 1000.0 * std::cos(0.1), 1000.0 * std::sin(0.1), 0.0},
                                          CartesianVector{0.0, 7.0, 1.0});
    // Raw differences of 2 pi - 0.2 and exactly pi wrap to -0.2 and -pi: the residual is folded
    // into one turn, and a half-turn comes back as -pi, not +pi.
    for (const auto& [observed, delta] : {std::pair{2 * PI - 0.1, -0.2}, std::pair{0.1 + PI, -PI}}) {
        TopocentricElements el;
        el.right_ascension = observed;
        el.declination = 0.0;
        auto obs = observation(OBSERVER, el);
        obs.light_time_correction = false;
        const auto res = ObservationResidual::from_expected_state(obs, expected);
        ASSERT_TRUE(res);
        EXPECT_NEAR(*res->right_ascension, delta, 1e-12);
    }
}

// Angles aimed exactly at EXPECTED close at the expected point, leaving no cross-line-of-sight,
// angle or radial residual; the angle gets the looser 1e-7 tolerance.
TEST(ObservationResidual, MatchingAnglesCloseToZero) {
    const Eigen::Vector3d d = EXPECTED.position.to_eigen() - OBSERVER.position.to_eigen();
    TopocentricElements el;
    el.right_ascension = std::atan2(d.y(), d.x());
    el.declination = std::atan2(d.z(), std::hypot(d.x(), d.y()));
    auto obs = observation(OBSERVER, el);
    obs.light_time_correction = false;
    const auto res = ObservationResidual::from_expected_state(obs, EXPECTED);
    ASSERT_TRUE(res);
    EXPECT_NEAR(*res->cross_line_of_sight, 0.0, 1e-9);
    EXPECT_NEAR(*res->angle, 0.0, 1e-7);
    EXPECT_NEAR(res->radial, 0.0, 1e-9);
}

// Range rate alone yields a range_rate residual but no closure point, and radial stays 0.0; a TDOA
// on a second sensor then supplies a closure.
TEST(ObservationResidual, RangeRateOnlyHasNoClosureUnlessTdoaMeasured) {
    auto obs = observation(OBSERVER, elements_with({.range_rate = true}));
    auto res = ObservationResidual::from_expected_state(obs, EXPECTED);
    ASSERT_TRUE(res);
    EXPECT_FALSE(res->cross_line_of_sight);
    EXPECT_TRUE(res->range_rate);
    EXPECT_EQ(res->radial, 0.0);

    const CartesianState second = state({6000.0, 2000.0, 1000.0}, std::nullopt);
    obs.topocentric_state.elements.range_rate.reset();
    obs.signal_measurement = SignalMeasurement{second, 2e-6, 10.0, 1e9};
    res = ObservationResidual::from_expected_state(obs, EXPECTED);
    ASSERT_TRUE(res);
    const double rho1 = (EXPECTED.position - OBSERVER.position).magnitude();
    const double rho2 = (EXPECTED.position - second.position).magnitude();
    // Measured 2e-6 s minus the predicted path difference (rho2 - rho1) / c.
    EXPECT_NEAR(*res->tdoa, 2e-6 - (rho2 - rho1) / c, 1e-15);
    // No velocity on the second sensor: no FDOA delta, and no failure.
    EXPECT_FALSE(res->fdoa);
    // g is the gradient of rho1 - rho2 with respect to the target position; the closure distance
    // is the residual in km, |tdoa| c, divided by |g|.
    const Eigen::Vector3d g = (EXPECTED.position - OBSERVER.position).to_eigen() / rho1 -
                              (EXPECTED.position - second.position).to_eigen() / rho2;
    EXPECT_NEAR(*res->cross_line_of_sight, std::abs(*res->tdoa) * c / g.norm(), 1e-9);
}

// A second origin makes range a bistatic sum, 1000 km minus (rho1 + rho2); range rate survives
// only while the second origin has a velocity, even a zero one.
TEST(ObservationResidual, BistaticRangeSumsBothPaths) {
    const CartesianState second = state({6000.0, 2000.0, 1000.0}, CartesianVector{});
    auto obs = observation(OBSERVER, elements_with({.range = true, .range_rate = true}));
    obs.signal_measurement = SignalMeasurement{second, std::nullopt, std::nullopt, std::nullopt};
    const auto res = ObservationResidual::from_expected_state(obs, EXPECTED);
    ASSERT_TRUE(res);
    const double rho1 = (EXPECTED.position - OBSERVER.position).magnitude();
    const double rho2 = (EXPECTED.position - second.position).magnitude();
    EXPECT_NEAR(*res->range, 1000.0 - (rho1 + rho2), 1e-9);
    EXPECT_TRUE(res->range_rate);
    obs.signal_measurement->second_origin_state.velocity.reset();
    EXPECT_FALSE(ObservationResidual::from_expected_state(obs, EXPECTED)->range_rate);
}

// Values come out as RA, dec, range, range rate, RA rate, dec rate, TDOA, FDOA; each weight is 1 /
// sigma squared, RA channels also scaled by cos squared of the declination, and channels without a
// positive noise weighted 1.
TEST(WeightedMeasurements, ChannelOrderAndWeights) {
    Sensor sensor = Sensor::make(1e-3);
    sensor.range_noise = 0.0;  // not positive: weight 1
    sensor.angular_rate_noise = 1e-4;
    auto obs = observation(OBSERVER, elements_with({true, true, true, true, true, true}), sensor);
    obs.signal_measurement = SignalMeasurement{OBSERVER, 1e-6, 3.0, 1e9};
    const auto w = weighted_measurements(obs);
    // cos of the fixture declination 0.2 rad, about 0.980.
    const double h = std::cos(0.2);
    EXPECT_EQ(w.values, (std::vector<double>{0.3, 0.2, 1000.0, 0.1, 1e-3, -1e-3, 1e-6, 3.0}));
    const std::vector<double> weights{h * h / 1e-6, 1.0 / 1e-6, 1.0, 1.0, h * h / 1e-8, 1.0 / 1e-8, 1.0, 1.0};
    ASSERT_EQ(w.weights.size(), weights.size());
    // Relative tolerance, since the weights range from 1 to about 1e8.
    for (std::size_t i = 0; i < weights.size(); ++i) EXPECT_NEAR(w.weights[i], weights[i], 1e-9 * weights[i]) << i;

    // FDOA needs its transmission frequency; at the pole the RA sigma is divided by 1e-6.
    obs.signal_measurement->transmission_frequency.reset();
    // The cosine is floored at 1e-6, so the RA weight is (1e-6)^2 / (1e-3)^2 = 1e-6.
    obs.topocentric_state.elements.declination = PI / 2;
    const auto polar = weighted_measurements(obs);
    // Without a transmission frequency the FDOA value is dropped, leaving 7 of 8.
    EXPECT_EQ(polar.values.size(), 7U);
    EXPECT_NEAR(polar.weights[0], 1e-12 / 1e-6, 1e-12);
}

}  // namespace observation_residual_test
