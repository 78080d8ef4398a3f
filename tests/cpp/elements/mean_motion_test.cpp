/*
 * Checks the conversions between semi-major axis, mean motion, orbital period, and the Kozai and
 * Brouwer forms of mean motion. It also checks how each function treats zero, negative, infinite
 * and NaN input.
 */
#include "elements/mean_motion.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mean_motion_test {

using namespace tarvelo::elements;
constexpr double MU = 398600.4418;

TEST(MeanMotion, SemiMajorAxisRoundTrip) {
    // Worked value: sqrt(MU / 7000³) ≈ 1.078e-3 rad/s. Multiplied by 86400 / 2π, this gives ≈
    // 14.8237 rev/day, and the rev/day inverse returns 7000.
    const double n = *mean_motion_from_semi_major_axis(7000.0, MU);
    EXPECT_NEAR(n, 14.8237, 1e-4);
    EXPECT_NEAR(*semi_major_axis_from_mean_motion_rev_day(n, MU), 7000.0, 1e-9);
    EXPECT_EQ(mean_motion_from_semi_major_axis(0.0, MU).error().text, "Semi-major axis must be positive");
    EXPECT_EQ(semi_major_axis_from_mean_motion(-1.0, MU).error().text, "Mean motion must be positive");
    EXPECT_EQ(semi_major_axis_from_mean_motion(0.0, MU).error().text, "Mean motion must be positive");
    // NaN mean motion gets past the positivity check and comes back as a NaN value rather than an
    // error.
    EXPECT_TRUE(std::isnan(*semi_major_axis_from_mean_motion(NAN, MU)));
}

TEST(MeanMotion, OrbitalPeriodFallsBackTo5400) {
    // For a zero, negative, infinite or NaN axis, orbital_period returns 5400 instead of failing.
    // For valid input it uses 2π·sqrt(a³/398600.4415), not MU.
    for (double a : {0.0, -0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) EXPECT_EQ(orbital_period(a), 5400.0);
    EXPECT_DOUBLE_EQ(orbital_period(6378.1363), 6.283185307179586 * std::sqrt(std::pow(6378.1363, 3) / 398600.4415));
    // Unlike orbital_period, these functions return NaN for an invalid axis rather than falling
    // back.
    EXPECT_TRUE(std::isnan(keplerian_period(0.0, MU)));
    EXPECT_TRUE(std::isnan(mean_motion_rev_day(-1.0, MU)));
}

TEST(MeanMotion, KozaiBrouwerPair) {
    const double brouwer = kozai_to_brouwer(0.001, 0.9, 15.5);
    // The sgp4 package (2.27, pure-Python Satrec, WGS-72): no_unkozai of these elements, in rev/day.
    EXPECT_NEAR(brouwer, 15.49823472729777, 15.5 * 1e-13);
    EXPECT_NEAR(brouwer_to_kozai(0.001, 0.9, brouwer), 15.5, 15.5 * 1e-12);
    // At the critical inclination the correction vanishes.
    const double critical = std::acos(std::sqrt(1.0 / 3.0));
    EXPECT_NEAR(kozai_to_brouwer(0.01, critical, 14.0), 14.0, 1e-12);
    EXPECT_NEAR(brouwer_to_kozai(0.01, critical, 14.0), 14.0, 1e-12);
    EXPECT_LT(kozai_to_brouwer(0.01, 0.3, 14.0), 14.0);
    EXPECT_GT(kozai_to_brouwer(0.01, 1.5, 14.0), 14.0);
}

}  // namespace mean_motion_test
