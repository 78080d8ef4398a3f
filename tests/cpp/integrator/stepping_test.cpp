/*
 * Checks the single-satellite integrators in two ways: whole runs through
 * Integrator::get_state_at_epoch, and single steps through free functions that take the
 * integrator, a state, a RunContext and a null pointer. Whole runs are judged against two-body
 * invariants, against a run back to the start, or against a second run that should give the same
 * state. The GaussJackson8 tests depend on the Integrator keeping its node history between calls,
 * which gj8_history exposes: a later call can continue those nodes, reuse them, or start again in
 * the other direction.
 */
#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "integrator_fixture.hpp"
#include "propagation/integrator/gauss_jackson8.hpp"
#include "propagation/integrator/runge_kutta.hpp"

namespace tarvelo::propagation {
namespace {

using Eigen::Vector3d;
using test::T0;

// The methods that the whole-run tests loop over; a method missing from this list is not covered
// by those tests.
constexpr IntegratorType METHODS[] = {IntegratorType::RungeKutta4, IntegratorType::DormandPrince54,
                                      IntegratorType::GaussJackson8};

// Two-body motion only, with a step fine enough for RK4 to conserve to 1e-9.
IntegratorSettings two_body(IntegratorType type) {
    auto s = test::gravity_settings(type, 0);
    // Only RK4 is shortened; DormandPrince54 and GaussJackson8 keep 60 s here.
    s.step_size = type == IntegratorType::RungeKutta4 ? 5.0 : 60.0;
    return s;
}

// Specific orbital energy v^2/2 - mu/r in km^2/s^2. It is negative for a bound orbit, and the
// period formula below relies on that.
double energy(const elements::CartesianState& s) {
    return test::velocity_of(s).squaredNorm() / 2.0 - bodies::egm_2008().mu / test::position_of(s).norm();
}
// Specific angular momentum r x v. It stays constant under a central force, so any drift in it
// comes from the integration alone.
Vector3d momentum(const elements::CartesianState& s) { return test::position_of(s).cross(test::velocity_of(s)); }

TEST(Stepping, TwoBodyConservationOverTenOrbitsForEachMethod) {
    // An eccentric orbit so that the step has to follow a changing speed.
    const auto start = test::teme_state({7000.0, 0.0, 0.0}, {0.0, 8.2, 1.5});
    // The start velocity has no x part, so the start is an apsis; at 8.336 km/s it is faster than
    // circular, so it is the perigee. E is about -22.2 km^2/s^2, which gives a = -mu/(2E), about
    // 8978 km, an apogee near 10956 km and a period 2*pi*sqrt(a^3/mu) of about 8466 s.
    const double period = 2.0 * M_PI * std::sqrt(std::pow(-bodies::egm_2008().mu / (2.0 * energy(start)), 3) /
                                                 bodies::egm_2008().mu);
    // Ten whole periods, about 23.5 hours, so the run passes perigee ten times and the error from
    // each pass adds up.
    const auto target = T0.add_span(time::TimeSpan::from_seconds(10.0 * period));
    for (const auto type : METHODS) {
        Integrator integrator(two_body(type));
        const auto end = integrator.get_state_at_epoch(target, start, {});
        ASSERT_TRUE(end) << end.error().message();
        // Energy is compared as a ratio, so its negative sign does not matter.
        EXPECT_LT(std::abs(energy(*end) / energy(start) - 1.0), 1e-9) << to_string(type);
        EXPECT_LT((momentum(*end) - momentum(start)).norm() / momentum(start).norm(), 1e-9) << to_string(type);
    }
}

TEST(Stepping, ForwardThenBackwardReturnsToTheStart) {
    const auto start = test::circular(7078.0, 0.9);
    // 6000 s, about one revolution at 7078 km, where the period is close to 5926 s.
    const auto target = T0.add_nanoseconds(6'000'000'000'000);
    for (const auto type : METHODS) {
        auto s = test::gravity_settings(type, 8);
        if (type == IntegratorType::RungeKutta4) s.step_size = 5.0;
        Integrator integrator(s);
        const auto end = integrator.get_state_at_epoch(target, start, {});
        ASSERT_TRUE(end);
        // The same integrator is reused. For GaussJackson8, a target behind the current state
        // starts a fresh history with a negative step (see the warm-start test), so the return
        // trip does not reuse the forward nodes.
        const auto back = integrator.get_state_at_epoch(T0, *end, {});
        ASSERT_TRUE(back);
        // 1e-6 km is one millimetre after about 6000 s each way.
        EXPECT_LT((test::position_of(*back) - test::position_of(start)).norm(), 1e-6) << to_string(type);
        // Epochs are whole nanoseconds, so the return must land exactly on T0, not just near it.
        EXPECT_EQ(back->epoch, T0);
    }
}

TEST(Stepping, RungeKutta4MacroStepsAndEmptySpans) {
    // 1000 s in steps of at most 240 s equals 240, 240, 240, 240 then 40 by hand.
    auto s = two_body(IntegratorType::RungeKutta4);
    s.step_size = 240.0;
    const Integrator integrator(s);
    const auto start = test::circular(7000.0, 0.5);
    IntegrationState y{test::position_of(start), test::velocity_of(start), T0};
    RunContext c;
    // One call covers 1000 s with a 240 s cap. The loop below takes the same pieces one call at a
    // time, with a 1e9 cap so that each call takes exactly its h. EXPECT_EQ then requires the two
    // paths to match bit for bit.
    const auto walked = walk_fixed_step(integrator, y, {}, c, nullptr, 1000.0, 240.0);
    for (double h : {240.0, 240.0, 240.0, 240.0, 40.0}) y = *walk_fixed_step(integrator, y, {}, c, nullptr, h, 1e9);
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->position, y.position);
    EXPECT_EQ(walked->epoch, T0.add_nanoseconds(1'000'000'000'000));
    // A 5e-13 s span, far below the one-nanosecond epoch resolution, leaves both position and
    // epoch exactly as they were.
    const auto nothing = walk_fixed_step(integrator, y, {}, c, nullptr, 5e-13, 240.0);
    EXPECT_EQ(nothing->position, y.position);
    EXPECT_EQ(nothing->epoch, y.epoch);
}

TEST(Stepping, DormandPrinceCollapseIsJudgedByAltitude) {
    RunContext c;
    // The polar semi-axis a*sqrt(1 - e^2) of the ellipsoid. A point 100 km below it on the z axis
    // has a geodetic altitude of exactly -100 km, which the message below formats to three
    // decimals.
    const double polar = 6378.135 * std::sqrt(1.0 - 0.0066943799901413165);
    const IntegrationState below{{0.0, 0.0, polar - 100.0}, {7.0, 0.0, 0.0}, T0};
    // The error kind is chosen by the state's altitude: here it is below the threshold, so the
    // result is SatelliteDecayed with the collapsed step added to the message.
    const auto decayed = adaptive_step_collapse_error(below, c, 1.5e-10);
    EXPECT_EQ(decayed.kind(), PropagationErrorKind::SatelliteDecayed);
    EXPECT_EQ(decayed.message(),
              "integrator adaptive step collapsed at a decayed state: geodetic altitude -100.000 km at "
              "2017-01-15T00:00:00.000000000Z is below the SGP4 decay threshold (one Earth radius, 6378.135 km); "
              "collapsed step 1.5e-10 s");
    const IntegrationState above{{6778.0, 0.0, 0.0}, {0.0, 7.7, 0.0}, T0};
    // 400 km above the equator is not decayed, so the same collapse is reported as a plain invalid
    // step size that carries the step value.
    EXPECT_EQ(adaptive_step_collapse_error(above, c, 2e-10), PropagationError::invalid_step_size(2e-10));
}

TEST(Stepping, DecayIntoTheEarthEndsInAnError) {
    // Falling straight down: the adaptive step collapses at the centre.
    auto s = test::gravity_settings(IntegratorType::DormandPrince54, 0);
    Integrator integrator(s);
    // The start is 200 km above the equator and falls inward at 1 km/s over 4000 s. Either kind is
    // accepted because the path goes through the centre, where gravity has no finite value.
    const auto r = integrator.get_state_at_epoch(T0.add_span({0, 4'000'000'000'000}),
                                                 test::teme_state({6578.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}), {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().kind() == PropagationErrorKind::SatelliteDecayed ||
                r.error().kind() == PropagationErrorKind::SatelliteEscaped)
        << r.error().message();
}

TEST(GaussJackson8, OrbitClassSteps) {
    const auto step = [](const elements::CartesianState& s, double cap) {
        // The class step for a given position and velocity, limited by cap.
        return gauss_jackson8_step_size(test::position_of(s), test::velocity_of(s), cap);
    };
    const auto leo = test::circular(7078.0, 0.9), geo = test::circular(42164.0, 0.0);
    // A 500 km perigee and a 39800 km apogee height give a = 26528 km. Vis-viva then gives a
    // perigee speed of about 10.04 km/s.
    const double rp = 6378.0 + 500.0, ra = 6378.0 + 39800.0, a = (rp + ra) / 2.0;
    const auto molniya = test::teme_state({rp, 0, 0}, {0, std::sqrt(test::MU_EGM96 * (2 / rp - 1 / a)), 0});
    EXPECT_EQ(step(leo, 240.0), 30.0);
    // GEO returns the 240 s cap itself. The next lines show that a smaller cap wins (100 for GEO,
    // 10 for Molniya), and that a NaN cap is ignored, leaving LEO at 30 s.
    EXPECT_EQ(step(geo, 240.0), 240.0);
    EXPECT_EQ(step(molniya, 240.0), 15.0);
    EXPECT_EQ(step(geo, 100.0), 100.0);
    EXPECT_EQ(step(molniya, 10.0), 10.0);
    EXPECT_EQ(step(leo, NAN), 30.0);
}

TEST(GaussJackson8, WarmStartEqualsColdStartAndShortTargetsInterpolate) {
    const auto s = test::gravity_settings(IntegratorType::GaussJackson8, 8);
    const auto start = test::circular(7078.0, 0.9);
    // One hour and two hours after T0.
    const auto t1 = T0.add_nanoseconds(3'600'000'000'000), t2 = T0.add_nanoseconds(7'200'000'000'000);
    Integrator chained(s), direct(s);
    const auto mid = chained.get_state_at_epoch(t1, start, {});
    // The first call leaves a history on the integrator, and the second call continues it from
    // mid.
    ASSERT_TRUE(mid && chained.gj8_history());
    const auto warm = chained.get_state_at_epoch(t2, *mid, {});
    const auto cold = direct.get_state_at_epoch(t2, start, {});
    ASSERT_TRUE(warm && cold);
    // One arc: the warm call continued the same nodes (their spacing read back from the
    // nanosecond epochs), so both agree to rounding.
    EXPECT_LT((test::position_of(*warm) - test::position_of(*cold)).norm(), 1e-9);
    EXPECT_LT((test::velocity_of(*warm) - test::velocity_of(*cold)).norm(), 1e-12);

    // A target 5 s out lies inside the start-up window: no step, and a repeat call reuses it.
    Integrator short_hop(s);
    const auto t5 = T0.add_nanoseconds(5'000'000'000);
    const auto first = short_hop.get_state_at_epoch(t5, start, {});
    const auto head = short_hop.gj8_history()->back(0).epoch;
    // At 30 s each, the LEO class step from the test above.
    EXPECT_NEAR(head.sub(T0)->in_seconds(), 240.0, 1e-8);  // eight start-up steps
    // The state passed is still the T0 start; the check below shows that the stored history served
    // the call.
    const auto again = short_hop.get_state_at_epoch(head.add_nanoseconds(1), start, {});  // 1 ns past the window
    ASSERT_TRUE(first && again);
    EXPECT_EQ(short_hop.gj8_history()->back(0).epoch, head);  // no step was needed
    // Going the other way starts afresh with a negative step.
    ASSERT_TRUE(short_hop.get_state_at_epoch(T0.add_nanoseconds(-60'000'000'000), start, {}));
    const auto& back = *short_hop.gj8_history();
    // The newest node lies before the one before it, so the history was rebuilt running backward.
    EXPECT_LT(back.back(0).epoch, back.back(1).epoch);
}

TEST(GaussJackson8, PeceAndStepHalvingStayAccurate) {
    // A Molniya perigee pass at a 240 s cap with the 15 s class step, in both corrector forms.
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 0);
    // A 500 km perigee with a = 26439 km, which gives a period of about 42800 s, so 12 hours cover
    // nearly one full orbit starting at perigee.
    const double rp = 6878.0, ra = 46000.0, a = (rp + ra) / 2.0;
    const auto start = test::teme_state({rp, 0, 0}, {0, std::sqrt(test::MU_EGM96 * (2 / rp - 1 / a)), 0});
    const auto target = T0.add_nanoseconds(43'200'000'000'000);
    Integrator pec(s), pece(s);
    pece.set_corrector_form(CorrectorForm::Pece);
    const auto a1 = pec.get_state_at_epoch(target, start, {});
    const auto a2 = pece.get_state_at_epoch(target, start, {});
    ASSERT_TRUE(a1 && a2);
    EXPECT_LT(std::abs(energy(*a1) / energy(start) - 1.0), 1e-9);
    // The two corrector forms agree to within 1e-5 km, one centimetre.
    EXPECT_LT((test::position_of(*a1) - test::position_of(*a2)).norm(), 1e-5);
}

TEST(GaussJackson8, NoisyStepHalvesDownToTheMinimum) {
    // 600 s nodes are far too coarse for a low orbit: the corrector disagrees and the step halves,
    // the history rebuilt at 300 s from the head; at the minimum step the noisy step is taken.
    const Integrator integrator(test::gravity_settings(IntegratorType::GaussJackson8, 0));
    const auto start = test::circular(6778.0, 0.9);
    const IntegrationState y{test::position_of(start), test::velocity_of(start), T0};
    RunContext c;
    auto history = *gauss_jackson8_startup(integrator, y, {}, c, nullptr, 600.0);
    const auto head = history.back(0).epoch;
    double h = 600.0;
    // The sixth argument acts as a floor on the step. With 3.75 s the rejected step halves h in
    // place to 300. In the second call the floor is 600 s, so h cannot halve and the same step is
    // accepted even though it is over the threshold.
    auto step = gauss_jackson8_step(integrator, history, h, {}, c, 3.75, nullptr);
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->accepted);
    EXPECT_GT(step->discrepancy, step->threshold);
    EXPECT_EQ(h, 300.0);
    EXPECT_EQ(history.back(0).epoch, head);
    // Nine nodes, eight intervals of 300 s, end at the unchanged head: the history was rebuilt at
    // half spacing behind it.
    EXPECT_NEAR(head.sub(history.back(8).epoch)->in_seconds(), 2400.0, 1e-6);
    h = 600.0;
    // The first step call rewrote history, so it is rebuilt at 600 s before the second case.
    history = *gauss_jackson8_startup(integrator, y, {}, c, nullptr, 600.0);
    step = gauss_jackson8_step(integrator, history, h, {}, c, 600.0, nullptr);
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->accepted);
    EXPECT_GT(step->discrepancy, step->threshold);
    EXPECT_EQ(h, 600.0);
}

TEST(GaussJackson8, StatesMarchEveryStep) {
    const auto s = test::gravity_settings(IntegratorType::GaussJackson8, 4);
    Integrator integrator(s);
    const auto start = test::circular(7078.0, 0.9);
    const IntegrationState y{test::position_of(start), test::velocity_of(start), T0};
    RunContext c;
    std::vector<elements::CartesianState> out;
    const auto seconds = [](const time::ModifiedJulianDate& e) { return e.sub(T0)->in_seconds(); };
    // Within the start-up steps: the nodes up to the first at or past the end.
    ASSERT_TRUE(integrator.gauss_jackson8_states({y, T0.add_nanoseconds(200'000'000'000), 30.0, false}, {}, c, out));
    ASSERT_EQ(out.size(), 7u);
    EXPECT_NEAR(seconds(out.front().epoch), 30.0, 1e-8);
    EXPECT_NEAR(seconds(out.back().epoch), 210.0, 1e-8);
    out.clear();
    // Beyond them: every step, the start-up nodes first, with no gap after the start.
    ASSERT_TRUE(integrator.gauss_jackson8_states({y, T0.add_nanoseconds(600'000'000'000), 30.0, false}, {}, c, out));
    // 600 s over 30 s steps gives twenty nodes, the last exactly on the end.
    ASSERT_EQ(out.size(), 20u);
    for (std::size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(seconds(out[k].epoch), 30.0 * double(k + 1), 1e-8);
    EXPECT_TRUE(out.back().acceleration.has_value());
    // Producing states this way leaves no history on the integrator.
    EXPECT_FALSE(integrator.gj8_history());
    out.clear();
    ASSERT_TRUE(integrator.gauss_jackson8_states({y, T0.add_nanoseconds(-600'000'000'000), 30.0, true}, {}, c, out));
    EXPECT_NEAR(seconds(out.back().epoch), -600.0, 1e-8);
    // A zero step is refused, and the error carries the step value.
    EXPECT_EQ(integrator.gauss_jackson8_states({y, T0.add_nanoseconds(600'000'000'000), 0.0, false}, {}, c, out).error(),
              PropagationError::invalid_step_size(0.0));
}

}  // namespace
}  // namespace tarvelo::propagation
