// The planner's pieces on cases with known answers: the family grid, phase classification, the
// records' totals and ranking, the error and rejection texts, the candidate stages, and a small
// near-field solve whose choice is checked against a brute-force pick over its evaluations.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "../support/data_dir.hpp"
#include "bodies/earth_model.hpp"
#include "propagation/rpo/planner/evaluate_parameterization.hpp"
#include "propagation/rpo/planner/family_parameter_grid.hpp"
#include "propagation/rpo/planner/rpo_phase_classifier.hpp"
#include "propagation/rpo/planner/rpo_planner.hpp"
#include "propagation/rpo/planner/truth_verification.hpp"

namespace tarvelo::propagation {
namespace planner_test {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Kept at namespace scope so the fixture data setup is made once, before any test body in the file
// runs, and stays in place for all of them.
const auto data_dir = test::use_fixture_data_dir(test::ALL_TABLES);
// Shared reference epoch; every other epoch in these tests is a second offset from it, taken
// through at().
const ModifiedJulianDate T0 = ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);
ModifiedJulianDate at(double seconds) { return add_seconds(T0, seconds); }

// Builds a bare context: planning may start at T0, the deadline is `horizon` seconds later, and
// the target arc is an empty ephemeris, which is all the grid and stage tests below read from it.
RPOPlannerContext context_with(double period, double horizon) {
    RPOPlannerContext c;
    c.earliest_start = T0;
    c.deadline = at(horizon);
    // Mean motion from the period, e.g. a 6000 s period gives 2π / 6000 ≈ 1.047e-3 rad/s.
    c.mean_motion = 2.0 * std::numbers::pi / period;
    c.target_arc = std::make_shared<const elements::Ephemeris>();
    return c;
}

RPOProfile profile_with(double range_boundary, double horizon) {
    // The result of create is dereferenced unchecked, so callers must pass a boundary and deadline
    // it accepts.
    return *RPOProfile::create(range_boundary, at(horizon));
}

// With a 10 km range boundary, a 6000 s period and a 100000 s horizon, the family duration D is
// one period, so every NMC entry has one revolution and every FMC and perch entry lasts 6000 s.
TEST(FamilyParameterGrid, OrderAndScaling) {
    const auto c = context_with(6000.0, 100000.0);
    const auto p = profile_with(10.0, 100000.0);
    const auto nmc = family_parameter_grid(RelativeOrbitFamily::NMC, p, c);
    // Twelve NMC entries: three semi-major axes (0.3, 0.5, 0.8 of the 10 km boundary), each with
    // the cross-track amplitude off or at a/2 and the centre offset off or at 1.5a, amplitude
    // varying fastest.
    ASSERT_EQ(nmc.size(), 12u);
    // Rows: (a, cross-track amplitude, centre offset); revolutions D / T = 1.
    const double rows[12][3] = {{3, 0, 0},   {3, 1.5, 0},   {3, 0, 4.5},  {3, 1.5, 4.5},
                                {5, 0, 0},   {5, 2.5, 0},   {5, 0, 7.5},  {5, 2.5, 7.5},
                                {8, 0, 0},   {8, 4, 0},     {8, 0, 12},   {8, 4, 12}};
    for (std::size_t k = 0; k < 12; ++k) {
        const auto& e = std::get<NMCParameters>(nmc[k]);
        EXPECT_NEAR(e.in_track_semi_major_axis, rows[k][0], 1e-12) << k;
        EXPECT_NEAR(e.cross_track_amplitude, rows[k][1], 1e-12) << k;
        EXPECT_NEAR(e.in_track_center_offset, rows[k][2], 1e-12) << k;
        EXPECT_EQ(e.in_plane_phase, 0.0);
        EXPECT_EQ(e.cross_track_phase, std::numbers::pi / 2.0);
        EXPECT_NEAR(e.revolutions, 1.0, 1e-12);
    }
    // Two FMC ranges, 0.3 and 0.6 of the boundary, each flown as 8 legs over D.
    const auto fmc = family_parameter_grid(RelativeOrbitFamily::FMC, p, c);
    ASSERT_EQ(fmc.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& e = std::get<FMCParameters>(fmc[k]);
        EXPECT_NEAR(e.range, k == 0 ? 3.0 : 6.0, 1e-12);
        EXPECT_EQ(e.leg_count, 8u);
        EXPECT_EQ(e.duration, TimeSpan::from_seconds(6000.0));
    }
    // Perch offsets and drift radial offsets come in negative-then-positive pairs of growing size;
    // for perch they are 0.2, 0.4 and 0.7 of the boundary, for drift 0.15, 0.3 and 0.5, with a 15
    // km insertion lead at this boundary.
    const double perch[] = {-2, 2, -4, 4, -7, 7};
    const double drift[] = {-1.5, 1.5, -3, 3, -5, 5};
    const auto perches = family_parameter_grid(RelativeOrbitFamily::PERCH, p, c);
    const auto drifts = family_parameter_grid(RelativeOrbitFamily::DRIFT, p, c);
    ASSERT_EQ(perches.size(), 6u);
    ASSERT_EQ(drifts.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_NEAR(std::get<PerchParameters>(perches[k]).in_track_offset, perch[k], 1e-12);
        EXPECT_EQ(std::get<PerchParameters>(perches[k]).hold_duration, TimeSpan::from_seconds(6000.0));
        EXPECT_NEAR(std::get<DriftParameters>(drifts[k]).radial_offset, drift[k], 1e-12);
        EXPECT_NEAR(std::get<DriftParameters>(drifts[k]).insertion_lead, 15.0, 1e-12);
    }
}

// D is one period unless something clamps it, and NMC revolutions are D divided by the period,
// e.g. 3600 / 6000 = 0.6.
TEST(FamilyParameterGrid, DurationClampsAndEmptyGrids) {
    struct Case {
        double horizon;
        double proximity_minimum;  // [s]
        double duration;           // expected D [s]
    };
    // Traces: horizon 4000 s gives 0.9 × 4000 = 3600 s, below 6000; horizon 500 s gives 450 s,
    // raised to the 600 s floor of a tenth of a period; a 7200 s proximity minimum outlasts the
    // 6000 s period and wins.
    const Case cases[] = {{100000.0, 0.0, 6000.0},  // one period
                          {4000.0, 0.0, 3600.0},    // 0.9 of the horizon
                          {500.0, 0.0, 600.0},      // never below a tenth of a period
                          {100000.0, 7200.0, 7200.0}};  // the longer required window
    for (const Case& k : cases) {
        auto p = profile_with(10.0, k.horizon);
        RPOConstraints prox;
        prox.minimum_duration = TimeSpan::from_seconds(k.proximity_minimum);
        // The proximity minimum reaches the duration only through the profile's
        // proximity-operations constraint set.
        p = p.with_proximity_operations_constraints(prox);
        const auto c = context_with(6000.0, k.horizon);
        EXPECT_NEAR(family_duration_seconds(p, c), k.duration, 1e-9) << k.horizon;
        const auto nmc = family_parameter_grid(RelativeOrbitFamily::NMC, p, c);
        EXPECT_NEAR(std::get<NMCParameters>(nmc.front()).revolutions, k.duration / 6000.0, 1e-12);
    }
    // A zero boundary is set on the field directly, past create, and every family's grid comes
    // back empty rather than holding zero-sized geometries.
    auto zero = profile_with(10.0, 100000.0);
    zero.range_boundary = 0.0;
    for (const auto family : {RelativeOrbitFamily::NMC, RelativeOrbitFamily::FMC, RelativeOrbitFamily::PERCH,
                              RelativeOrbitFamily::DRIFT})
        EXPECT_TRUE(family_parameter_grid(family, zero, context_with(6000.0, 100000.0)).empty());
}

// A perch `y` km ahead, at rest in the rotating frame, for `seconds`.
ClosedFormTrajectory perch(double n, double y, const TimeSpan& span) {
    // The state is tagged RIC, which coast requires; with a 6000 s period and y = 1 km the radial
    // velocity term −n·y is about −1.047e-3 km/s.
    const CartesianState s{T0, {0.0, y, 0.0}, CartesianVector{-n * y, 0.0, 0.0}, std::nullopt,
                           frames::ReferenceFrame::RIC};
    // Dereferenced unchecked: the span must be positive, since coast refuses a zero span.
    return *ClosedFormTrajectory::coast(n, s, T0.add_span(span));
}

TEST(PhaseClassifier, DwellThresholdAndGoverningStay) {
    const double period = 6000.0;
    const double n = 2.0 * std::numbers::pi / period;
    // A 5 km range threshold and a dwell fraction of 0.5 of the 6000 s period, so the dwell
    // threshold is 3000 s.
    const RPOPhaseClassifier classifier{5.0, period, 0.5};
    const elements::Ephemeris chief;
    const TimeSpan threshold = TimeSpan::from_seconds(3000.0);
    const TimeSpan step = TimeSpan::from_seconds(60.0);
    // A 1 km perch held exactly 3000 s is one stay classified as proximity operations: the
    // threshold itself counts.
    const auto exact = classifier.classify(perch(n, 1.0, threshold), chief, step);
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_TRUE(exact[0].is_proximity_operations);
    // One nanosecond short of the threshold the same stay is not proximity operations.
    const auto shorter = classifier.classify(perch(n, 1.0, {0, threshold.nanoseconds - 1}), chief, step);
    ASSERT_EQ(shorter.size(), 1u);
    EXPECT_FALSE(shorter[0].is_proximity_operations);
    // A perch at 6 km never enters the 5 km threshold, so no stay is produced at all.
    EXPECT_TRUE(classifier.classify(perch(n, 6.0, threshold), chief, step).empty());

    const RPOStay first{T0, at(100.0), false};
    const RPOStay second{at(200.0), at(300.0), false};
    // Of these two stays the later one governs; an empty list has no governing stay.
    EXPECT_EQ(governing_stay(std::vector{first, second}), second);
    EXPECT_EQ(governing_stay(std::vector<RPOStay>{}), std::nullopt);

    RPOConstraints a;
    // Equality on constraints compares the floating fields with ==, so a NaN field makes a set
    // unequal even to itself.
    a.minimum_sun_angle = std::nan("");
    EXPECT_FALSE(a == a);
}

TEST(PlannerRecords, TotalsWindowsAndRanking) {
    RPOPlan plan;
    plan.transfer = ManeuverPlan{{T0, at(10.0)}, {{0.003, 0.0, 0.0}, {0.0, 0.0, 0.004}}};
    // The total sums burn magnitudes, 0.003 + 0.004 = 0.007, not the 0.005 norm of their vector
    // sum.
    EXPECT_NEAR(plan.total_delta_v(), 0.007, 1e-15);
    EXPECT_EQ(plan.burn_count(), 2u);

    RPOReport report;
    report.windows = {{T0, at(50.0)}, {at(100.0), at(150.0)}};
    // Both windows last 50 s, so this pins the tie to the second window.
    EXPECT_EQ(report.longest_window(), report.windows[1]);

    // Builds a plan whose dv is split evenly over `burns` family burns at T0, with an optional
    // completion time in seconds after T0.
    auto with = [](double dv, std::size_t burns, double probability, std::optional<double> completion) {
        RPOPlan p;
        p.family_delta_vs.assign(burns, {dv / static_cast<double>(burns), 0.0, 0.0});
        p.family_burn_epochs.assign(burns, T0);
        p.report.success_probability = probability;
        if (completion) p.report.effect_completion = at(*completion);
        return p;
    };
    using enum ManeuverObjective;
    struct Case {
        ManeuverObjective objective;
        RPOPlan a, b;  // a must rank first
    };
    // Each pair tests a primary key or its tie-break: burn count then dv; dv then burn count; a
    // completion beats none even at five times the dv, dv decides between two without completion,
    // an earlier completion wins; higher success probability, then lower dv.
    const Case cases[] = {
        {MINIMUM_BURN_COUNT, with(0.02, 3, 0.5, 1.0), with(0.01, 4, 0.5, 1.0)},
        {MINIMUM_BURN_COUNT, with(0.01, 3, 0.5, 1.0), with(0.02, 3, 0.5, 1.0)},
        {MINIMUM_DELTA_V, with(0.01, 4, 0.5, 1.0), with(0.02, 3, 0.5, 1.0)},
        {MINIMUM_DELTA_V, with(0.02, 3, 0.5, 1.0), with(0.02, 4, 0.5, 1.0)},
        {MINIMUM_TIME, with(0.05, 3, 0.5, 100.0), with(0.01, 3, 0.5, std::nullopt)},
        {MINIMUM_TIME, with(0.01, 3, 0.5, std::nullopt), with(0.02, 3, 0.5, std::nullopt)},
        {MINIMUM_TIME, with(0.05, 3, 0.5, 100.0), with(0.01, 3, 0.5, 200.0)},
        {MAXIMUM_SUCCESS, with(0.05, 3, 0.95, 1.0), with(0.01, 3, 0.9, 1.0)},
        {MAXIMUM_SUCCESS, with(0.01, 3, 0.9, 1.0), with(0.05, 3, 0.9, 1.0)},
    };
    // Both argument orders are checked so the comparator is shown antisymmetric on each pair, not
    // merely biased toward its first argument.
    for (const Case& k : cases) {
        EXPECT_TRUE(RPOPlan::compare_by_objective(k.objective, k.a, k.b) < 0) << to_string(k.objective);
        EXPECT_TRUE(RPOPlan::compare_by_objective(k.objective, k.b, k.a) > 0) << to_string(k.objective);
    }
}

// Each error's text is checked verbatim, with whether it counts as a value error (a bad input) or
// a failure met while planning.
TEST(PlannerTexts, ErrorsRejectionsAndVerdicts) {
    using E = RPOPlanError;
    struct Case {
        E error;
        const char* text;
        bool value_error;
    };
    // The horizon prints with no decimals (−3600 s) while the mean motion prints with six
    // (−1.000000); infeasible plans and propagation failures are the two cases that are not value
    // errors.
    const Case cases[] = {
        {{E::NoHorizon{-3600.0}},
         "the deadline leaves no horizon: -3600 s from the earliest start; a profile's deadline must be after the "
         "epoch planning may begin",
         true},
        {{E::MissingCartesianState{"the target"}}, "the target carries no Cartesian state to plan from", true},
        {{E::NoReachableFamily{}},
         "no relative-orbit family is reachable: both crossing permissions are withdrawn, and every natural geometry "
         "crosses or occupies one axis or the other",
         true},
        {{E::NoFarFieldComposition{}},
         "no far-field composition satisfies the phasing constraints continuously from Lambert departure through the "
         "drift-coast handoff",
         true},
        {{E::NoFeasiblePlan{{{RelativeOrbitFamily::NMC, "a"}, {RelativeOrbitFamily::DRIFT, "b"}}}},
         "no feasible plan: NMC: a; Drift: b", false},
        {E::from_display("boom"), "propagation failed: boom", false},
        {{TargetingError::invalid_mean_motion(-1.0)}, "mean motion -1.000000 rad/s must be finite and strictly positive",
         true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.error.text(), k.text);
        EXPECT_EQ(k.error.is_value_error(), k.value_error) << k.text;
    }
    using enum RelativeOrbitFamily;
    // The two flags are the v-bar and r-bar violations in that order: {PERCH, false, true} names
    // only the r-bar, both true names both axes, and both false gets the text for an exclusion
    // with no crossing.
    EXPECT_EQ(family_rejection_text({PERCH, false, true}), "Perch rejected: it crosses or occupies the r-bar");
    EXPECT_EQ(family_rejection_text({NMC, true, false}), "NMC rejected: it crosses or occupies the v-bar");
    EXPECT_EQ(family_rejection_text({FMC, true, true}),
              "FMC rejected: it crosses or occupies both the v-bar and the r-bar");
    EXPECT_EQ(family_rejection_text({DRIFT, false, false}), "Drift rejected: it was excluded without a crossing violation");
}


// The stage numbers where a candidate stops: 0 the geometry does not solve, 1 it outlasts the
// deadline, 2 it never enters the range boundary, 3 a phase gate rejects it.
TEST(EvaluateParameterization, StagesAndTheirTexts) {
    const double period = 6000.0;
    const auto context = context_with(period, 24.0 * 3600.0);
    const auto profile = profile_with(5.0, 24.0 * 3600.0);
    RPOConstraints gated;
    gated.maximum_range = 4.0;
    RPOConstraints no_r_bar;
    no_r_bar.allow_r_bar_crossing = false;
    // 18 revolutions of the 6000 s period is 108000 s, i.e. 30 h, against a 24 h horizon, which is
    // what stage 1 reports.
    NMCParameters long_nmc{2.0, 0.0, 0.0, std::numbers::pi / 2.0, 0.0, 18.0};  // 30 h
    NMCParameters centred{2.0, 0.0, 0.0, std::numbers::pi / 2.0, 0.0, 1.0};
    struct Case {
        FamilyParameters parameters;
        RPOProfile profile;
        std::uint8_t stage;
        std::string reason;
    };
    // The FMC case has a zero duration and fails at stage 0; the two drift cases differ in their
    // offsets, so one never comes inside 5 km while the other does but is judged only by the 4 km
    // proximity gate.
    const Case cases[] = {
        {FMCParameters{TimeSpan{}, 2.0, 2.0 * std::numbers::pi, 0.0, 8}, profile, 0,
         "the geometry does not solve: "},
        {long_nmc, profile, 1, "the geometry needs 30.0 h and the deadline leaves 24.0 h"},
        {DriftParameters{6.0, 0.0, 9.0, 0.0}, profile, 2, "the geometry never comes inside the 5.0 km range boundary"},
        {DriftParameters{3.0, 0.0, 7.5, 0.0}, profile.with_proximity_operations_constraints(gated), 3,
         "the geometry's dwell classifies it as rendezvous, but the profile gates only the proximity-operations "
         "phase, so no stated gate would judge it"},
        {centred, profile.with_proximity_operations_constraints(no_r_bar), 3,
         "NMC rejected: it crosses or occupies the r-bar, which the proximity-operations gate set forbids"},
    };
    // Every candidate is inserted at T0 with a 60 s scan step.
    for (const Case& k : cases) {
        const auto outcome = evaluate_parameterization(k.profile, TimeSpan::from_seconds(60.0), k.parameters, T0,
                                                       context);
        ASSERT_FALSE(outcome.has_value()) << k.reason;
        EXPECT_EQ(outcome.error().stage, k.stage) << outcome.error().reason;
        // Only the reason's prefix is compared, because the stage 0 text continues with the
        // underlying solver error and the last case appends the gate set to the shared rejection
        // text.
        EXPECT_EQ(outcome.error().reason.substr(0, k.reason.size()), k.reason);
    }
}

// Taken from PLANNER_MU so these circular states use the planner's own gravitational constant.
const double MU = PLANNER_MU;

// A two-body state on a circular orbit of `radius` inclined 0.9 rad, at argument of latitude u,
// displaced by `ric` km in the orbit's radial, in-track and cross-track axes (at rest in them).
CartesianState orbit_state(double u, const CartesianVector& ric, double kRadius = 6900.0) {
    // The circular speed is sqrt(MU / r), and the angular rate n = speed / r sets how fast the RIC
    // axes turn.
    const double speed = std::sqrt(MU / kRadius);
    const double ci = std::cos(0.9), si = std::sin(0.9);
    // Radial and in-track unit vectors of an orbit whose node lies on the x axis, inclined 0.9
    // rad; at u = 0 they are (1, 0, 0) and (0, cos 0.9, sin 0.9).
    const Eigen::Vector3d r{std::cos(u), std::sin(u) * ci, std::sin(u) * si};
    const Eigen::Vector3d t{-std::sin(u), std::cos(u) * ci, std::cos(u) * si};
    // The cross-track axis is r × t, the orbit normal, which is also the direction of the frame's
    // angular velocity.
    const Eigen::Vector3d h = r.cross(t);
    const double n = speed / kRadius;
    const Eigen::Vector3d p = kRadius * r + ric.x * r + ric.y * t + ric.z * h;
    // Velocity of a point fixed in the rotating RIC frame: v_target + w x (p - r_target).
    const Eigen::Vector3d offset = ric.x * r + ric.y * t + ric.z * h;
    // The displaced point picks up n·h × offset on top of the target's velocity, so an in-track
    // offset of −3 km adds a radial velocity of +3n.
    const Eigen::Vector3d v = speed * t + n * h.cross(offset);
    return {T0, CartesianVector{p.x(), p.y(), p.z()}, CartesianVector{v.x(), v.y(), v.z()}, std::nullopt,
            frames::ReferenceFrame::TEME};
}

// Point-mass gravity, or with `degree` 2 the oblate Earth, and nothing else.
bodies::Satellite two_body(const CartesianState& state, std::uint32_t degree = 0) {
    // A DP54 integrator with every force but gravity off; degree 0 leaves point-mass gravity and
    // degree 2 adds the oblateness term.
    auto settings = IntegratorSettings::new_dp54(PerformancePriority::Speed);
    auto& f = settings.force_model;
    f.gravity_order = degree;
    f.use_adaptive_gravity = false;
    f.include_tides = f.include_drag = f.use_srp = f.use_shadow = false;
    f.third_bodies.clear();
    f.ephemeris_source = bodies::EphemerisSource::Analytical;
    bodies::Satellite s;
    s.integrator = Integrator(settings);
    // The satellite is moved into with_cartesian_state, which returns it with the state set.
    return std::move(s).with_cartesian_state(state);
}

RPOPlanner near_field_planner(ManeuverObjective objective) {
    // A 5 km boundary and a 6 h deadline; the chaser starts 3 km behind the target in-track, a
    // separation ratio of 3 / 6900 ≈ 4.3e-4, inside the near field.
    auto profile = profile_with(5.0, 6.0 * 3600.0);
    RPOPlanner planner{two_body(orbit_state(0.0, {0.0, -3.0, 0.0})), two_body(orbit_state(0.0, {})), profile,
                       objective};
    // Off so that solve returns the closed-form results this file compares against.
    planner.truth_verification = false;
    return planner;
}

// The brute force mirrors a search at insertion epochs a quarter, half and three quarters of a
// period after the earliest start over each family's full grid, and solve must agree with its
// per-family pick.
TEST(RPOPlannerSolve, RanksFamilyBestsAsABruteForcePick) {
    for (const auto objective : {ManeuverObjective::MINIMUM_DELTA_V, ManeuverObjective::MINIMUM_BURN_COUNT,
                                 ManeuverObjective::MAXIMUM_SUCCESS}) {
        const RPOPlanner planner = near_field_planner(objective);
        const auto set = planner.solve();
        ASSERT_TRUE(set.has_value()) << set.error().text();
        const auto context = *planner.build_context();
        const double period = 2.0 * std::numbers::pi / context.mean_motion;
        // Every evaluated plan of every family, then the objective's pick per family.
        std::vector<RPOPlan> picks;
        for (const auto family : {RelativeOrbitFamily::NMC, RelativeOrbitFamily::FMC, RelativeOrbitFamily::PERCH,
                                  RelativeOrbitFamily::DRIFT}) {
            std::optional<RPOPlan> pick;
            for (const double f : {0.25, 0.5, 0.75})
                for (const auto& entry : family_parameter_grid(family, planner.profile, context)) {
                    auto plan = evaluate_parameterization(planner.profile, planner.scan_step, entry,
                                                          add_seconds(context.earliest_start, f * period), context);
                    // The strict < keeps the first of equally ranked plans, so ties resolve in
                    // loop order: earlier insertion fraction, then grid order.
                    if (plan && (!pick || RPOPlan::compare_by_objective(objective, *plan, *pick) < 0)) pick = *plan;
                }
            if (pick) picks.push_back(*pick);
        }
        const auto plans = set->plans();
        ASSERT_EQ(plans.size(), picks.size());
        // Each of the four families ends either as a plan or as a rejection, never both and never
        // neither.
        EXPECT_EQ(plans.size() + set->rejections.size(), 4u);
        for (const RPOPlan& pick : picks) {
            // Plans are matched by family, then by insertion epoch and total dv, which must agree
            // exactly, not just closely.
            const auto found = std::ranges::find(plans, pick.family, &RPOPlan::family);
            ASSERT_NE(found, plans.end());
            EXPECT_EQ(found->insertion_state.epoch, pick.insertion_state.epoch);
            EXPECT_EQ(found->total_delta_v(), pick.total_delta_v());
        }
        // The returned plans are in ascending objective order, adjacent pairs allowed to tie.
        for (std::size_t k = 0; k + 1 < plans.size(); ++k)
            EXPECT_TRUE(RPOPlan::compare_by_objective(objective, plans[k], plans[k + 1]) <= 0);
    }
}

TEST(RPOPlannerSolve, FarFieldOnlyAboveTheSeparationRatio) {
    // Radius 8192 km: a radial offset rho gives the ratio rho / 8192 without rounding, so the
    // largest offset whose ratio is at or below 0.001 sits exactly on the bound.
    const double radius = 8192.0;
    // Dividing by 8192 = 2^13 only shifts the exponent, so the ratio is exact; the two loops step
    // x down until its ratio is at most the bound, then up while the next double still is, leaving
    // x as the largest offset on the inside and nextafter(x) as the smallest outside it.
    double x = radius + radius * DEFAULT_HANDOFF_SEPARATION_RATIO;
    while ((x - radius) / radius > DEFAULT_HANDOFF_SEPARATION_RATIO) x = std::nextafter(x, 0.0);
    while ((std::nextafter(x, 1e9) - radius) / radius <= DEFAULT_HANDOFF_SEPARATION_RATIO) x = std::nextafter(x, 1e9);
    const auto target = two_body(orbit_state(0.0, {}, radius));
    const auto profile = profile_with(5.0, 12.0 * 3600.0);
    // Just inside the bound no far-field composition is built; one double further out there is
    // one, whose handoff lands back inside the bound and whose best plan carries the Lambert leg's
    // two impulses.
    for (const bool outside : {false, true}) {
        const double offset = (outside ? std::nextafter(x, 1e9) : x) - radius;
        RPOPlanner planner{two_body(orbit_state(0.0, {offset, 0.0, 0.0}, radius)), target, profile,
                           ManeuverObjective::MINIMUM_DELTA_V};
        planner.truth_verification = false;
        const auto context = planner.build_context();
        ASSERT_TRUE(context.has_value()) << context.error().text();
        EXPECT_EQ(context->far_field.has_value(), outside);
        if (!outside) continue;
        // The handoff lies inside the neighbourhood and the plans carry the leg's two impulses.
        EXPECT_LE(context->far_field->handoff.separation_ratio, DEFAULT_HANDOFF_SEPARATION_RATIO);
        const auto set = planner.solve();
        ASSERT_TRUE(set.has_value()) << set.error().text();
        EXPECT_EQ(set->best.far_field_burns.size(), 2u);
        EXPECT_EQ(set->best.handoff, context->far_field->handoff);
    }
}

TEST(FarFieldComposition, FlownPhasingGatesAndShortDeadlines) {
    // The chaser 10 km above the target: outside the 0.001 neighbourhood of a 6900 km orbit.
    const auto chaser = two_body(orbit_state(0.0, {10.0, 0.0, 0.0}));
    const auto target = two_body(orbit_state(0.0, {}));
    // Only the phasing gate's maximum range and the deadline in hours vary between the three
    // contexts.
    auto planner_with = [&](double phasing_maximum_range, double hours) {
        RPOConstraints phasing;
        phasing.maximum_range = phasing_maximum_range;
        return RPOPlanner{chaser, target, profile_with(5.0, hours * 3600.0).with_phasing_constraints(phasing),
                          ManeuverObjective::MINIMUM_DELTA_V};
    };
    // A phasing gate the whole approach keeps: the composition is flown on truth and hands over
    // on the drift orbit, |da| / r = 9e-4 off the target's, with the rest of the in-track gap
    // the linear coast estimate leaves.
    const auto flown = planner_with(1000.0, 12.0).build_context();
    ASSERT_TRUE(flown.has_value()) << flown.error().text();
    ASSERT_TRUE(flown->far_field.has_value());
    // The handoff's ratio is bounded loosely around the expected 9e-4, since the coast estimate
    // leaves part of the gap to the flown arc.
    EXPECT_GT(flown->far_field->handoff.separation_ratio, 8e-4);
    EXPECT_LT(flown->far_field->handoff.separation_ratio, 1.5e-3);
    // Near-field planning starts at the handoff epoch, not at the chaser's initial epoch.
    EXPECT_EQ(flown->earliest_start, flown->far_field->handoff.epoch);

    // A gate no departure keeps: every flown composition breaks it.
    const auto broken = planner_with(1.0, 12.0).build_context();
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(std::holds_alternative<RPOPlanError::NoFarFieldComposition>(broken.error().value))
        << broken.error().text();

    // No room after the near field's reserve: every sweep fails and its error is reported.
    const auto cramped = planner_with(std::numeric_limits<double>::infinity(), 1.0).build_context();
    ASSERT_FALSE(cramped.has_value());
    const auto* error = std::get_if<TargetingError>(&cramped.error().value);
    ASSERT_NE(error, nullptr) << cramped.error().text();
    EXPECT_EQ(error->kind, TargetingErrorKind::ArrivalNotAfterInitial);
}

TEST(RPOPlannerSolve, TruthVerificationCorrectsAndMeasures) {
    // Degree-2 gravity on both satellites so truth and the closed-form model disagree.
    auto planner = near_field_planner(ManeuverObjective::MINIMUM_DELTA_V);
    // J2 makes the closed-form transfer miss, so the corrector has work to do.
    planner.chaser = two_body(orbit_state(0.0, {0.0, -3.0, 0.0}), 2);
    planner.target = two_body(orbit_state(0.0, {}), 2);
    const auto closed_form = planner.solve();
    // Only the flag changes between the two solves, so any difference in the reports comes from
    // verification.
    planner.truth_verification = true;
    const auto verified = planner.solve();
    ASSERT_TRUE(closed_form.has_value() && verified.has_value());
    // Without verification no plan carries a correction or a truth agreement.
    for (const RPOPlan& plan : closed_form->plans()) {
        EXPECT_FALSE(plan.report.correction.has_value());
        EXPECT_FALSE(plan.report.truth_agreement.has_value());
    }
    const RPOPlan& best = verified->best;
    ASSERT_TRUE(best.report.correction.has_value());
    ASSERT_TRUE(best.report.truth_agreement.has_value());
    // Truth departs from the linear model by (rho / r)^2 and J2: the windows move by less than a
    // scan step, and the corrected transfer differs from the closed-form one only slightly.
    EXPECT_LT(best.report.truth_agreement->in_seconds(), 60.0);
    EXPECT_GE(best.report.correction->iterations, 1u);
    EXPECT_NEAR(best.total_delta_v(), closed_form->best.total_delta_v(), 0.05 * closed_form->best.total_delta_v());
}

TEST(TruthVerification, ArcEndAndInertialBurns) {
    const TimeSpan step = TimeSpan::from_seconds(600.0);
    // A 100 s span is extended to 4800 s, eight 600 s steps, while a 5000 s span, already longer,
    // is kept as it is.
    EXPECT_EQ(arc_end(T0, at(100.0), step), at(4800.0));
    EXPECT_EQ(arc_end(T0, at(5000.0), step), at(5000.0));

    elements::Ephemeris arc;
    // Two copies of the u = 0 state, the second moved to 600 s, so the burn at T0 is rotated with
    // the axes of the first.
    arc.states = {orbit_state(0.0, {}), orbit_state(0.0, {})};
    arc.states[1].epoch = at(600.0);
    const RelativeBurn in_track{T0, {0.0, 0.001, 0.0}};
    const auto burns = burns_to_inertial(std::vector{in_track}, arc);
    ASSERT_TRUE(burns.has_value());
    // At u = 0 the in-track axis is (0, cos i, sin i).
    EXPECT_NEAR((*burns)[0].delta_v[1], 0.001 * std::cos(0.9), 1e-15);
    EXPECT_NEAR((*burns)[0].delta_v[2], 0.001 * std::sin(0.9), 1e-15);
    // A burn far before an empty ephemeris has no state to rotate with and is refused.
    EXPECT_FALSE(burns_to_inertial(std::vector<RelativeBurn>{{at(-1e5), {}}}, elements::Ephemeris{}).has_value());
}

TEST(RPOPlannerSolve, RefusalsBeforeTheSearch) {
    auto planner = near_field_planner(ManeuverObjective::MINIMUM_DELTA_V);
    auto early = planner;
    // A deadline an hour before the earliest start is refused with the no-horizon text before any
    // search.
    early.profile.deadline = at(-3600.0);
    EXPECT_EQ(early.solve().error().text(),
              "the deadline leaves no horizon: -3600 s from the earliest start; a profile's deadline must be after "
              "the epoch planning may begin");

    auto closed = planner;
    RPOConstraints none;
    // With both crossings withdrawn in the rendezvous and proximity sets, no family can be
    // reached.
    none.allow_v_bar_crossing = none.allow_r_bar_crossing = false;
    closed.profile = closed.profile.with_rendezvous_constraints(none).with_proximity_operations_constraints(none);
    EXPECT_TRUE(std::holds_alternative<RPOPlanError::NoReachableFamily>(closed.solve().error().value));

    // A nanosecond arc step over six hours is refused before anything is allocated.
    auto fine = planner;
    // Six hours at a 1 ns step would be about 2.16e13 samples; solve refuses it as a value error.
    fine.arc_step = TimeSpan{0, 1};
    const auto refused = fine.solve();
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<RPOPlanError::ArcStepTooFine>(refused.error().value));
    EXPECT_TRUE(refused.error().is_value_error());

    // A horizon shorter than a quarter period leaves no insertion epoch for any family.
    auto short_horizon = planner;
    // 600 s is under a quarter of the orbit's period, so even the earliest tried insertion leaves
    // no grid entry inside the deadline, and every family reports the same reason in order.
    short_horizon.profile.deadline = at(600.0);
    const auto nothing = short_horizon.solve();
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().text(),
              "no feasible plan: NMC: no parameterization in the search grid fits inside the deadline; FMC: no "
              "parameterization in the search grid fits inside the deadline; Perch: no parameterization in the search "
              "grid fits inside the deadline; Drift: no parameterization in the search grid fits inside the deadline");
}

}  // namespace planner_test
}  // namespace tarvelo::propagation
