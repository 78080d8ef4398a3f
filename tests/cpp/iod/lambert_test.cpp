#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "estimation/iod/lambert.hpp"
#include "estimation/iod/universal_variables.hpp"
#include "propagation/two_body.hpp"

namespace {

using namespace tarvelo;
using elements::CartesianState;
using elements::CartesianVector;
using estimation::LambertError;
using estimation::LambertIOD;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double MU = 398600.4418;

CartesianState at(double seconds, CartesianVector position, TimeSystem system = TimeSystem::UTC) {
    CartesianState s;
    s.epoch = ModifiedJulianDate::from_parts(60000, static_cast<std::int64_t>(std::llround(seconds * 1e9)), system);
    s.position = position;
    return s;
}

LambertIOD problem(CartesianVector p1, CartesianVector p2, double tof, bool prograde = true, double mu = MU) {
    return LambertIOD{at(0.0, p1), at(tof, p2), mu, 100, prograde};
}

void expect_vector(const CartesianVector& got, const CartesianVector& want, double tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(Stumpff, SeriesWithinTheThresholdAndClosedFormsOutside) {
    const auto [c2, c3] = estimation::stumpff_c2_c3(0.0);
    EXPECT_EQ(c2, 0.5);
    EXPECT_EQ(c3, 1.0 / 6.0);
    const double z1 = 1e-12, z2 = 2e-12;
    EXPECT_EQ(estimation::stumpff_c2_c3(z1).first, 0.5 - z1 / 24.0 + z1 * z1 / 720.0);
    EXPECT_EQ(estimation::stumpff_c2_c3(z2).first, (1.0 - std::cos(std::sqrt(z2))) / z2);
    // At z = pi^2 and -pi^2 (s = pi): c2 = 2/pi^2, c3 = 1/pi^2; c3(-pi^2) = (sinh pi - pi)/pi^3.
    const double pi2 = std::numbers::pi * std::numbers::pi;
    const auto [p2, p3] = estimation::stumpff_c2_c3(pi2);
    EXPECT_NEAR(p2, 2.0 / pi2, 1e-15);
    EXPECT_NEAR(p3, 1.0 / pi2, 1e-15);
    const auto [n2, n3] = estimation::stumpff_c2_c3(-pi2);
    EXPECT_NEAR(n2, (std::cosh(std::numbers::pi) - 1.0) / pi2, 1e-14);
    EXPECT_NEAR(n3, (std::sinh(std::numbers::pi) - std::numbers::pi) / (pi2 * std::numbers::pi), 1e-14);
}

TEST(UniversalKepler, ZeroStepAndQuarterCircularOrbit) {
    const double sqrt_mu = std::sqrt(MU);
    EXPECT_EQ(*estimation::solve_universal_kepler(0.0, 7000.0, 0.0, 1.0 / 7000.0, sqrt_mu), 0.0);
    // On a circular orbit chi = sqrt(a) * E, so a quarter period gives sqrt(a) * pi / 2.
    const double a = 7000.0;
    const double quarter = 0.5 * std::numbers::pi * std::sqrt(a * a * a / MU);
    for (const double sign : {1.0, -1.0}) {
        const auto chi = estimation::solve_universal_kepler(sign * quarter, a, 0.0, 1.0 / a, sqrt_mu);
        ASSERT_TRUE(chi);
        EXPECT_NEAR(*chi, sign * std::sqrt(a) * std::numbers::pi / 2, 1e-9);
    }
}

TEST(Lambert, CircularQuarterAndThreeQuarterTransfers) {
    const double r = 7000.0;
    const double vc = std::sqrt(MU / r);
    const double period = 2 * std::numbers::pi * std::sqrt(r * r * r / MU);
    const CartesianVector x{r, 0, 0}, y{0, r, 0};
    const auto prograde = problem(x, y, period / 4).solve();
    ASSERT_TRUE(prograde) << prograde.error();
    expect_vector(prograde->v1, {0, vc, 0}, 1e-9);
    expect_vector(prograde->v2, {-vc, 0, 0}, 1e-9);
    // Clockwise over 270 degrees in three quarters of the period: the circular orbit backwards.
    const auto retrograde = problem(x, y, 0.75 * period, false).solve();
    ASSERT_TRUE(retrograde) << retrograde.error();
    expect_vector(retrograde->v1, {0, -vc, 0}, 1e-9);
    expect_vector(retrograde->v2, {vc, 0, 0}, 1e-9);
}

// Curtis, Orbital Mechanics for Engineering Students (2005), Example 5.2: printed to 5 digits.
TEST(Lambert, CurtisExample5_2) {
    const auto s = problem({5000, 10000, 2100}, {-14600, 2500, 7000}, 3600.0, true, 398600.0).solve();
    ASSERT_TRUE(s) << s.error();
    expect_vector(s->v1, {-5.9925, 1.9254, 3.2456}, 1e-4);
    expect_vector(s->v2, {-3.3125, -4.1966, -0.38529}, 1e-4);
}

TEST(Lambert, FailuresInTheirOrder) {
    const CartesianVector x{7000, 0, 0}, y{0, 7000, 0}, zero{0, 0, 0};
    struct Case {
        LambertIOD problem;
        const char* text;
    };
    const Case cases[] = {
        {problem(x, y, 0.0, true, -1.0), "time of flight must be positive"},
        {problem(zero, y, 600.0, true, 0.0), "gravitational parameter must be positive"},
        {problem(zero, y, 600.0), "position vectors must be non-zero"},
        {problem(x, {14000, 0, 0}, 600.0), "transfer angle is 0 or 180 degrees"},
        {problem(x, {-8000, 0, 0}, 600.0), "transfer angle is 0 or 180 degrees"},
        // 270 degrees in 5 s: a hyperbola grazing the centre, below where the flight time is resolved.
        {problem(x, y, 5.0, false),
         "Lambert solver: no single-revolution solution found: the search stopped at z = -512, below which the "
         "flight time is not resolved; the transfer there takes 7.70647 s, longer than the time of flight 5 s, on "
         "an orbit passing within 0.05 km of the centre"},
    };
    for (const auto& c : cases) {
        const auto s = c.problem.solve();
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error(), c.text);
    }
    // Long flights are met by large single-revolution ellipses, and the same 270 degrees in 60 s by
    // a fast hyperbola below the sampled z = -32.
    EXPECT_TRUE(problem(x, y, 40000.0).solve());
    EXPECT_TRUE(problem(x, y, 60.0, false).solve());
}

// Transfers that once came back wrong or refused: 4.3e-7 rad short of 180 degrees (the arccosine
// of the cosine lost the angle, and the arc missed r2 by 1e4 km), and two whose root lies between
// the y = 0 boundary and the first feasible sample of z. Each answer is flown two-body to r2.
TEST(Lambert, NearHalfTurnAndBoundaryBracketedTransfersReachTheirTarget) {
    struct Case {
        CartesianVector r1, r2;
        double tof;
        bool prograde;
    };
    const Case cases[] = {
        {{-6291.6676599960165, 19211.572510915, -30347.101419682294},
         {7683.610305063941, -23461.90510573658, 37061.00715630359},
         285210.087509,
         false},
        {{9235.133738459248, 19484.83661597417, -11358.514195676773},
         {15177.040295516425, -19379.17926259945, 14013.385538332168},
         2791.868377,
         false},
        {{7000, 0, 0}, {0, 7000, 0}, 60.0, true},  // 90 degrees at 165 km/s
    };
    for (const auto& c : cases) {
        const auto s = problem(c.r1, c.r2, c.tof, c.prograde).solve();
        ASSERT_TRUE(s) << s.error();
        const auto flown = propagation::propagate_two_body({c.r1.x, c.r1.y, c.r1.z}, {s->v1.x, s->v1.y, s->v1.z},
                                                           c.tof, MU, 200);
        ASSERT_TRUE(flown);
        expect_vector({flown->position[0], flown->position[1], flown->position[2]}, c.r2, 1e-3);
        expect_vector({flown->velocity[0], flown->velocity[1], flown->velocity[2]}, s->v2, 1e-7);
    }
}

TEST(Lambert, IterationBudgetOfZeroCountsAsOne) {
    auto p = problem({7000, 0, 0}, {0, 7000, 0}, 1500.0);
    p.max_iterations = 0;
    const auto s = p.solve_core();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, LambertError::Kind::NotConverged);
    EXPECT_EQ(s.error().message(),
              "Lambert solver failed to converge: universal variable z did not settle within 1 iterations "
              "(tolerance 1.0e-12); increase max_iterations or check the transfer geometry");
}

TEST(Lambert, EpochsInTwoTimeSystemsWithoutTablesAreAnErrorValue) {
    auto p = problem({7000, 0, 0}, {0, 7000, 0}, 1500.0);
    p.state_2.epoch.time_system = TimeSystem::UT1;
    // Whether or not the tables load in this process, the answer is a value, never a stop.
    const auto s = p.solve_core();
    if (!s) EXPECT_EQ(s.error().kind, LambertError::Kind::EpochConversion);
    p.state_2.epoch.time_system = TimeSystem::TAI;
    p.state_1.epoch.time_system = TimeSystem::TAI;
    EXPECT_TRUE(p.solve_core());
}

}  // namespace
