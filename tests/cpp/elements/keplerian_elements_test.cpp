/*
 * Checks the conversions between a Cartesian position and velocity and Keplerian elements, in both
 * directions, along with the Kepler equation solver. The checks cover a reference example, round
 * trips through both directions, the special circular and equatorial branches, and the order in
 * which invalid inputs are rejected. The conversion results are expected-like values: success is
 * tested before dereferencing, and failures carry a `text` message.
 */
#include "elements/keplerian_elements.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "common/constants.hpp"
#include "math/angles.hpp"

namespace keplerian_elements_test {

using namespace tarvelo::elements;
// Gravitational parameter passed to every conversion in this file. Positions here are in km and
// velocities in km/s.
constexpr double MU = 398600.4418;
// Radians per degree. Angles come back in radians and are divided by this to compare them with
// published degree values.
constexpr double DEG = tarvelo::constants::PI / 180.0;

// Vallado, Fundamentals of Astrodynamics and Applications, Example 2-5 (RV2COE).
TEST(KeplerianElements, ValladoRv2coeExample) {
    const auto k = elements_from_position_velocity({6524.834, 6862.875, 6448.296}, {4.901327, 5.533756, -1.976341}, MU);
    ASSERT_TRUE(k);
    EXPECT_NEAR(k->semi_major_axis, 36127.343, 0.01);
    EXPECT_NEAR(k->eccentricity, 0.832853, 1e-6);
    EXPECT_NEAR(k->inclination / DEG, 87.870, 1e-3);
    EXPECT_NEAR(k->ascending_node / DEG, 227.898, 1e-3);
    EXPECT_NEAR(k->argument_of_periapsis / DEG, 53.38, 1e-2);
    // True anomaly 92.335 deg.
    EXPECT_NEAR(k->mean_anomaly, mean_anomaly_from_true(92.335 * DEG, k->eccentricity), 1e-4);
}

// Each initializer lists the semi-major axis first, then eccentricity, then three angles, and ends
// with the mean anomaly, all angles in radians. The mean anomalies lie inside [0, 2π), so they can
// be compared directly after the round trip.
TEST(KeplerianElements, RoundTripOfInclinedEccentricOrbits) {
    const KeplerianElements cases[] = {
        {7000.0, 0.01, 0.5, 1.0, 2.0, 4.0},
        {26600.0, 0.74, 63.4 * DEG, 5.0, 4.7, 0.1},
        {42164.0, 0.2, 3.0, 0.3, 6.0, 3.14},
    };
    // The regenerated state is compared with the first state, so the test does not depend on how
    // the angles are represented. The position tolerance scales with the orbit size: for a = 7000
    // it is 1e-7 × 7000 = 7e-4.
    for (const auto& k : cases) {
        const auto pv = position_velocity_from_elements(k, MU);
        ASSERT_TRUE(pv);
        const auto back = elements_from_position_velocity(pv->position, pv->velocity, MU);
        ASSERT_TRUE(back);
        const auto again = position_velocity_from_elements(*back, MU);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(again->position[j], pv->position[j], 1e-7 * k.semi_major_axis);
            EXPECT_NEAR(again->velocity[j], pv->velocity[j], 1e-10 * 10);
        }
        EXPECT_NEAR(back->semi_major_axis, k.semi_major_axis, 1e-8 * k.semi_major_axis);
        EXPECT_NEAR(back->mean_anomaly, k.mean_anomaly, 1e-9);
    }
}

TEST(KeplerianElements, CircularAndEquatorialBranches) {
    // This is the circular speed at r = 7000, so the state has e ≈ 0 and lies in the equatorial
    // plane. The node and periapsis are then undefined, and the conversion must report them as
    // exactly 0.
    const double v = std::sqrt(MU / 7000.0);
    auto k = elements_from_position_velocity({7000, 0, 0}, {0, v, 0}, MU);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->inclination, 0.0);
    EXPECT_EQ(k->ascending_node, 0.0);
    EXPECT_EQ(k->argument_of_periapsis, 0.0);
    EXPECT_NEAR(k->mean_anomaly, 0.0, 1e-12);
    // A point a quarter turn further on, moving in the same prograde direction, must give a mean
    // anomaly of π/2 when measured from the x axis.
    k = elements_from_position_velocity({0, 7000, 0}, {-v, 0, 0}, MU);
    EXPECT_NEAR(k->mean_anomaly, tarvelo::constants::PI / 2, 1e-12);
    // Retrograde equatorial.
    k = elements_from_position_velocity({7000, 0, 0}, {0, -v * 1.1, 0}, MU);
    EXPECT_EQ(k->inclination, tarvelo::constants::PI);
    EXPECT_EQ(k->ascending_node, 0.0);
}

// Each case is built to trip exactly one check. Zero position is rejected first. A purely radial
// velocity gives zero angular momentum. 11 km/s at 7000 km exceeds the escape speed sqrt(2 ×
// 398600.4418 / 7000) ≈ 10.67 km/s, so the state is non-elliptic.
TEST(KeplerianElements, FailuresInOrder) {
    const std::pair<std::pair<Vector3, Vector3>, const char*> cases[] = {
        {{{0, 0, 0}, {0, 0, 0}}, "position magnitude must be positive"},
        {{{7000, 0, 0}, {1, 0, 0}}, "angular momentum magnitude must be positive"},
        {{{7000, 0, 0}, {0, 11.0, 0}}, "non-elliptic state is unsupported"},
    };
    for (const auto& [rv, text] : cases) {
        const auto k = elements_from_position_velocity(rv.first, rv.second, MU);
        ASSERT_FALSE(k);
        EXPECT_EQ(k.error().text, text);
    }
    // With a = 0 and e = 1.5, the semi-major axis message appears, so the axis is checked before
    // eccentricity. The following lines show that e = 1.0, negative values and NaN all fail the
    // [0,1) check.
    EXPECT_EQ(position_velocity_from_elements({0, 1.5, 0, 0, 0, 0}, MU).error().text,
              "semi-major axis must be positive");
    EXPECT_EQ(position_velocity_from_elements({7000, 1.0, 0, 0, 0, 0}, MU).error().text,
              "eccentricity must be in [0,1)");
    EXPECT_EQ(position_velocity_from_elements({7000, -0.1, 0, 0, 0, 0}, MU).error().text,
              "eccentricity must be in [0,1)");
    EXPECT_EQ(position_velocity_from_elements({7000, NAN, 0, 0, 0, 0}, MU).error().text,
              "eccentricity must be in [0,1)");
}

TEST(KeplerianElements, UnwrappedMeanAnomalyAndCircularRadius) {
    // Mean anomalies outside [0, 2π), here 7.0 and −1.0, must place the satellite exactly where
    // their wrapped values do.
    for (double M : {7.0, -1.0}) {
        const auto a = position_velocity_from_elements({7000, 0.3, 0.4, 0.5, 0.6, M}, MU);
        const auto b = position_velocity_from_elements({7000, 0.3, 0.4, 0.5, 0.6, tarvelo::math::wrap_angle(M)}, MU);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a->position[j], b->position[j], 1e-8);
    }
    // With e = 0 the radius must equal a and the speed must equal the circular speed, whatever the
    // three angles and the mean anomaly are.
    const auto c = position_velocity_from_elements({7000, 0.0, 1.0, 2.0, 3.0, 4.0}, MU);
    const auto& r = c->position;
    const auto& v = c->velocity;
    EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 7000.0, 1e-9);
    EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), std::sqrt(MU / 7000.0), 1e-12);
}

// Checks the residual of Kepler's equation E − e·sin E = M to 1e-12, up to e = 0.99, where the
// solver has the hardest time converging.
TEST(KeplerianElements, KeplerSolverAtHighEccentricity) {
    for (double e : {0.0, 0.5, 0.9, 0.99}) {
        for (double M : {0.001, 1.0, 3.0, 5.5}) {
            const double E = solve_kepler(M, e);
            EXPECT_NEAR(E - e * std::sin(E), M, 1e-12) << e << " " << M;
        }
    }
}

}  // namespace keplerian_elements_test
