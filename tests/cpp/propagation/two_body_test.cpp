/*
 * These tests check propagate_two_body, which takes a position, velocity, time step, gravitational
 * parameter and iteration cap and returns a state or an error string. They cover a published
 * worked example, a circular orbit that closes after one period, a hyperbola that returns to its
 * start when run back and keeps its energy, and the exactly parabolic case. They also check the
 * error texts for a cap too small for the χ iteration, a zero radius, a negative mu and non-finite
 * inputs, which are refused before any iteration.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "propagation/two_body.hpp"

namespace tarvelo::propagation {
namespace {

// Earth's gravitational parameter in km^3/s^2, so positions are in km, velocities in km/s and
// times in seconds.
constexpr double mu = 398600.4418;

TEST(TwoBody, ValladoKeplerExample) {
    // Vallado, Fundamentals of Astrodynamics and Applications, Example 2-4 (KEPLER).
    const auto s = propagate_two_body({1131.340, -2282.343, 6672.423}, {-5.64305, 4.30333, 2.42879}, 40.0 * 60.0, mu, 50);
    ASSERT_TRUE(s.has_value()) << s.error();
    const std::array<double, 3> r{-4219.7527, 4363.0292, -3958.7666};
    const std::array<double, 3> v{3.689866, -1.916735, -6.112511};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(s->position[i], r[i], 1e-3);
        EXPECT_NEAR(s->velocity[i], v[i], 1e-6);
    }
}

TEST(TwoBody, ClosedOrbitsAndBackwardHyperbola) {
    // A circular orbit returns after one period.
    const double radius = 7000.0;
    const double speed = std::sqrt(mu / radius);
    // For a radius of 7000 km the period is about 5828 s.
    const double period = 2.0 * std::numbers::pi * std::sqrt(radius * radius * radius / mu);
    const auto circle = propagate_two_body({radius, 0, 0}, {0, speed, 0}, period, mu, 50);
    ASSERT_TRUE(circle.has_value());
    EXPECT_NEAR(circle->position[0], radius, 1e-6);
    EXPECT_NEAR(circle->position[1], 0.0, 1e-6);
    EXPECT_NEAR(circle->velocity[1], speed, 1e-9);

    // A hyperbola forward then backward returns to its start; energy is kept.
    const std::array<double, 3> r0{7000.0, 100.0, -50.0}, v0{0.5, 12.0, 1.0};
    const auto forward = propagate_two_body(r0, v0, 3600.0, mu, 100);
    ASSERT_TRUE(forward.has_value());
    const auto back = propagate_two_body(forward->position, forward->velocity, -3600.0, mu, 100);
    ASSERT_TRUE(back.has_value());
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back->position[i], r0[i], 1e-6);
    auto energy = [](const auto& r, const auto& v) {
        return (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / 2 - mu / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    };
    EXPECT_NEAR(energy(forward->position, forward->velocity), energy(r0, v0), 1e-9);

    // Exactly parabolic energy takes the parabolic start and still solves Kepler's equation.
    const double escape = std::sqrt(2.0 * mu / radius);
    const auto parabola = propagate_two_body({radius, 0, 0}, {0, escape, 0}, 600.0, mu, 100);
    ASSERT_TRUE(parabola.has_value());
    EXPECT_NEAR(energy(parabola->position, parabola->velocity), 0.0, 1e-9);
}

TEST(TwoBody, IterationLimitsAndFailures) {
    const std::array<double, 3> r0{7000, 0, 0}, v0{0, 7.5, 0};
    // A zero step succeeds with a cap of 0 and returns the inputs unchanged.
    const auto same = propagate_two_body(r0, v0, 0.0, mu, 0);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->position, r0);
    EXPECT_EQ(same->velocity, v0);
    // For a nonzero step, a cap of 0 or 1 is too small, and the message names the cap.
    for (const std::uint32_t n : {0u, 1u}) {
        const auto s = propagate_two_body(r0, v0, 60.0, mu, n);
        ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error(), "two-body propagation: χ iteration failed to converge within " + std::to_string(n) + " iterations");
    }
    EXPECT_EQ(propagate_two_body({0, 0, 0}, v0, 60.0, mu, 10).error(),
              "two-body propagation requires non-zero initial radius");
    // A negative mu is refused; its message is not checked.
    EXPECT_FALSE(propagate_two_body(r0, v0, 60.0, -mu, 10).has_value());
}

TEST(TwoBody, NonFiniteInputIsRefusedBeforeIterating) {
    // With this many iterations allowed, a refusal that came only after iterating would never come.
    constexpr std::uint64_t endless = 1'000'000'000'000;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::array<double, 3> r0{7000, 0, 0}, v0{0, 7.5, 0};
    struct Case {
        std::array<double, 3> r, v;
        double dt, mu;
        std::string message;
    };
    // Non-finite values print as inf, -inf and NaN, and vectors print in parentheses. The NaN
    // position is refused even with a zero step, which otherwise returns at once.
    const Case cases[] = {
        {r0, v0, inf, mu, "two-body propagation requires a finite dt, got inf"},
        {r0, v0, -inf, mu, "two-body propagation requires a finite dt, got -inf"},
        {r0, v0, nan, mu, "two-body propagation requires a finite dt, got NaN"},
        {r0, v0, 60.0, inf, "two-body propagation requires a finite mu, got inf"},
        {{7000, nan, 0}, v0, 0.0, mu, "two-body propagation requires a finite position, got (7000, NaN, 0)"},
        {r0, {0, 7.5, -inf}, 60.0, mu, "two-body propagation requires a finite velocity, got (0, 7.5, -inf)"},
    };
    for (const auto& c : cases) EXPECT_EQ(propagate_two_body(c.r, c.v, c.dt, c.mu, endless).error(), c.message);
}

}  // namespace
}  // namespace tarvelo::propagation
