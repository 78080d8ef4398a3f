/*
 * Exercises Observation construction and helpers (fresh ids, the TEME copy, synthetic angles from
 * a relative state, the Sun phase angle), the seeded simulate_observation and its refusals, and
 * SplitMix64 normal deviates. Simulated noise comes from a stream seeded by
 * simulated_observation_seed, so the same seed, epoch and identifiers reproduce the same values.
 * The SplitMix64 tests use fixed seeds, so their moment and Kolmogorov-Smirnov statistics are
 * deterministic and either always pass or always fail.
 */
#include <cmath>
#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "bodies/body_position.hpp"
#include "bodies/sensor/simulated_observation.hpp"
#include "common/constants.hpp"
#include "math/split_mix64.hpp"
#include "sensor_fixtures.hpp"

namespace observation_test {

using namespace sensor_test;
using tarvelo::math::SplitMix64;
using tarvelo::bodies::simulate_observation;
using tarvelo::bodies::simulated_observation_seed;
constexpr double PI = tarvelo::constants::PI;

// Each id has the 36-character UUID version 4 layout, with '4' at index 14 and one of 8, 9, a or b
// at index 19; 20 draws must give 20 distinct ids, and light-time correction defaults on.
TEST(Observation, NewIdsAreDistinctVersion4) {
    std::set<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        const auto obs = observation(state({}, std::nullopt), {});
        ASSERT_EQ(obs.id.size(), 36U);
        EXPECT_EQ(obs.id[14], '4');
        EXPECT_NE(std::string("89ab").find(obs.id[19]), std::string::npos);
        EXPECT_TRUE(obs.light_time_correction);
        ids.insert(obs.id);
    }
    EXPECT_EQ(ids.size(), 20U);
}

// Converting an observation already in TEME keeps the id and leaves the right ascension at 0.3.
TEST(Observation, TemeCopyKeepsId) {
    const auto obs = observation(state({1, 2, 3}, std::nullopt), elements_with({true, true}));
    const auto teme = obs.to_teme();
    ASSERT_TRUE(teme);
    EXPECT_EQ(teme->id, obs.id);
    EXPECT_EQ(teme->topocentric_state.elements.right_ascension, 0.3);
}

// (-1, 0, 0) gives exactly pi and (0, -1, 0) gives -pi/2 rather than 3 pi/2; the range rate r . v
// / |r| is -1 and is absent without velocity; a zero or NaN range is refused.
TEST(Observation, SyntheticAnglesAreNotWrapped) {
    const Sensor sensor = Sensor::make();
    const auto behind = Observation::synthetic_from_relative_state(sensor, state({-1, 0, 0}, CartesianVector{1, 0, 0}));
    ASSERT_TRUE(behind);
    EXPECT_EQ(*behind->topocentric_state.elements.right_ascension, PI);
    EXPECT_EQ(*behind->topocentric_state.elements.range_rate, -1.0);
    const auto south = Observation::synthetic_from_relative_state(sensor, state({0, -1, 0}, std::nullopt));
    EXPECT_EQ(*south->topocentric_state.elements.right_ascension, -PI / 2);
    EXPECT_FALSE(south->topocentric_state.elements.range_rate);
    for (const double bad : {0.0, std::nan("")}) {
        const auto r = Observation::synthetic_from_relative_state(sensor, state({bad, 0, 0}, std::nullopt));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "invalid range for synthetic observation");
    }
}

// Noise depends on both the seed and the target id; the seed mixes the epoch's day and nanosecond
// counts and the two ids, but not the time system label.
TEST(SimulatedObservation, NoiseIsReproducibleAndKeyedByItsInputs) {
    Sensor sensor = Sensor::make(1e-4);
    sensor.id = "s1";
    sensor.range_noise = 0.01;
    const auto observer = state({6378.0, 0.0, 0.0}, CartesianVector{0.0, 0.465, 0.0});
    const auto target = state({7000.0, 500.0, 300.0}, CartesianVector{-0.5, 6.0, 4.0});
    const auto sim = [&](std::uint64_t seed, const std::string& target_id) {
        return simulate_observation(sensor, observer, target, EPOCH, ReferenceFrame::TEME, seed, target_id)
            ->topocentric_state.elements;
    };
    EXPECT_EQ(sim(7, "t").right_ascension, sim(7, "t").right_ascension);
    EXPECT_NE(sim(7, "t").right_ascension, sim(8, "t").right_ascension);
    EXPECT_NE(sim(7, "t").range, sim(7, "u").range);
    // The time system takes no part in the seed; the nanoseconds do.
    EXPECT_EQ(simulated_observation_seed(1, EPOCH, "a", "b"),
              simulated_observation_seed(1, {EPOCH.days, EPOCH.nanoseconds, TimeSystem::TAI}, "a", "b"));
    EXPECT_NE(simulated_observation_seed(1, EPOCH, "a", "b"),
              simulated_observation_seed(1, EPOCH.add_nanoseconds(1), "a", "b"));
}

// With no noise the range is exact, but light time shifts the angles: rho = sqrt(622^2 + 500^2 +
// 300^2), about 852.6 km, gives tau of about 2.84e-3 s, and at the target's 7.23 km/s that is
// roughly 2.4e-5 rad.
TEST(SimulatedObservation, NoiselessSensorGivesCorrectedGeometry) {
    Sensor sensor = Sensor::make();
    const auto observer = state({6378.0, 0.0, 0.0}, CartesianVector{0.0, 0.465, 0.0});
    const auto target = state({7000.0, 500.0, 300.0}, CartesianVector{-0.5, 6.0, 4.0});
    const auto obs = simulate_observation(sensor, observer, target, EPOCH, ReferenceFrame::TEME, 1, "t");
    ASSERT_TRUE(obs);
    const auto& e = obs->topocentric_state.elements;
    EXPECT_EQ(*e.range, (target.position - observer.position).magnitude());
    // Light time moves the angles by about v tau / rho: some 1e-5 rad here.
    const double geometric_ra = std::atan2(500.0, 622.0);
    EXPECT_GT(std::abs(*e.right_ascension - geometric_ra), 1e-6);
    EXPECT_LT(std::abs(*e.right_ascension - geometric_ra), 1e-4);
}

// TDOA noise is refused first, even with FDOA noise also set; once both are cleared, angular-rate
// noise against velocity-free states is refused because no rate exists to perturb.
TEST(SimulatedObservation, RefusedNoiseKinds) {
    Sensor sensor = Sensor::make();
    sensor.id = "radio";
    sensor.tdoa_noise = 1e-9;
    sensor.fdoa_noise = 1.0;
    const auto observer = state({6378.0, 0.0, 0.0}, std::nullopt);
    const auto target = state({7000.0, 500.0, 300.0}, std::nullopt);
    auto r = simulate_observation(sensor, observer, target, EPOCH, ReferenceFrame::TEME, 1, "t");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "sensor 'radio' declares tdoa_noise, but TDOA synthesis is out of scope for simulated observations");
    sensor.tdoa_noise.reset();
    sensor.fdoa_noise.reset();
    sensor.angular_rate_noise = 1e-6;
    r = simulate_observation(sensor, observer, target, EPOCH, ReferenceFrame::TEME, 1, "t");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "sensor 'radio' declares noise for 'right_ascension_rate', but the truth geometry has no "
              "right_ascension_rate (e.g. a rate against a velocity-free or pole-singular target state)");
}

// Over 1e5 deviates the mean has a standard error of about 0.0032 and the mean square about sqrt(2
// / 1e5) = 0.0045, so the 0.02 bounds sit at roughly 6 and 4.5 standard errors.
TEST(SplitMix64Normal, NeverInfiniteAndCentred) {
    SplitMix64 stream{42};
    double sum = 0.0, sum2 = 0.0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const double x = stream.normal();
        ASSERT_TRUE(std::isfinite(x));
        sum += x;
        sum2 += x * x;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.02);
    EXPECT_NEAR(sum2 / n, 1.0, 0.02);
}

}  // namespace observation_test

namespace observation_test {

// The sign follows the z component of (line of sight x Sun direction).
TEST(Observation, PhaseAngleFollowsSunGeometry) {
    // The observer is at the origin, so the Sun's right ascension and declination come straight
    // from its position vector.
    const auto sun = tarvelo::bodies::sun_position_at_epoch(EPOCH, tarvelo::PerformancePriority::Balanced);
    ASSERT_TRUE(sun);
    const double sun_ra = std::atan2(sun->y(), sun->x());
    const double sun_dec = std::atan2(sun->z(), std::hypot(sun->x(), sun->y()));
    const auto phase = [&](double ra, double dec) {
        TopocentricElements el;
        el.right_ascension = ra;
        el.declination = dec;
        return observation(state({}, std::nullopt), el).phase_angle();
    };
    // Looking straight at the Sun gives a phase of magnitude pi; looking directly away gives 0.
    EXPECT_NEAR(std::abs(*phase(sun_ra, sun_dec)), PI, 1e-6);  // the sign of a zero cross product is rounding
    EXPECT_NEAR(*phase(sun_ra + PI, -sun_dec), 0.0, 1e-6);
    // In the equator a quarter turn west of the Sun, the Sun is counter-clockwise of the line
    // of sight (u x s along +z): positive; a quarter turn east: negative.
    const double west = *phase(sun_ra - PI / 2, 0.0);
    const double east = *phase(sun_ra + PI / 2, 0.0);
    EXPECT_GT(west, 0.0);
    EXPECT_LT(east, 0.0);
    EXPECT_NEAR(west, -east, 1e-12);
    // Without a declination there is no line of sight, so there is no phase angle.
    EXPECT_FALSE(observation(state({}, std::nullopt), elements_with({.ra = true})).phase_angle());
}

}  // namespace observation_test

namespace observation_test {

// One-sample Kolmogorov-Smirnov test of the deviates against the standard normal: the seeded
// stream is fixed, so the statistic is too; it must stay below the 1% critical value.
TEST(SplitMix64Normal, PassesKolmogorovSmirnov) {
    // After sorting, D is the largest gap between the normal CDF and the empirical step just below
    // or just above each sample; 1.628 / sqrt(5000) is about 0.0230.
    SplitMix64 stream{20241214};
    std::vector<double> x(5000);
    for (double& v : x) v = stream.normal();
    std::sort(x.begin(), x.end());
    double d = 0.0;
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Standard normal CDF written through erfc.
        const double cdf = 0.5 * std::erfc(-x[i] / std::sqrt(2.0));
        d = std::max({d, cdf - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - cdf});
    }
    EXPECT_LT(d, 1.628 / std::sqrt(n));
}

}  // namespace observation_test
