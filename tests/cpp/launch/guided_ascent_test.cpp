// The guided ascent: the shooting solve lands on the target plane, flight-path angle and speed
// as measured independently from its injection state; its failures name their cause.
#include "events/launch/ascent_profile/guided_ascent.hpp"

#include <cmath>
#include <numbers>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

namespace tarvelo::events {
namespace guided_ascent_test {

constexpr double MU = 398600.4418;
const time::ModifiedJulianDate EPOCH{57750, 0, time::TimeSystem::UTC};

LaunchStage stage(double dry, double propellant, double isp, double thrust) {
    return *LaunchStage::make(dry, {bodies::Tank{"propellant", propellant}}, bodies::Thruster{"engine", {}, thrust, isp});
}

// A 250 t booster at 5 MN under an upper stage; the failure test shrinks the upper stage's
// propellant.
LaunchVehicle two_stage(double upper_propellant = 17000.0) {
    return *LaunchVehicle::make({stage(20000.0, 250000.0, 290.0, 5.0e6), stage(3000.0, upper_propellant, 340.0, 1.5e5)},
                                2000.0);
}

// The pad is at 28.5 degrees north, 80.6 degrees west. lo and hi bound the azimuth corridor in
// radians, as the corridor message below quotes.
bodies::LaunchSite site(double lo = 0.5, double hi = 2.0) {
    elements::GeodeticPosition pad;
    pad.latitude = 28.5 * std::numbers::pi / 180.0;
    pad.longitude = -80.6 * std::numbers::pi / 180.0;
    return *bodies::LaunchSite::make(pad, lo, hi);
}

// Launch azimuths reaching inclination i from latitude phi (spherical trigonometry).
std::pair<double, double> candidates(double inclination, double latitude) {
    // sin(Az) = cos(i) / cos(phi), clamped so that an inclination below the latitude gives the
    // due-east limit; the two answers mirror about pi/2. For i = 0.9 rad from 28.5 degrees, s =
    // 0.6216 / 0.8788 = 0.707, giving about 0.786 and 2.356 rad, and only the first lies in the
    // default corridor [0.5, 2.0].
    const double s = std::clamp(std::cos(inclination) / std::cos(latitude), -1.0, 1.0);
    return {std::asin(s), std::numbers::pi - std::asin(s)};
}

// Circular parking orbit 185 km up, in a plane whose node the nominal ascent misses by 5 mrad.
InjectionTarget parking_target(const LaunchVehicle& vehicle, const bodies::LaunchSite& s, double azimuth) {
    const GravityTurnSteering nominal{{KickTrigger::Kind::Altitude, 2000.0}, std::nullopt, 0.4};
    const auto flown = AscentProfile::fly_to_injection(vehicle, s, EPOCH, nominal, std::nullopt, azimuth, 0.5);
    EXPECT_TRUE(flown.has_value());
    // For h = r x v, atan2(h.x, -h.y) is the node longitude of the nominal flight's plane. The
    // target RAAN is set 0.005 rad off it, so the shooting solve must turn the plane by that much.
    // The target speed is circular at 185 km.
    const Eigen::Vector3d h = flown->state.position.to_eigen().cross(flown->state.velocity->to_eigen());
    InjectionTarget t;
    t.inclination = 0.9;
    t.raan = std::atan2(h.x(), -h.y()) + 0.005;
    t.injection_radius = 6378.137 + 185.0;
    t.injection_speed = std::sqrt(MU / t.injection_radius);
    return t;
}

// The checks are recomputed from the last state alone. The node difference is wrapped into [-pi,
// pi] by remainder, the flight-path angle is asin(r.v / |r||v|), and the speed is compared
// directly.
TEST(GuidedAscent, ConvergesOntoTheParkingPlaneSpeedAndFlightPathAngle) {
    const auto vehicle = two_stage();
    const auto s = site();
    const auto [a1, a2] = candidates(0.9, s.position.latitude);
    const InjectionTarget target = parking_target(vehicle, s, a1);
    const auto solved = solve_guided_ascent(vehicle, s, EPOCH, target, a1, a2, PerformancePriority::Speed);
    ASSERT_TRUE(solved.has_value()) << solved.error().message();
    ASSERT_TRUE(solved->shooting.has_value());
    EXPECT_GE(solved->shooting->first, 1u);
    EXPECT_LT(solved->shooting->second, 1e-6);
    const auto& last = solved->states.back();
    const Eigen::Vector3d r = last.position.to_eigen(), v = last.velocity->to_eigen();
    const Eigen::Vector3d h = r.cross(v);
    const double node = std::remainder(std::atan2(h.x(), -h.y()) - target.raan, 2.0 * std::numbers::pi);
    EXPECT_NEAR(node, 0.0, 1e-6);
    EXPECT_NEAR(std::asin(r.dot(v) / (r.norm() * v.norm())), 0.0, 1e-6);
    EXPECT_NEAR(v.norm(), target.injection_speed, 1e-6);
    EXPECT_EQ(solved->states.front().epoch, EPOCH);
}

TEST(GuidedAscent, FailuresNameTheirCause) {
    const auto s = site();
    const auto [a1, a2] = candidates(0.9, s.position.latitude);
    // A weak upper stage cannot reach circular speed: diagnosed as over budget.
    const auto weak = two_stage(2000.0);
    const auto over = solve_guided_ascent(weak, s, EPOCH, parking_target(two_stage(), s, a1), a1, a2,
                                          PerformancePriority::Speed);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, GuidedAscentError::Kind::InjectionSpeedOverBudget);
    EXPECT_TRUE(over.error().message().starts_with("target injection speed 7.79"));
    // A corridor admitting neither candidate quotes A1 and the corridor.
    const auto narrow = site(3.0, 3.1);
    const auto outside = solve_guided_ascent(two_stage(), narrow, EPOCH, parking_target(two_stage(), s, a1), 1.0, 2.0,
                                             PerformancePriority::Speed);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message(),
              "the launch azimuth 1 rad needed to reach the target inclination is outside the site corridor [3, 3.1] rad");
}

TEST(GuidedAscent, ShootingArgumentsAreCheckedAndLimited) {
    const auto vehicle = two_stage();
    const auto s = site();
    // Residuals take the azimuth 1.2, a kick and a cutoff. A NaN kick is refused with its own
    // text, while an infinite cutoff comes through as the ascent's InvalidCutoff kind.
    const GuidedAscentConfig config{{KickTrigger::Kind::Altitude, 2000.0}, 1e-6, PerformancePriority::Speed};
    const GuidedAscentContext ctx{*AscentProfile::pad_state(s, EPOCH), EPOCH, &vehicle, &s,
                                  parking_target(vehicle, s, 1.2)};
    const auto nan_kick = shooting_plane_residual(config, ctx, 1.2, std::nan(""), 100.0);
    ASSERT_FALSE(nan_kick.has_value());
    EXPECT_EQ(nan_kick.error().message(),
              "ascent evaluation failed during the shooting solve: kick angle NaN rad is not finite and within [0, pi/2]");
    const auto endless = shooting_plane_residual(config, ctx, 1.2, 0.4, HUGE_VAL);
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().ascent.kind, AscentError::Kind::InvalidCutoff);
    // Cutoffs below 0.01 s (NaN too) fly 0.01 s; kicks past pi/2 fly pi/2.
    const auto floor = shooting_plane_residual(config, ctx, 1.2, 0.4, 0.01);
    for (double c : {0.0, -5.0, std::nan("")}) EXPECT_EQ(*shooting_plane_residual(config, ctx, 1.2, 0.4, c), *floor);
    EXPECT_EQ(*shooting_plane_residual(config, ctx, 1.2, 3.0, 100.0),
              *shooting_plane_residual(config, ctx, 1.2, std::numbers::pi / 2.0, 100.0));
    // fly_guided carries the iteration count and residual it is given into `shooting` unchanged,
    // and diagnose_shooting_failure quotes the same pair in its message.
    const auto profile = fly_guided(config, ctx, 1.2, 0.4, 100.0, 7, 0.25);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->shooting, (std::pair<std::uint64_t, double>{7, 0.25}));
    const auto stalled = diagnose_shooting_failure(config, ctx, 7, 1.2, 0.4, 0.25);
    EXPECT_EQ(stalled.message(), "shooting corrector did not converge in 7 iterations (residual norm 0.25)");
}

}  // namespace guided_ascent_test
}  // namespace tarvelo::events
