/*
 * Checks the angle reductions, the dividend-signed modulo, the 0 to 2π arctangent and the
 * domain-clamped logarithm and inverse sines.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "math/angles.hpp"
#include "math/safe_functions.hpp"

namespace tarvelo::math {
namespace {

constexpr double PI = std::numbers::pi;

TEST(Angles, ReduceIntoTheirRanges) {
    EXPECT_DOUBLE_EQ(wrap_angle(-0.5), 2 * PI - 0.5);
    EXPECT_DOUBLE_EQ(wrap_angle(7.0), 7.0 - 2 * PI);
    EXPECT_EQ(wrap_degrees(725.0), 5.0);
    EXPECT_EQ(wrap_degrees(-10.0), 350.0);
    EXPECT_DOUBLE_EQ(wrap_delta_angle(1.5 * PI), -0.5 * PI);
    // The lower delta wrap is half-open: π maps to −π.
    EXPECT_EQ(wrap_delta_angle(PI), -PI);
    EXPECT_EQ(wrap_delta_angle(0.25), 0.25);
}

TEST(Angles, UpperDeltaWrapIsClosedAtPlusPi) {
    const struct {
        double delta, wrapped;
    } cases[] = {{PI, PI}, {-PI, PI}, {3.0 * PI, PI}, {1.5 * PI, -0.5 * PI}, {-1.5 * PI, 0.5 * PI},
                 {0.25, 0.25}, {1e-20, 1e-20}, {-PI + 1e-15, -PI + 1e-15}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(wrap_delta_angle_upper(c.delta), c.wrapped) << c.delta;
    EXPECT_EQ(wrap_delta_angle_upper(PI), PI);
    EXPECT_EQ(wrap_delta_angle_upper(-PI), PI);
    EXPECT_EQ(wrap_delta_angle_upper(1e-20), 1e-20);
}

TEST(Angles, ModuloKeepsTheSignOfTheDividend) {
    // Like fmod, the result takes the sign of the dividend: −7 mod 3 = −1 and 7 mod −3 = 1.
    EXPECT_EQ(get_fractional_modulo(-7.0, 3.0), -1.0);
    EXPECT_EQ(get_fractional_modulo(7.0, -3.0), 1.0);
    EXPECT_TRUE(std::isnan(get_fractional_modulo(1.0, 0.0)));
}

TEST(Angles, ActanIsInZeroToTwoPi) {
    // The first argument acts as y: atan2(−1, 0) = −π/2, shifted by 2π to 1.5π.
    EXPECT_DOUBLE_EQ(actan(-1.0, 0.0), 1.5 * PI);
    EXPECT_DOUBLE_EQ(actan(0.0, -1.0), PI);
    EXPECT_DOUBLE_EQ(actan(1.0, 1.0), PI / 4);
}

TEST(SafeFunctions, StayInsideTheirDomain) {
    // Zero and negative inputs clamp to the same finite value, while NaN still passes through.
    EXPECT_EQ(safe_ln(0.0), -690.7755278982137);
    EXPECT_EQ(safe_ln(-5.0), -690.7755278982137);
    EXPECT_DOUBLE_EQ(safe_ln(std::exp(2.0)), 2.0);
    EXPECT_TRUE(std::isnan(safe_ln(NAN)));
    // Arguments outside [−1, 1] are clamped before the inverse cosine or sine.
    EXPECT_EQ(safe_acos(1.0000001), 0.0);
    EXPECT_DOUBLE_EQ(safe_acos(-3.0), PI);
    EXPECT_DOUBLE_EQ(safe_asin(-2.0), -PI / 2);
}

}  // namespace
}  // namespace tarvelo::math
