/*
 * Checks the light-time solver for a target moving at constant velocity. light_time_retarded_state
 * returns a nested result: the outer level succeeds here, and the inner value is empty when the
 * target's own speed is at or above c. light_time_geometry falls back to instantaneous geometry in
 * that case, and its first argument switches the finiteness check on or off. The solved tau is
 * compared with the fixed point of tau = |P - V tau| / c, the partials with central differences of
 * the closed form, and light_time_corrected_state's output with plain geometry.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bodies/sensor/light_time.hpp"
#include "common/constants.hpp"
#include "sensor_fixtures.hpp"

namespace {

using namespace sensor_test;
using tarvelo::bodies::light_time_corrected_state;
using tarvelo::bodies::light_time_geometry;
using tarvelo::bodies::light_time_retarded_state;
using Eigen::Vector3d;
// Speed of light in km/s, so tau comes out in seconds for positions in km and velocities in km/s.
constexpr double c = tarvelo::constants::SPEED_OF_LIGHT_KM_PER_S;

TEST(LightTime, TargetAtRestTakesRangeOverC) {
    const Vector3d p(7000.0, -300.0, 1200.0);
    // The third argument is the target's own velocity. With it zero, tau is range over c and the
    // retarded position is p itself, whatever relative velocity is passed second.
    const auto g = light_time_retarded_state(p, Vector3d(0.1, 0.2, 0.3), Vector3d::Zero());
    ASSERT_TRUE(g && *g);
    EXPECT_NEAR((*g)->tau, p.norm() / c, 1e-18);
    EXPECT_EQ((*g)->retarded_position, p);
    // A precision of 0 makes isApprox demand exact equality with the identity.
    EXPECT_TRUE((*g)->position_partial.isApprox(Eigen::Matrix3d::Identity(), 0.0));
}

// Receding (P.V > 0) and approaching (P.V < 0) targets take the two forms of the root; both
// satisfy |P - V tau| = c tau and equal the fixed point of tau = |P - V tau| / c.
TEST(LightTime, BothRootFormsSolveTheLightTimeEquation) {
    const Vector3d p(20000.0, 15000.0, -4000.0);
    // With sign +1, P.V = 60000 + 37500 - 2000 = 95500 > 0, so the target recedes; sign -1 flips
    // it to approaching.
    for (const double sign : {1.0, -1.0}) {
        const Vector3d v = sign * Vector3d(3.0, 2.5, 0.5);
        const auto g = light_time_retarded_state(p, v, v);
        ASSERT_TRUE(g && *g);
        double tau = 0.0;
        // |v|/c is about 3.94 / 299792 ≈ 1.3e-5, so each pass shrinks the error by that factor and
        // 50 passes reach the double-precision fixed point.
        for (int i = 0; i < 50; ++i) tau = (p - v * tau).norm() / c;
        // The tolerance is 1e-13 relative: |p| ≈ 25318 km gives tau ≈ 0.0845 s and a bound near
        // 8.4e-15 s.
        EXPECT_NEAR((*g)->tau, tau, 1e-17 * tau / 1e-4);
        // Residual of the light-time equation in km, checked directly rather than through the
        // iteration.
        EXPECT_NEAR((p - v * (*g)->tau).norm(), c * (*g)->tau, 1e-9);
    }
}

TEST(LightTime, AtOrAboveLightSpeedFallsBackToInstantaneousGeometry) {
    const Vector3d p(7000.0, 0.0, 0.0);
    const Vector3d w(0.0, 1.0, 0.0);
    const Vector3d v(0.0, c, 0.0);
    // The speed check uses the third argument: w is slow, but v has magnitude exactly c, and
    // exactly c already counts as having no solution.
    const auto solved = light_time_retarded_state(p, w, v);
    ASSERT_TRUE(solved);
    EXPECT_FALSE(*solved);
    // Even with checking on, the fallback returns success with tau 0 instead of an error.
    const auto g = light_time_geometry(true, p, w, v);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->tau, 0.0);
    EXPECT_EQ(g->retarded_position, p);
    EXPECT_EQ(g->position_partial, Eigen::Matrix3d::Identity());
}

TEST(LightTime, NonFiniteInputFailsOnlyWhenEnabled) {
    const Vector3d p(std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0);
    const auto on = light_time_geometry(true, p, Vector3d::Zero(), Vector3d::Zero());
    ASSERT_FALSE(on);
    EXPECT_EQ(on.error().message(), "retarded satellite state is not finite");
    // With checking off, the NaN passes into the retarded position instead of producing an error.
    const auto off = light_time_geometry(false, p, Vector3d::Zero(), Vector3d::Zero());
    ASSERT_TRUE(off);
    EXPECT_TRUE(std::isnan(off->retarded_position.x()));
}

// tau_rate, M and the g vectors against central differences of the closed form itself.
TEST(LightTime, DerivativesMatchFiniteDifferences) {
    const Vector3d p(-5000.0, 9000.0, 2000.0);
    const Vector3d vo(0.3, -0.2, 0.0);
    const Vector3d v(-4.0, -5.0, 3.0);
    // The observer velocity vo stays fixed, so changing vv moves the target velocity and the
    // relative velocity (vv - vo) together. The double dereference is valid because every speed
    // here is far below c.
    const auto at = [&](const Vector3d& pp, const Vector3d& vv) {
        return **light_time_retarded_state(pp, vv - vo, vv);
    };
    const auto g = at(p, v);
    // d tau / dt: move the target along its velocity and the observer along its own.
    const double dt = 1e-2;
    // Over a time step dt the relative position changes by dt times the relative velocity while
    // the target velocity stays put, so this difference estimates d tau / dt.
    const double tau_rate_fd = (at(p + dt * (v - vo), v).tau - at(p - dt * (v - vo), v).tau) / (2 * dt);
    EXPECT_NEAR(g.tau_rate, tau_rate_fd, 1e-12);
    for (int j = 0; j < 3; ++j) {
        const double h = 1e-3;
        const Vector3d e = Vector3d::Unit(j);
        // Column j of position_partial is d retarded_position / d p_j.
        const Vector3d dpr = (at(p + h * e, v).retarded_position - at(p - h * e, v).retarded_position) / (2 * h);
        EXPECT_TRUE(dpr.isApprox(g.position_partial.col(j), 1e-9)) << j;
        const double hv = 1e-4;
        // g1 is the gradient of tau_rate with respect to relative position.
        const double g1_fd = (at(p + h * e, v).tau_rate - at(p - h * e, v).tau_rate) / (2 * h);
        // g2 is the gradient of tau_rate with respect to target velocity, with the relative
        // velocity shifting by the same step because vo is held fixed.
        const double g2_fd = (at(p, v + hv * e).tau_rate - at(p, v - hv * e).tau_rate) / (2 * hv);
        // The 1e-20 floor keeps the check meaningful if g1 is zero.
        EXPECT_NEAR(g.g1(j), g1_fd, 1e-9 * g.g1.norm() + 1e-20) << j;
        EXPECT_NEAR(g.g2(j), g2_fd, 1e-7 * g.g2.norm()) << j;
    }
}

TEST(LightTimeCorrectedState, TargetAtRestKeepsGeometryAndLightSpeedFails) {
    const auto observer = state({6378.0, 0.0, 0.0}, CartesianVector{0.0, 0.4, 0.0});
    TopocentricElements el;
    el.right_ascension = 0.1;
    el.declination = 0.2;
    el.range = 1.0;
    el.right_ascension_rate = 1.0;
    el.declination_rate = 2.0;
    // The target is at rest, so its retarded position equals its current one: the relative
    // position is (622, 100, 50) km.
    const auto still = light_time_corrected_state(el, observer, state({7000.0, 100.0, 50.0}, CartesianVector{}));
    ASSERT_TRUE(still);
    // Right ascension is rebuilt from that geometry, replacing the input 0.1.
    EXPECT_DOUBLE_EQ(*still->right_ascension, std::atan2(100.0, 622.0));
    // The range element keeps its input value here.
    EXPECT_EQ(still->range, 1.0);

    // A target speed of exactly c is rejected, and the message prints the speed.
    const auto fast = light_time_corrected_state(el, observer, state({7000.0, 0.0, 0.0}, CartesianVector{0, 0, c}));
    ASSERT_FALSE(fast);
    EXPECT_EQ(fast.error().message(),
              "target speed 299792.458 km/s is at or above the speed of light; no retarded solution exists");

    // Without observer velocity the input elements come back unchanged, as the kept right
    // ascension 0.1 shows.
    const auto no_velocity = light_time_corrected_state(el, state({6378.0, 0.0, 0.0}, std::nullopt),
                                                        state({7000.0, 0.0, 0.0}, CartesianVector{1, 2, 3}));
    ASSERT_TRUE(no_velocity);
    EXPECT_EQ(no_velocity->right_ascension, 0.1);
}

}  // namespace
