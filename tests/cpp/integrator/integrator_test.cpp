/*
 * Checks the Integrator's single runs and finite burns. Each test builds settings with the
 * fixture's gravity_settings or a preset, runs get_state_at_epoch or propagate_with_finite_burn
 * from a fixture state, and compares the result with the start, with a second run, with the rocket
 * equation or with a fixed-step RK4 written here. Integrators share state between calls in two
 * ways: the run context a successful call stores, which run_context() hands out and clears, and
 * the Gauss-Jackson cache, which invalidate_gj8_cache empties before a second run. The Deep
 * fixture's start and burn are members that several of its tests change in place.
 */
#include <gtest/gtest.h>

#include "integrator_fixture.hpp"

namespace tarvelo::propagation {
namespace {

using Eigen::Vector3d;
using test::T0;

// A target 1 ns after the start returns the start itself, so the zero step is never used and no
// run context is stored. At 2 ns the integrator has to step, and the zero step is refused with the
// message below.
TEST(Integrator, TargetWithinANanosecondReturnsTheStartEvenWithAZeroStep) {
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 8);
    s.step_size = 0.0;
    Integrator integrator(s);
    auto start = test::circular(7000.0, 0.3);
    start.acceleration = elements::CartesianVector{1e-3, 0, 0};
    const auto same = integrator.get_state_at_epoch(T0.add_nanoseconds(1), start, {});
    ASSERT_TRUE(same);
    EXPECT_EQ(same->position, start.position);
    EXPECT_EQ(same->epoch, T0);
    EXPECT_FALSE(integrator.has_run_context());
    const auto later = integrator.get_state_at_epoch(T0.add_nanoseconds(2), start, {});
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().message(), "Integrator step size 0 is not valid");
}

// The run is 1'000'000'000'000 ns, which is 1000 s. The -60 s and 60 s integrators must give
// bit-equal positions, and the result carries no acceleration.
TEST(Integrator, NegativeStepSizeActsAsItsMagnitude) {
    auto s = test::gravity_settings(IntegratorType::RungeKutta4, 8);
    s.step_size = -60.0;
    Integrator negative(s);
    s.step_size = 60.0;
    Integrator positive(s);
    const auto start = test::circular(7000.0, 0.3);
    const auto target = T0.add_nanoseconds(1'000'000'000'000);
    const auto a = negative.get_state_at_epoch(target, start, {});
    const auto b = positive.get_state_at_epoch(target, start, {});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->position, b->position);
    EXPECT_FALSE(a->acceleration);
}

// One NaN velocity component is enough: the first step already yields a non-finite state, reported
// as an escape. After that, a start with no velocity at all is refused with its own error kind.
TEST(Integrator, NonFiniteResultIsAnEscapeAndMissingVelocityIsRefused) {
    Integrator integrator(test::gravity_settings(IntegratorType::GaussJackson8, 8));
    auto start = test::circular(7000.0, 0.3);
    start.velocity->y = NAN;
    const auto r = integrator.get_state_at_epoch(T0.add_nanoseconds(600'000'000'000), start, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), PropagationErrorKind::SatelliteEscaped);
    // The run ends at its first step, the first of the start-up (30 s), not at the target.
    EXPECT_TRUE(r.error().message().starts_with(
        "integrator produced a non-finite state at 2017-01-15T00:00:30.000000000Z: position ["))
        << r.error().message();
    EXPECT_FALSE(integrator.has_run_context());  // a failed run keeps no context
    start.velocity.reset();
    EXPECT_EQ(integrator.get_state_at_epoch(T0.add_nanoseconds(600'000'000'000), start, {}).error().kind(),
              PropagationErrorKind::VelocityRequired);
}

// The same orbit is started once in TEME and once in J2000. The Gauss-Jackson cache is cleared
// between the runs so the second run does not continue the first. Both ends are compared in TEME
// to within 1e-6 km, that is one millimetre.
TEST(Integrator, ResultComesBackInTheCallersFrame) {
    Integrator integrator(test::gravity_settings(IntegratorType::GaussJackson8, 8));
    const auto teme = test::circular(7000.0, 0.3);
    const auto j2000 = *teme.to_reference_frame(frames::ReferenceFrame::J2000, PerformancePriority::Precision);
    const auto target = T0.add_nanoseconds(1'200'000'000'000);
    const auto from_teme = integrator.get_state_at_epoch(target, teme, {});
    integrator.invalidate_gj8_cache();
    const auto from_j2000 = integrator.get_state_at_epoch(target, j2000, {});
    ASSERT_TRUE(from_teme && from_j2000);
    EXPECT_EQ(from_j2000->reference_frame, frames::ReferenceFrame::J2000);
    const auto back = *from_j2000->to_reference_frame(frames::ReferenceFrame::TEME, PerformancePriority::Precision);
    EXPECT_LT((test::position_of(back) - test::position_of(*from_teme)).norm(), 1e-6);
}

TEST(Integrator, ForceTableIsSharedAndChangesNoBit) {
    auto s = IntegratorSettings::preset(PerformancePriority::Balanced);
    s.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    const auto start = test::circular(6778.0, 0.9);
    const auto target = T0.add_nanoseconds(3'600'000'000'000);
    Integrator plain(s), shared_a(s), shared_b(s);
    // The table spans the whole hour at 30 s spacing. A use count of 3 means the local copy plus
    // one reference kept by each integrator that took it.
    const auto table = *precompute_force_tables(T0, target, 30.0);
    shared_a.set_force_table(table);
    shared_b.set_force_table(table);
    EXPECT_EQ(table.use_count(), 3);
    const auto a = plain.get_state_at_epoch(target, start, {});
    const auto b = shared_a.get_state_at_epoch(target, start, {});
    const auto c = shared_b.get_state_at_epoch(target, start, {});
    ASSERT_TRUE(a && b && c);
    // Exact equality: reading forces from the shared table must not change a single bit against
    // the integrator that computes them itself.
    EXPECT_EQ(a->position, b->position);
    EXPECT_EQ(b->velocity, c->velocity);
    // A second call on a used integrator starts from empty caches: the same answer again.
    plain.invalidate_gj8_cache();
    EXPECT_EQ(plain.get_state_at_epoch(target, start, {})->position, a->position);
}

// A successful run stores a context. Taking it with run_context() leaves the integrator without
// one. The context comes back with empty caches and slots but keeps the harmonics workspace.
TEST(Integrator, EachCallStartsFromEmptyCachesButKeepsTheWorkspace) {
    auto s = IntegratorSettings::preset(PerformancePriority::Balanced);
    s.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    Integrator integrator(s);
    ASSERT_TRUE(integrator.get_state_at_epoch(T0.add_nanoseconds(600'000'000'000), test::circular(6778.0, 0.9), {}));
    ASSERT_TRUE(integrator.has_run_context());
    const RunContext context = integrator.run_context();
    EXPECT_FALSE(integrator.has_run_context());
    EXPECT_EQ(context.rotation_cache.size(), 0u);
    EXPECT_EQ(context.sun_moon_cache.size(), 0u);
    EXPECT_FALSE(context.density_slot || context.inclination_slot || context.tide_slot || context.sun_slot ||
                 context.moon_slot || context.drag_inputs_slot);
    EXPECT_EQ(context.third_body_slot.state, ThirdBodySlot::State::Empty);
    EXPECT_TRUE(context.harmonics_workspace);
    // A failed call drops the context.
    integrator.store_run_context(RunContext{});
    auto bad = test::circular(6778.0, 0.9, time::ModifiedJulianDate::from_parts(50000, 0, time::TimeSystem::UTC));
    EXPECT_FALSE(integrator.get_state_at_epoch(bad.epoch.add_nanoseconds(60'000'000'000), bad, {}));
    EXPECT_FALSE(integrator.has_run_context());
}

// Far from the Earth gravity hardly differs between a burning and a coasting satellite, so the
// difference of their velocities follows the rocket equation.
struct Deep : ::testing::Test {
    // Degree 0 gravity and a start 1e7 km out, drifting at 0.01 km/s.
    IntegratorSettings settings = test::gravity_settings(IntegratorType::DormandPrince54, 0);
    elements::CartesianState start = test::teme_state({1e7, 0.0, 0.0}, {0.0, 0.01, 0.0});
    // The burn pushes along +y at 500 N with Isp 300 s from 1000 kg for 100 s, and ignites 10 s
    // after T0.
    FiniteBurn burn{{0.0, 1.0, 0.0}, 500.0, 300.0, 1000.0, 100.0, T0.add_nanoseconds(10'000'000'000),
                    frames::ReferenceFrame::TEME};
    SatelliteProperties properties{0.0, 2.2, 0.0, 1.3, 1000.0};

    // The powered run uses the given integrator and the coast uses a fresh one built from the
    // current settings. Both start from the same state with the same properties, so the difference
    // of their velocities is what the burn added.
    Vector3d delta_v(Integrator& integrator, const time::ModifiedJulianDate& target) {
        Integrator coast(settings);
        const auto powered = integrator.propagate_with_finite_burn(target, start, properties, burn);
        const auto drift = coast.get_state_at_epoch(target, start, properties);
        EXPECT_TRUE(powered && drift);
        return test::velocity_of(*powered) - test::velocity_of(*drift);
    }
};

TEST_F(Deep, BurnFollowsTheRocketEquation) {
    for (const auto type : {IntegratorType::DormandPrince54, IntegratorType::GaussJackson8, IntegratorType::RungeKutta4}) {
        settings.integrator_type = type;
        // RK4 has no error control, so it gets a 1 s step to reach the 1e-9 relative match that
        // the adaptive methods reach with 240 s.
        settings.step_size = type == IntegratorType::RungeKutta4 ? 1.0 : 240.0;
        Integrator integrator(settings);
        // The mass flow is 500 / (300 * 9.80665) ≈ 0.16995 kg/s. Over 100 s that gives m1 ≈
        // 983.005 kg, so the expected change is 2941.995 * ln(1000 / 983.005) ≈ 50.43 m/s, written
        // as 0.0504 km/s.
        const double m1 = 1000.0 - 500.0 / (300.0 * 9.80665) * 100.0;
        const double expected = 300.0 * 9.80665 * std::log(1000.0 / m1) / 1000.0;
        const Vector3d dv = delta_v(integrator, T0.add_nanoseconds(200'000'000'000));
        EXPECT_NEAR(dv.y() / expected, 1.0, 1e-9) << to_string(type);
        EXPECT_LT(std::abs(dv.x()) + std::abs(dv.z()), 2e-8 * expected) << to_string(type);
        // After a burn run, Gauss-Jackson still holds a history.
        if (type == IntegratorType::GaussJackson8) EXPECT_TRUE(integrator.gj8_history());
    }
}

TEST_F(Deep, ThrustOnlyInsideTheWindow) {
    Integrator integrator(settings);
    // Target inside the burn: only the elapsed part of the burn counts.
    const double m = 1000.0 - 500.0 / (300.0 * 9.80665) * 40.0;
    EXPECT_NEAR(delta_v(integrator, T0.add_nanoseconds(50'000'000'000)).y() / (300.0 * 9.80665 * std::log(1000.0 / m) / 1000.0),
                1.0, 1e-9);
    // Burn entirely before the start, or after the target: a plain coast.
    EXPECT_EQ(delta_v(integrator, T0.add_nanoseconds(9'000'000'000)).norm(), 0.0);
    // Moves the start to 200 s, past the burn's end at 110 s. The member stays changed until it is
    // reset below.
    start.epoch = T0.add_nanoseconds(200'000'000'000);
    EXPECT_EQ(delta_v(integrator, T0.add_nanoseconds(300'000'000'000)).norm(), 0.0);
    // A zero-length burn adds nothing (the coast is merely cut in two at the burn epoch).
    start.epoch = T0;
    burn.duration = 0.0;
    // The tolerance is 1e-15 rather than exact zero because the coast is split at the zero-length
    // burn's epoch.
    EXPECT_LT(delta_v(integrator, T0.add_nanoseconds(50'000'000'000)).norm(), 1e-15);
}

TEST_F(Deep, StartInsideTheBurnCountsFromIgnitionAndBackwardIsRefused) {
    Integrator integrator(settings);
    // The mass at the start is m50, after 50 s of burning. The mass at the end is m100, after the
    // full 100 s. Only the log of their ratio is expected as velocity change.
    start.epoch = T0.add_nanoseconds(60'000'000'000);  // 50 s into the burn
    const double m50 = 1000.0 - 500.0 / (300.0 * 9.80665) * 50.0, m100 = 1000.0 - 500.0 / (300.0 * 9.80665) * 100.0;
    EXPECT_NEAR(delta_v(integrator, T0.add_nanoseconds(200'000'000'000)).y() /
                    (300.0 * 9.80665 * std::log(m50 / m100) / 1000.0),
                1.0, 1e-9);
    const auto back = integrator.propagate_with_finite_burn(T0, start, properties, burn);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().message(), "Maneuver is invalid because backward propagation through a finite burn is not supported");
    // Ignition at the start and a target under a nanosecond later: the start comes back.
    start.epoch = burn.start_epoch;
    const auto same = integrator.propagate_with_finite_burn(start.epoch.add_nanoseconds(1), start, properties, burn);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->epoch, start.epoch);
    // A burn that runs the state away gives the escape error, not the numbers.
    FiniteBurn runaway = burn;
    // A zero direction makes no unit vector. The FiniteBurn test below shows it turns into NaN, so
    // the state becomes non-finite and the run reports an escape.
    runaway.direction = {0.0, 0.0, 0.0};
    const auto escaped = integrator.propagate_with_finite_burn(T0.add_nanoseconds(200'000'000'000), start, properties,
                                                               runaway);
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error().kind(), PropagationErrorKind::SatelliteEscaped);
    // A negative duration is refused as an invalid maneuver before any stepping.
    burn.duration = -1.0;
    EXPECT_EQ(integrator.propagate_with_finite_burn(T0.add_nanoseconds(200'000'000'000), start, properties, burn)
                  .error()
                  .kind(),
              PropagationErrorKind::InvalidManeuver);
}

// A burn of a few nanoseconds (a large engine's correction), lit within a nanosecond of a start
// off whole seconds: Gauss-Jackson flies it as Dormand-Prince does, never stepping past the
// cut-off into a collapsed step.
TEST(Integrator, NanosecondBurnsNearTheStart) {
    // The start sits 123456789 ns past a whole second, so the burn edges do not fall on
    // whole-second steps.
    const auto start = test::circular(6778.0, 0.9, T0.add_nanoseconds(123'456'789));
    const SatelliteProperties properties{0.0, 2.2, 0.0, 1.3, 1000.0};
    // Offsets of -1, 0 and +1 ns put ignition just before, at and just after the start. With -1
    // the start already lies inside the burn.
    for (const std::int64_t offset : {-1, 0, 1}) {
        for (const double duration : {3e-9, 5e-9, 2.3e-8}) {
            for (const Vector3d& direction : {Vector3d(1, 0, 0), Vector3d(0, 1, 0), Vector3d(1, 1, 1)}) {
                // 5e7 N on 1e5 kg for a few nanoseconds. The target is the cut-off itself, so the
                // run has to stop exactly there.
                const FiniteBurn burn{direction, 5e7, 450.0, 1e5, duration, start.epoch.add_nanoseconds(offset),
                                      frames::ReferenceFrame::RIC};
                const auto cutoff = advance_epoch(burn.start_epoch, duration);
                Integrator gj8(test::gravity_settings(IntegratorType::GaussJackson8, 8));
                Integrator dp54(test::gravity_settings(IntegratorType::DormandPrince54, 8));
                const auto flown = gj8.propagate_with_finite_burn(cutoff, start, properties, burn);
                const auto reference = dp54.propagate_with_finite_burn(cutoff, start, properties, burn);
                ASSERT_TRUE(flown) << offset << " " << duration << ": " << flown.error().message();
                ASSERT_TRUE(reference);
                EXPECT_EQ(flown->epoch, cutoff);
                EXPECT_LT((test::velocity_of(*flown) - test::velocity_of(*reference)).norm(), 1e-12);
                EXPECT_LT((test::position_of(*flown) - test::position_of(*reference)).norm(), 1e-12);
            }
        }
    }
}

// A coast from the end of a burn never continues nodes that carried thrust.
TEST(Integrator, CoastAfterABurnStartsAfresh) {
    const auto start = test::circular(6778.0, 0.9);
    const SatelliteProperties properties{0.0, 2.2, 0.0, 1.3, 1000.0};
    const FiniteBurn burn{{0.0, 1.0, 0.0}, 20.0, 300.0, 1000.0, 600.0, start.epoch, frames::ReferenceFrame::RIC};
    // The burn lasts 600 s at 20 N, and the coast that follows runs another 2700 s.
    const auto cutoff = advance_epoch(burn.start_epoch, burn.duration), later = advance_epoch(cutoff, 2700.0);
    Integrator integrator(test::gravity_settings(IntegratorType::GaussJackson8, 8));
    const auto end = *integrator.propagate_with_finite_burn(cutoff, start, properties, burn);
    const auto coasted = *integrator.get_state_at_epoch(later, end, properties);
    // A fresh integrator with the same settings gives the reference. Equal positions show that the
    // used integrator kept nothing from the powered part.
    const auto fresh = *Integrator(integrator.settings()).get_state_at_epoch(later, end, properties);
    EXPECT_EQ(coasted.position, fresh.position);
}

TEST(FiniteBurn, WindowEdgesMassAndDirections) {
    // The direction (2,0,0) is normalized: the first check expects 1000 N / 500 kg / 1000, which
    // is 0.002 km/s², not twice that.
    const FiniteBurn burn{{2.0, 0.0, 0.0}, 1000.0, 100.0, 500.0, 100.0, T0, frames::ReferenceFrame::TEME};
    const Vector3d r(7000, 0, 0), v(0, 7.5, 0);
    const auto at = [&](const FiniteBurn& b, std::int64_t ns) { return thrust_acceleration(b, T0.add_nanoseconds(ns), r, v); };
    // The window is open 1 ns before ignition and 1 ns after the cut-off, and shut 2 ns out on
    // both sides.
    EXPECT_DOUBLE_EQ(at(burn, -1).x(), 1000.0 / 500.0 / 1000.0);
    EXPECT_EQ(at(burn, -2).norm(), 0.0);
    // m_end = 500 - 1000 / (100 * 9.80665) * 100 ≈ 398.03 kg. At the cut-off the acceleration uses
    // this burnt-down mass.
    const double m_end = 500.0 - 1000.0 / (100.0 * 9.80665) * 100.0;
    EXPECT_DOUBLE_EQ(at(burn, 100'000'000'001).x(), 1000.0 / m_end / 1000.0);
    EXPECT_EQ(at(burn, 100'000'000'002).norm(), 0.0);
    FiniteBurn short_of_fuel = burn;
    // At about 1.0197 kg/s, 50 kg lasts about 49.03 s, so at 60 s the thrust is zero even inside
    // the window.
    short_of_fuel.initial_mass = 50.0;  // empty after 49 s
    EXPECT_EQ(at(short_of_fuel, 60'000'000'000).norm(), 0.0);
    // RIC axes: radial, then in-track (along the velocity of a circular orbit).
    EXPECT_EQ(maneuver_direction_to_inertial({1, 0, 0}, frames::ReferenceFrame::RIC, r, v), Vector3d(1, 0, 0));
    EXPECT_EQ(maneuver_direction_to_inertial({0, 1, 0}, frames::ReferenceFrame::RIC, r, v), Vector3d(0, 1, 0));
    // A non-unit (0,0,3) in ITRF comes back as unit z.
    EXPECT_EQ(maneuver_direction_to_inertial({0, 0, 3}, frames::ReferenceFrame::ITRF, r, v), Vector3d(0, 0, 1));
    EXPECT_TRUE(std::isnan(maneuver_direction_to_inertial({0, 0, 0}, frames::ReferenceFrame::TEME, r, v).x()));
}

// Long finite burns against the same burn flown by a plain fixed-step RK4 of two-body gravity and
// the thrust, at 0.05 s: the velocity at the cut-off must carry the whole burn.
TEST(Integrator, LongFiniteBurnsEndWithTheWholeVelocityChange) {
    // The thrust is in N and the positions in km. The reference divides by 1000 to get km/s².
    struct Case {
        const char* name;
        Vector3d r, v;         // km, km/s
        double thrust, isp;    // N, s
        double mass, duration; // kg, s
        Vector3d direction;    // RIC
    };
    const double mu = test::MU_EGM96;
    const double geo = 42164.0, leo = 6878.0, perigee = 6578.0, apogee = 42164.0;
    // Vis-viva at apogee with a = (rp + ra) / 2 gives v² = mu (2/ra - 1/a) = mu * 2 rp / (ra (rp +
    // ra)).
    const double v_apogee = std::sqrt(mu * 2.0 * perigee / (apogee * (perigee + apogee)));
    const std::vector<Case> cases{
        {"leo raise", {leo, 0, 0}, {0, std::sqrt(mu / leo), 0}, 10.0, 300.0, 1000.0, 999.0, {0, 1, 0}},
        {"geo plane change", {geo, 0, 0}, {0, std::sqrt(mu / geo), 0}, 40.0, 300.0, 2000.0, 7251.0, {0, 0, 1}},
        {"gto apogee", {-apogee, 0, 0}, {0, -v_apogee, 0}, 440.0, 320.0, 3000.0, 2101.0, {0, 1, 0.3}},
    };
    for (const Case& c : cases) {
        const FiniteBurn burn{c.direction, c.thrust, c.isp, c.mass, c.duration, T0, frames::ReferenceFrame::RIC};
        // The reference: RK4 on r'' = -mu r / |r|^3 + F / m(t) u_RIC(r, v).
        const auto derivative = [&](double t, const Eigen::Matrix<double, 6, 1>& y) {
            const Vector3d r = y.head<3>(), v = y.tail<3>();
            // The mass falls linearly at thrust / (Isp g0), which is the same model the
            // integrator's rocket-equation checks above assume.
            const double m = c.mass - c.thrust / (c.isp * STANDARD_GRAVITY) * t;
            // The in-track axis is the orbit normal crossed with the radial axis, so for a
            // circular orbit it points along the velocity.
            const Vector3d radial = r.normalized(), cross = r.cross(v).normalized(), in_track = cross.cross(radial);
            const Vector3d u = (c.direction.x() * radial + c.direction.y() * in_track + c.direction.z() * cross) /
                               c.direction.norm();
            Eigen::Matrix<double, 6, 1> d;
            d << v, -mu * r / std::pow(r.norm(), 3) + c.thrust / (m * 1000.0) * u;
            return d;
        };
        Eigen::Matrix<double, 6, 1> y;
        y << c.r, c.v;
        // A 999 s burn gives 19980 steps of exactly 0.05 s. Rounding keeps h within half a step of
        // 0.05 for any duration.
        const int steps = static_cast<int>(std::round(c.duration / 0.05));
        const double h = c.duration / steps;
        for (int k = 0; k < steps; ++k) {
            const double t = k * h;
            const auto k1 = derivative(t, y), k2 = derivative(t + h / 2, y + h / 2 * k1);
            const auto k3 = derivative(t + h / 2, y + h / 2 * k2), k4 = derivative(t + h, y + h * k3);
            y += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        }
        for (const auto type : {IntegratorType::GaussJackson8, IntegratorType::DormandPrince54}) {
            Integrator integrator(test::gravity_settings(type, 0));
            // Degree 0 gravity and empty properties match the two-body reference. The target is
            // the cut-off, so the final velocity must hold the whole burn.
            const auto end = integrator.propagate_with_finite_burn(advance_epoch(T0, c.duration),
                                                                   test::teme_state(c.r, c.v), {}, burn);
            ASSERT_TRUE(end) << c.name << ": " << end.error().message();
            // The velocity must agree to 1e-6 km/s, one millimetre per second, and the position to
            // 1e-3 km, one metre.
            EXPECT_LT((test::velocity_of(*end) - y.tail<3>()).norm(), 1e-6) << c.name << " " << to_string(type);
            EXPECT_LT((test::position_of(*end) - y.head<3>()).norm(), 1e-3) << c.name << " " << to_string(type);
        }
    }
}

}  // namespace
}  // namespace tarvelo::propagation
