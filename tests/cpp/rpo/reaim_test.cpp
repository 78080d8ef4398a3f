// Re-aiming a Lambert leg against truth: a two-body chaser needs no re-solve, a J2 chaser
// contracts its miss below the default tolerance, and an empty budget only measures the leg.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/data_dir.hpp"
#include "bodies/earth_model.hpp"
#include "bodies/satellite/maneuver.hpp"
#include "estimation/iod/lambert.hpp"
#include "propagation/rpo/far_field/reaim.hpp"

namespace tarvelo::propagation {
namespace reaim_test {

using Eigen::Vector3d;
using elements::CartesianState;
using elements::CartesianVector;

const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);
// 2017-01-15T00:00:00 UTC: inside the fixture tables.
const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
const double MU = bodies::egm_2008().mu;

time::ModifiedJulianDate at(double seconds) { return add_seconds(T0, seconds); }

// Point-mass gravity (degree 0) or the degree-2 field, nothing else, integrated tightly.
IntegratorSettings gravity_only(std::uint32_t degree) {
    auto s = IntegratorSettings::new_dp54(PerformancePriority::Precision);
    auto& f = s.force_model;
    f.gravity_order = degree;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    f.gravity_model = bodies::EarthGravityModel::EGM2008;
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    s.absolute_tolerance = 1e-13;
    s.relative_tolerance = 1e-13;
    return s;
}

// A circular orbit of radius a inclined by 0.9 rad, at argument of latitude u.
CartesianState circular(double a, double u, const time::ModifiedJulianDate& epoch) {
    const double speed = std::sqrt(MU / a);
    const double ci = std::cos(0.9), si = std::sin(0.9);
    return {epoch, CartesianVector{a * std::cos(u), a * std::sin(u) * ci, a * std::sin(u) * si},
            CartesianVector{-speed * std::sin(u), speed * std::cos(u) * ci, speed * std::cos(u) * si}, std::nullopt,
            frames::ReferenceFrame::TEME};
}

bodies::Satellite chaser(std::uint32_t degree) {
    bodies::Satellite s;
    s.integrator = Integrator(gravity_only(degree));
    return std::move(s).with_cartesian_state(circular(6900.0, 0.0, T0));
}

// A 40-minute two-body transfer from the chaser's start to a circular orbit 100 km higher.
LambertLeg leg() {
    const CartesianState from = circular(6900.0, 0.0, T0);
    const CartesianState to = circular(7000.0, 2.4, at(2400.0));
    const auto transfer = *estimation::LambertIOD{from, to, MU, 100, true}.solve_core();
    return {transfer.v1 - *from.velocity, *to.velocity - transfer.v2, to.position, *to.velocity, T0, at(2400.0)};
}

TEST(ReaimLeg, TwoBodyTruthNeedsNoReSolve) {
    const LambertLeg uncorrected = leg();
    const auto result = *reaim_leg(chaser(0), uncorrected, uncorrected.aim_point, MU, 6, DEFAULT_REAIM_TOLERANCE);
    ASSERT_EQ(result.misses.size(), 1u);
    EXPECT_EQ(result.iterations(), 0u);
    EXPECT_LT(result.final_miss(), 1e-6);
    EXPECT_EQ(result.leg, uncorrected);
}

TEST(ReaimLeg, J2TruthContractsBelowTheTolerance) {
    const LambertLeg uncorrected = leg();
    const bodies::Satellite j2 = chaser(2);
    const auto result = *reaim_leg(j2, uncorrected, uncorrected.aim_point, MU, DEFAULT_REAIM_ITERATIONS,
                                   DEFAULT_REAIM_TOLERANCE);
    EXPECT_GT(result.misses.front(), 1.0);  // J2 moves a 40-minute arc by kilometres
    EXPECT_GE(result.iterations(), 1u);
    for (std::size_t i = 1; i < result.misses.size(); ++i) EXPECT_LT(result.misses[i], result.misses[i - 1]);
    EXPECT_LE(result.final_miss(), DEFAULT_REAIM_TOLERANCE);
    EXPECT_EQ(result.leg.departure_epoch, uncorrected.departure_epoch);
    EXPECT_EQ(result.leg.arrival_epoch, uncorrected.arrival_epoch);
    EXPECT_EQ(result.leg.arrival_velocity, uncorrected.arrival_velocity);
    EXPECT_NE(result.leg.aim_point, uncorrected.aim_point);

    // Flown again, independently of the loop, the corrected leg lands where the loop says.
    bodies::Satellite flown = j2.clone();
    const auto flight =
        *bodies::trial_flight(flown, result.leg.get_trial_burns(), result.leg.arrival_epoch, frames::ReferenceFrame::TEME, true);
    EXPECT_NEAR(flight.arrival_state.position.distance(uncorrected.aim_point), result.final_miss(), 1e-9);
    // The caller's satellite was only read.
    EXPECT_FALSE(j2.ephemeris);
}

TEST(ReaimLeg, AnEmptyBudgetOnlyMeasures) {
    const LambertLeg uncorrected = leg();
    const auto spent = reaim_leg(chaser(2), uncorrected, uncorrected.aim_point, MU, 0, DEFAULT_REAIM_TOLERANCE);
    ASSERT_FALSE(spent);
    EXPECT_EQ(spent.error().kind, TargetingErrorKind::IterationLimitReached);
    EXPECT_EQ(spent.error().index, 0u);
    EXPECT_TRUE(spent.error().is_runtime_failure());
    EXPECT_EQ(reaim_leg(chaser(0), uncorrected, uncorrected.aim_point, MU, 0, DEFAULT_REAIM_TOLERANCE)->iterations(), 0u);
}

}  // namespace reaim_test
}  // namespace tarvelo::propagation
