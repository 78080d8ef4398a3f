// The chief arc and the plan corrector flown against a two-body numerical propagator, checked
// with the universal-variable Kepler solution of the same impulses and the rocket equation.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/data_dir.hpp"
#include "bodies/earth_model.hpp"
#include "frames/ric.hpp"
#include "propagation/targeting/plan_corrector.hpp"
#include "propagation/two_body.hpp"

namespace tarvelo::propagation {
namespace {

using Eigen::Vector3d;
using elements::CartesianState;
using elements::CartesianVector;

// Every test in this file reads the fixture tables, and T0 lies within them.
const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);
// 2017-01-15T00:00:00 UTC: inside the fixture tables.
const time::ModifiedJulianDate T0 = time::ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
const double MU = bodies::egm_2008().mu;
const double RADIUS = 7000.0;
// N is the circular mean motion at 7000 km, and PERIOD is 2π/N. Both use the EGM2008 μ, so the
// Clohessy–Wiltshire model, the integrator and the Kepler solution share one gravitational
// parameter.
const double N = std::sqrt(MU / (RADIUS * RADIUS * RADIUS));
const double PERIOD = 2.0 * M_PI / N;

time::ModifiedJulianDate at(double seconds) { return add_seconds(T0, seconds); }

// Gravity order zero with tides, drag, radiation pressure, shadow and third bodies all off leaves
// point-mass gravity only. The tolerances of 1e-13 bring the numerical propagation close enough to
// the universal-variable Kepler solution to compare residuals at 1e-6 km.
IntegratorSettings two_body() {
    auto s = IntegratorSettings::new_dp54(PerformancePriority::Precision);
    auto& f = s.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    f.gravity_model = bodies::EarthGravityModel::EGM2008;
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    s.absolute_tolerance = 1e-13;
    s.relative_tolerance = 1e-13;
    return s;
}

CartesianState teme(const Vector3d& r, const Vector3d& v, const time::ModifiedJulianDate& epoch = T0) {
    return {epoch, CartesianVector::from_eigen(r), CartesianVector::from_eigen(v), std::nullopt, frames::ReferenceFrame::TEME};
}

bodies::Satellite satellite(const CartesianState& state) {
    bodies::Satellite s;
    s.integrator = Integrator(two_body());
    return std::move(s).with_cartesian_state(state);
}

const Vector3d CHIEF_R{RADIUS, 0.0, 0.0};
// The chief is on a circular orbit at 7000 km, with its velocity tilted 0.5 rad out of the x–y
// plane so that the orbit plane is inclined.
const Vector3d CHIEF_V = std::sqrt(MU / RADIUS) * Vector3d(0.0, std::cos(0.5), std::sin(0.5));
// The rotation maps inertial vectors into RIC. Its transpose, as used in chaser_state and in the
// Kepler check, maps RIC vectors back to inertial.
Eigen::Matrix3d ric_of(const Vector3d& r, const Vector3d& v) { return *frames::ric_rotation(r, v); }

// The chaser 0.4 km up, 2 km behind and 0.3 km out of plane, drifting.
const Vector3d REL_R{0.4, -2.0, 0.3};
const Vector3d REL_V{1e-4, 2e-4, -1e-4};
CartesianState chaser_state() {
    const Eigen::Matrix3d to_inertial = ric_of(CHIEF_R, CHIEF_V).transpose();
    return teme(CHIEF_R + to_inertial * REL_R, CHIEF_V + to_inertial * REL_V);
}

// This schedule has burns at T0 and 0.3 periods, then arrival at 0.55 periods, 0.5 km behind the
// chief. The position tolerance is 2 m per axis and the relative-velocity tolerance is 2e-6 km/s
// about zero.
ManeuverPlanAssembler assembler() {
    const auto relative = chaser_state().relative_to(teme(CHIEF_R, CHIEF_V), frames::RelativeFrame::Rotating);
    RelativeWaypointTarget target{RelativeVelocityConstraint{{0.0, 0.0, 0.0}, {2e-6, 2e-6, 2e-6}}, {0.0, -0.5, 0.0},
                                  {0.002, 0.002, 0.002}};
    return {ClohessyWiltshireModel{N}, *relative, {T0, at(0.3 * PERIOD)}, target, at(0.55 * PERIOD)};
}

TwoBodyState kepler(const Vector3d& r, const Vector3d& v, double dt) {
    // The result is dereferenced unchecked, so a failed Kepler solve here would be undefined
    // behaviour rather than a test failure.
    return *propagate_two_body({r.x(), r.y(), r.z()}, {v.x(), v.y(), v.z()}, dt, MU, 200);
}
Vector3d vec(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

TEST(ChiefArc, PropagatesEachDistinctEpochOnceAndLooksUpExactly) {
    const auto chief = satellite(teme(CHIEF_R, CHIEF_V));
    // Duplicate epochs are propagated once and stored sorted, so four requests give two
    // propagations and the epochs {T0, T0+600 s}.
    const auto arc = ChiefArc::build(chief, {at(600.0), T0, at(600.0), T0});
    ASSERT_TRUE(arc.has_value()) << arc.error().message();
    EXPECT_EQ(arc->propagation_count, 2u);
    EXPECT_EQ(arc->epochs, (std::vector{T0, at(600.0)}));
    // Lookup is exact: an epoch between the built ones yields no rotation rather than an
    // interpolated one.
    EXPECT_FALSE(arc->to_inertial(at(300.0), {1.0, 0.0, 0.0}).has_value());
    const auto radial = arc->to_inertial(at(600.0), {1.0, 0.0, 0.0});
    const auto& state = arc->states[1];
    // At each stored epoch the radial unit vector is the normalised chief position and the
    // cross-track vector is the orbit normal r×v.
    EXPECT_NEAR((radial->to_eigen() - state.position.to_eigen().normalized()).norm(), 0.0, 1e-15);
    const auto normal = arc->to_inertial(T0, {0.0, 0.0, 1.0});
    EXPECT_NEAR((normal->to_eigen() - CHIEF_R.cross(CHIEF_V).normalized()).norm(), 0.0, 1e-15);
    EXPECT_EQ(ChiefArc::build(chief, {})->propagation_count, 0u);
    // An epoch with the same day and nanosecond fields but tagged TAI is not found, so lookup
    // compares the time system as well as the fields.
    const time::ModifiedJulianDate tai{T0.days, T0.nanoseconds, time::TimeSystem::TAI};
    EXPECT_FALSE(arc->find(tai).has_value());
}

TEST(PlanCorrector, ImpulsiveCorrectionMeetsTheTargetAndAgreesWithKepler) {
    const auto chief = satellite(teme(CHIEF_R, CHIEF_V));
    const auto chaser = satellite(chaser_state());
    auto corrector = ManeuverPlanCorrector::create(assembler(), chaser, chief);
    ASSERT_TRUE(corrector.has_value()) << corrector.error().message();
    // The chief is propagated to three distinct epochs: the two burns and the arrival.
    EXPECT_EQ(corrector->chief_arc.propagation_count, 3u);
    const auto plan = corrector->correct();
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    const auto& record = *plan->correction;
    EXPECT_EQ(record.stage, CorrectionStage::IMPULSIVE);
    EXPECT_LE(record.residual_ratio, 1.0);
    EXPECT_GE(record.iterations, 1u);
    // In the impulsive stage each iteration costs exactly one truth propagation.
    EXPECT_EQ(record.iterations, record.truth_propagations);
    EXPECT_EQ(record.fuel_consumed, 0.0);
    EXPECT_EQ(record.burn_duration_fraction, 0.0);
    EXPECT_FALSE(plan->feasibility.has_value());
    ASSERT_TRUE(record.velocity_residual.has_value());

    // Fly the same impulses with the Kepler solution, rotated with the chief's own axes.
    const double burns[] = {0.0, 0.3 * PERIOD}, arrival = 0.55 * PERIOD;
    // The loop advances the chaser to each burn time, then adds that burn's Δv. The Δv is given in
    // RIC, so it is rotated to inertial with the chief's axes at that same instant.
    Vector3d r = chaser_state().position.to_eigen(), v = chaser_state().velocity->to_eigen();
    double t = 0.0;
    for (int i = 0; i < 2; ++i) {
        const auto moved = kepler(r, v, burns[i] - t);
        const auto chief_then = kepler(CHIEF_R, CHIEF_V, burns[i]);
        r = vec(moved.position);
        v = vec(moved.velocity) + ric_of(vec(chief_then.position), vec(chief_then.velocity)).transpose() *
                                      plan->delta_vs[static_cast<std::size_t>(i)].to_eigen();
        t = burns[i];
    }
    const auto end = kepler(r, v, arrival - t);
    const auto chief_end = kepler(CHIEF_R, CHIEF_V, arrival);
    const Eigen::Matrix3d rotation = ric_of(vec(chief_end.position), vec(chief_end.velocity));
    // The residual is the target minus what was achieved, in the chief's RIC at arrival. The
    // velocity target is zero, so its miss is just the negated relative velocity.
    const Vector3d miss = Vector3d(0.0, -0.5, 0.0) - rotation * (vec(end.position) - vec(chief_end.position));
    const Vector3d velocity_miss = -(rotation * (vec(end.velocity) - vec(chief_end.velocity)));
    // Agreement to 1e-6 km and 1e-9 km/s shows the corrector's residual is that of a point-mass
    // flight of the returned impulses.
    EXPECT_LT((miss - record.position_residual.to_eigen()).norm(), 1e-6);
    EXPECT_LT((velocity_miss - record.velocity_residual->to_eigen()).norm(), 1e-9);
    // The floor is that of the corrected plan.
    EXPECT_EQ(record.achievable_error, AchievableErrorFloor::estimate(*plan, N, at(arrival), 0.01));
}

// The chaser carries 500 kg: 400 kg dry plus 100 kg of propellant. It has one 20 N thruster with a
// specific impulse of 220 s, drawing from that tank.
TEST(PlanCorrector, FiniteStageConvergesAndSpendsTheRocketEquationPropellant) {
    auto chaser = satellite(chaser_state());
    chaser.dry_mass = 400.0;
    chaser.tanks = {{"tank", 100.0}};
    chaser.thrusters = {{"main", {{"tank", 1.0}}, 20.0, 220.0}};
    chaser.mass = 500.0;
    chaser.maneuver_limits = bodies::ManeuverLimits{1.0, 1e4, 0.0};
    const auto chief = satellite(teme(CHIEF_R, CHIEF_V));
    auto corrector = ManeuverPlanCorrector::create(assembler(), chaser, chief);
    ASSERT_TRUE(corrector.has_value()) << corrector.error().message();
    EXPECT_EQ(corrector->with_thruster("spare").error().message(),
              "the satellite carries no thruster named spare; name one it carries");
    const auto finite = corrector->with_thruster("main");
    ASSERT_TRUE(finite.has_value());
    // The impulsive result is needed only for its iteration count. The finite stage's truth
    // propagations are counted as the impulsive iterations plus its own.
    const auto impulsive = corrector->correct();
    const auto plan = finite->correct();
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    const auto& record = *plan->correction;
    EXPECT_EQ(record.stage, CorrectionStage::FINITE);
    EXPECT_LE(record.residual_ratio, 1.0);
    EXPECT_EQ(record.truth_propagations, impulsive->correction->iterations + record.iterations);
    // Propellant of the plan's impulses by the rocket equation, burns in time order from 500 kg.
    const double exhaust = 220.0 * 9.80665e-3;
    double mass = 500.0, fuel = 0.0, longest = 0.0;
    for (const auto& dv : plan->delta_vs) {
        // Each burn spends m(1 − e^(−Δv/vₑ)) from the mass remaining after the previous burns.
        const double spent = mass * (1.0 - std::exp(-dv.magnitude() / exhaust));
        // The burn duration is the propellant spent divided by the mass flow F/(Isp·g₀) =
        // 20/(220·9.80665), about 9.27e-3 kg/s. The longest burn over one period gives the
        // expected duration fraction.
        longest = std::max(longest, spent / (20.0 / (220.0 * 9.80665)));
        fuel += spent;
        mass -= spent;
    }
    EXPECT_NEAR(record.fuel_consumed / fuel, 1.0, 1e-3);
    EXPECT_NEAR(record.burn_duration_fraction / (longest / PERIOD), 1.0, 1e-3);
    ASSERT_TRUE(plan->feasibility.has_value());
    EXPECT_TRUE(plan->feasibility->is_feasible());
    EXPECT_GT(plan->feasibility->burn_durations[0], 0.0);
}

TEST(PlanCorrector, RefusesBeforePropagatingWhatCannotRun) {
    const auto chief = satellite(teme(CHIEF_R, CHIEF_V));
    const auto chaser = satellite(chaser_state());
    auto empty = assembler();
    empty.burn_epochs.clear();
    // An empty burn schedule is refused by create, before any propagation.
    EXPECT_EQ(ManeuverPlanCorrector::create(empty, chaser, chief).error().kind, TargetingErrorKind::EmptySchedule);
    auto corrector = *ManeuverPlanCorrector::create(assembler(), chaser, chief);
    // With no iterations allowed the ratio is still infinite, so the error reports inf× and counts
    // as a runtime failure.
    corrector.maximum_iterations = 0;
    const auto none = corrector.correct();
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().message(),
              "the corrector was still converging at inf× the target's tolerance when it reached its 0-iteration "
              "limit; raise the limit");
    EXPECT_TRUE(none.error().is_runtime_failure());
    // A target tighter than the seed's floor is still corrected and names the first such axis.
    corrector.maximum_iterations = 12;
    // A 1e-9 km radial tolerance is below the achievable floor. Dropping the velocity constraint
    // keeps the problem solvable, so a plan comes back flagged with RADIAL rather than as an
    // error.
    corrector.assembler.target.position_tolerance = {1e-9, 1.0, 1.0};
    corrector.assembler.target.velocity.reset();
    const auto flagged = corrector.correct();
    ASSERT_TRUE(flagged.has_value()) << flagged.error().message();
    EXPECT_EQ(flagged->correction->unachievable_axis, TargetDirection::RADIAL);
    EXPECT_NE(flagged->correction->text().find("; the radial position tolerance is under that floor"), std::string::npos);
}

TEST(PlanCorrector, AnchorsOnTheChasersOwnStateWhateverItCached) {
    // The first burn between two 300 s knots of the chaser's cache, whose cubic there is off by
    // metres: the anchor is the chaser's own integrated state, as for a chaser never cached.
    const auto chief = satellite(teme(CHIEF_R, CHIEF_V));
    auto plan = assembler();
    // The first burn at 1234.5 s falls between the 1200 s and 1500 s knots of the 300 s cache.
    plan.burn_epochs = {at(1234.5), at(0.3 * PERIOD)};
    auto cached = satellite(chaser_state());
    ASSERT_TRUE(cached.cache_ephemeris(T0, at(PERIOD), time::TimeSpan::from_seconds(300.0), frames::ReferenceFrame::TEME));
    const auto from_cache = ManeuverPlanCorrector::create(plan, cached, chief);
    const auto uncached = ManeuverPlanCorrector::create(plan, satellite(chaser_state()), chief);
    ASSERT_TRUE(from_cache.has_value() && uncached.has_value());
    const auto& a = *from_cache->anchor.cartesian_state;
    const auto& b = *uncached->anchor.cartesian_state;
    EXPECT_EQ(a.epoch, b.epoch);
    // The two anchors agree to a millimetre and 1e-9 km/s, so the cache's interpolated state is
    // not used for the anchor.
    EXPECT_LT((a.position.to_eigen() - b.position.to_eigen()).norm(), 1e-6);            // km
    EXPECT_LT((a.velocity->to_eigen() - b.velocity->to_eigen()).norm(), 1e-9);          // km/s
}

}  // namespace
}  // namespace tarvelo::propagation
