// The closed-form relative motion: the edge cases whose answers are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "propagation/targeting/clohessy_wiltshire.hpp"

namespace tarvelo::propagation {
namespace {

// At this rate the relative period 2π/kN is about 5712 s, so the times used below (123 s, 1000 s,
// 1234 s, 5000 s) all fall inside one revolution.
constexpr double kN = 0.0011;  // rad/s, a low-Earth chief
const time::ModifiedJulianDate kEpoch{60000, 0, time::TimeSystem::UTC};

// Negative zero, NaN and infinity are refused along with zero and negatives, while 5e-324, the
// smallest positive subnormal double, is accepted: there is no lower bound above zero.
TEST(ClohessyWiltshire, RefusesMeanMotionsThatAreNotFinitePositive) {
    for (const double n : {0.0, -0.0, -0.001, std::nan(""), double{INFINITY}}) {
        const auto model = ClohessyWiltshireModel::create(n);
        ASSERT_FALSE(model.has_value()) << n;
        EXPECT_EQ(model.error().kind, TargetingErrorKind::InvalidMeanMotion);
    }
    EXPECT_TRUE(ClohessyWiltshireModel::create(5e-324).has_value());
    EXPECT_EQ(ClohessyWiltshireModel::create(-0.001).error().message(),
              "mean motion -0.001000 rad/s must be finite and strictly positive");
    // A negative semi-major axis makes the mean-motion square root NaN, and the message prints it
    // as NaN rather than failing some other way.
    EXPECT_EQ(ClohessyWiltshireModel::from_semi_major_axis(-7000.0, 398600.4418).error().message(),
              "mean motion NaN rad/s must be finite and strictly positive");
}

// With no elapsed time the position comes back unchanged, but the RIC velocity is the Hill rate
// minus the frame rotation: x' − n·y = 0.01 − 0.0011·2 = 0.0078 and y' + n·x = 0.02 + 0.0011 =
// 0.0211, with z' untouched.
TEST(ClohessyWiltshire, ZeroElapsedConvertsTheVelocityOnly) {
    const ClohessyWiltshireModel model{kN};
    const HillState h{1.0, 2.0, 3.0, 0.01, 0.02, 0.03};
    const auto s = model.propagate(h, 0.0, kEpoch);
    EXPECT_EQ(s.reference_frame, frames::ReferenceFrame::RIC);
    EXPECT_EQ(s.epoch, kEpoch);
    EXPECT_EQ(s.position, (elements::CartesianVector{1.0, 2.0, 3.0}));
    EXPECT_DOUBLE_EQ(s.velocity->x, 0.01 - kN * 2.0);
    EXPECT_DOUBLE_EQ(s.velocity->y, 0.02 + kN * 1.0);
    EXPECT_DOUBLE_EQ(s.velocity->z, 0.03);
}

// An in-track Hill rate of −1.5·n·x₀ cancels the periodic terms and leaves only secular drift: x
// returns to 1 and y falls by 3π per period. The RIC velocities are then −n·y for x (Hill x' is
// zero) and −1.5n + n = −0.5n for y.
TEST(ClohessyWiltshire, RadialOffsetDriftsInTrackByThreePiPerPeriod) {
    const ClohessyWiltshireModel model{kN};
    const auto s = model.propagate({1.0, 0.0, 0.0, 0.0, -1.5 * kN, 0.0}, model.relative_period(), kEpoch);
    EXPECT_NEAR(s.position.x, 1.0, 1e-12);
    EXPECT_NEAR(s.position.y, -3.0 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(s.velocity->x, -kN * s.position.y, 1e-15);
    EXPECT_NEAR(s.velocity->y, -0.5 * kN, 1e-15);
    EXPECT_NEAR(s.velocity->z, 0.0, 1e-18);
}

// A unit cross-track offset with no rate moves as cos(n·t), independent of the in-plane terms, and
// returns to 1 after one relative period.
TEST(ClohessyWiltshire, CrossTrackMotionIsHarmonic) {
    const ClohessyWiltshireModel model{kN};
    for (const double t : {123.0, 1000.0, model.relative_period()}) {
        const auto s = model.propagate({0.0, 0.0, 1.0, 0.0, 0.0, 0.0}, t, kEpoch);
        EXPECT_NEAR(s.position.z, std::cos(kN * t), 1e-12) << t;
    }
}

TEST(ClohessyWiltshire, BackwardsUndoesForwards) {
    const ClohessyWiltshireModel model{kN};
    const HillState h{0.3, -1.2, 0.4, 1e-4, -2e-4, 3e-5};
    const auto out = model.transition(h, 2345.0);
    const auto back = model.transition(out, -2345.0);
    // The tolerance scales with each component's size, so that kilometre-scale positions and 1e-4
    // km/s rates are both checked to about 12 digits.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], h[i], 1e-12 * (1.0 + std::abs(h[i]))) << i;
    // The transition matrix for −t must invert the one for +t.
    const Matrix6 product = model.state_transition_matrix(-2345.0) * model.state_transition_matrix(2345.0);
    EXPECT_TRUE(product.isIdentity(1e-10));
}

TEST(ClohessyWiltshire, DeterminantAndCrossTrackTermAtHalfAndWholePeriods) {
    const ClohessyWiltshireModel model{kN};
    const double half = model.relative_period() / 2.0;
    // The in-plane determinant is 16/n² at half a period and zero at a whole period. Both
    // tolerances are scaled by 1/n² because the determinant carries units of time squared.
    EXPECT_NEAR(model.in_plane_determinant(half), 16.0 / (kN * kN), 1e-6 / (kN * kN));
    EXPECT_NEAR(model.in_plane_determinant(2.0 * half), 0.0, 1e-6 / (kN * kN));
    EXPECT_NEAR(model.cross_track_term(half), 0.0, 1e-9);
    // The determinant of the position-from-velocity block equals the closed form.
    for (const double t : {10.0, 1234.0, 5000.0}) {
        const auto rv = model.position_from_velocity(t);
        // The top-left 2×2 block of the position-from-velocity matrix is the radial/in-track part
        // that the closed-form determinant describes.
        const double determinant = rv.topLeftCorner<2, 2>().determinant();
        EXPECT_NEAR(determinant, model.in_plane_determinant(t), 1e-9 * std::abs(determinant) + 1e-9);
    }
}

TEST(ClohessyWiltshire, ChiefStateByVisViva) {
    const double mu = 398600.4418, r = 7000.0, v = std::sqrt(mu / r);
    const elements::CartesianState chief{kEpoch, {r, 0.0, 0.0}, elements::CartesianVector{0.0, v, 0.0}};
    // At circular speed √(μ/r) the chief's mean motion is √(μ/r³).
    EXPECT_NEAR(ClohessyWiltshireModel::from_chief_state(chief, mu)->mean_motion, std::sqrt(mu / (r * r * r)), 1e-15);
    // √2 times circular speed is escape speed, so the orbit has zero energy and no finite
    // semi-major axis. The refusal therefore carries a mean motion of about 0.
    const elements::CartesianState escape{kEpoch, {r, 0.0, 0.0}, elements::CartesianVector{0.0, v * std::sqrt(2.0), 0.0}};
    const auto refused = ClohessyWiltshireModel::from_chief_state(escape, mu);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NEAR(refused.error().value, 0.0, 1e-15);
    // A chief state built with only a position is refused for its missing velocity.
    EXPECT_EQ(ClohessyWiltshireModel::from_chief_state({kEpoch, {r, 0.0, 0.0}}, mu).error().kind,
              TargetingErrorKind::MissingVelocity);
}

}  // namespace
}  // namespace tarvelo::propagation
