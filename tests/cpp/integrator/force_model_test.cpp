#include <gtest/gtest.h>

#include "bodies/body_position.hpp"
#include "integrator_fixture.hpp"
#include "propagation/adaptive_gravity/adaptive_gravity.hpp"
#include "propagation/integrator/force_model.hpp"
#include "propagation/integrator/integration_state.hpp"

namespace tarvelo::propagation {
namespace {

using Eigen::Vector3d;
using test::T0;

Vector3d accel(const IntegratorSettings& s, const Vector3d& r, const Vector3d& v, double mass, RunContext& context,
               const SatelliteProperties& p = {10.0, 2.2, 10.0, 1.3, 100.0},
               const time::ModifiedJulianDate& epoch = T0) {
    auto a = force_model_acceleration(s, epoch, r, v, p, mass, context);
    EXPECT_TRUE(a.has_value()) << (a ? "" : a.error().message());
    return a ? *a : Vector3d::Constant(NAN);
}

TEST(AdaptiveGravity, DegreeBandsAtTheirThresholds) {
    const std::pair<double, unsigned> cases[] = {{7000.0, 36},          {9999.999, 36}, {10000.0, 30}, {14999.0, 30},
                                                 {15000.0, 25},         {20000.0, 15},  {30000.0, 10}, {39999.999, 10},
                                                 {40000.0, 8},          {1e6, 8},       {NAN, 8}};
    for (const auto& [r, degree] : cases) EXPECT_EQ(adaptive_gravity_order(r), degree) << r;
}

TEST(ForceModel, DegreeCapsAndTheCentralTermAlone) {
    const Vector3d r(7000.0, 100.0, 500.0), v(0.0, 7.5, 0.1);
    RunContext c;
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 0);
    const Vector3d central = -bodies::egm_2008().mu * r / std::pow(r.norm(), 3);
    EXPECT_EQ(accel(s, r, v, 100.0, c), central);
    s.force_model.gravity_order = 1;
    EXPECT_EQ(accel(s, r, v, 100.0, c), central);
    // An order above the band is capped by the band at 7000 km (36).
    s.force_model.use_adaptive_gravity = true;
    s.force_model.gravity_order = 50;
    const Vector3d capped = accel(s, r, v, 100.0, c);
    s.force_model.gravity_order = 36;
    EXPECT_EQ(capped, accel(s, r, v, 100.0, c));
}

TEST(ForceModel, OnlyTheEarthIsACentralBody) {
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 8);
    s.force_model.central_body = bodies::CelestialBody::Moon;
    RunContext c;
    const auto a = force_model_acceleration(s, T0, {7000, 0, 0}, {0, 7.5, 0}, {}, 100.0, c);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().message(), "State conversion failed because Only Earth is currently supported as central body");
    EXPECT_EQ(c.rotation_cache.size(), 0u);  // nothing was evaluated
}

TEST(ForceModel, ThirdBodiesSkipTheEarthAndShareOneSumPerEpoch) {
    const Vector3d r(7000.0, 0.0, 0.0), v(0.0, 7.5, 0.0);
    auto plain = test::gravity_settings(IntegratorType::GaussJackson8, 4);
    auto with_earth = plain;
    with_earth.force_model.third_bodies = {bodies::CelestialBody::Earth};
    RunContext c1, c2;
    EXPECT_EQ(accel(plain, r, v, 100.0, c1), accel(with_earth, r, v, 100.0, c2));
    EXPECT_EQ(c1.sun_moon_cache.size(), 0u);  // no Sun or Moon was asked for

    auto sun_moon = test::gravity_settings(IntegratorType::GaussJackson8, 4, true);
    RunContext c;
    const Vector3d a1 = accel(sun_moon, r, v, 100.0, c) - accel(plain, r, v, 100.0, c1);
    const Vector3d r2 = r + Vector3d(50.0, 0.0, 0.0);
    const Vector3d a2 = accel(sun_moon, r2, v, 100.0, c) - accel(plain, r2, v, 100.0, c1);
    EXPECT_NEAR((a1 - a2).norm(), 0.0, 1e-18);  // the second evaluation reused the first sum
}

TEST(ForceModel, ShadowAndMassSwitchRadiationPressureAndDrag) {
    auto base = test::gravity_settings(IntegratorType::GaussJackson8, 0);
    auto srp = base;
    srp.force_model.use_srp = srp.force_model.use_shadow = true;
    const Vector3d sun = *bodies::body_position_at_epoch(bodies::CelestialBody::Sun, T0, true);
    const Vector3d u = sun.normalized();
    const Vector3d v(0.0, 0.0, 7.5);
    RunContext c;
    // Sunlit side: the pressure pushes away from the Sun; in the umbra it vanishes.
    const Vector3d lit = 7000.0 * u, dark = -7000.0 * u;
    const Vector3d push = accel(srp, lit, v, 100.0, c) - accel(base, lit, v, 100.0, c);
    EXPECT_LT(push.dot(u), -1e-10);
    EXPECT_EQ(accel(srp, dark, v, 100.0, c), accel(base, dark, v, 100.0, c));
    auto unshadowed = srp;
    unshadowed.force_model.use_shadow = false;
    EXPECT_EQ(accel(unshadowed, lit, v, 100.0, c), accel(srp, lit, v, 100.0, c));  // full sunlight: factor 1
    EXPECT_NE(accel(unshadowed, dark, v, 100.0, c), accel(srp, dark, v, 100.0, c));
    // Mass 0 switches radiation pressure (and drag) off but not gravity.
    EXPECT_EQ(accel(srp, lit, v, 0.0, c), accel(base, lit, v, 0.0, c));
}

TEST(ForceModel, BallisticDragCeilingAndAtmosphereRadius) {
    auto base = test::gravity_settings(IntegratorType::GaussJackson8, 0);
    base.performance_priority = PerformancePriority::Speed;  // 893.08 K: no temperature correction
    auto drag = base;
    drag.force_model.include_drag = true;
    drag.force_model.drag_model = bodies::DragModel::Ballistic;
    RunContext c;
    const auto drag_at = [&](double radius) {
        const Vector3d r(0.0, 0.0, radius), v(7.5, 0.0, 0.0);  // over the pole: geodetic height from the polar radius
        return (accel(drag, r, v, 100.0, c) - accel(base, r, v, 100.0, c)).norm();
    };
    const double polar = 6378.136 * std::sqrt(0.9933056200098587);
    EXPECT_GT(drag_at(polar + 1199.9), 0.0);
    EXPECT_EQ(drag_at(polar + 1200.1), 0.0);
    // The profile at 400 km: rho0 |v| v cd A/m / 2, velocity relative to the rotating air.
    const double a400 = drag_at(polar + 400.0);
    EXPECT_NEAR(a400, 3.725e-12 * 0.5 * 2.2 * 0.1 * 7.5 * 7.5 * 1000.0, 1e-6 * a400);
    // Drag exists exactly at the atmosphere radius and not beyond.
    drag.force_model.atmosphere_radius = polar + 400.0;
    EXPECT_GT(drag_at(polar + 400.0), 0.0);
    EXPECT_EQ(drag_at(polar + 400.001), 0.0);
}

TEST(ForceModel, DensityReusedWithinAMetreAtOneEpoch) {
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 0);
    s.force_model.include_drag = true;
    s.force_model.drag_model = bodies::DragModel::NRLMSISE00;
    RunContext c;
    const Vector3d r(6778.0, 0.0, 0.0), v(0.0, 7.7, 0.0);
    (void)accel(s, r, v, 100.0, c);
    ASSERT_TRUE(c.density_slot);
    const double first = c.density_slot->density;
    EXPECT_GT(first, 0.0);
    (void)accel(s, r + Vector3d(0.0009, 0.0, 0.0), v, 100.0, c);
    EXPECT_EQ(c.density_slot->density, first);
    (void)accel(s, r + Vector3d(0.5, 0.0, 0.0), v, 100.0, c);
    EXPECT_NE(c.density_slot->density, first);
    EXPECT_TRUE(c.drag_inputs_slot && c.drag_inputs_slot->inputs);
}

TEST(ForceModel, CachesAndTablesNeverChangeAResult) {
    auto s = IntegratorSettings::preset(PerformancePriority::Balanced);
    s.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    const Vector3d r(6778.0, 100.0, 300.0), v(0.1, 7.6, 0.5);
    RunContext fresh, warm;
    const Vector3d cold = accel(s, r, v, 100.0, fresh);
    (void)accel(s, r, v, 100.0, warm);
    EXPECT_EQ(accel(s, r, v, 100.0, warm), cold);
    // A table on a grid through T0 (kept in TAI, the integrators' epochs) gives the same bits at
    // T0 read in TAI; one nanosecond off the grid is computed.
    const auto tai = integration_epoch(T0);
    const Vector3d cold_tai = accel(s, r, v, 100.0, fresh, {}, tai);
    auto table = precompute_force_tables(T0, T0.add_nanoseconds(600'000'000'000), 60.0);
    ASSERT_TRUE(table);
    RunContext with_table;
    with_table.force_table = *table;
    EXPECT_EQ(accel(s, r, v, 100.0, with_table, {}, tai), cold_tai);
    EXPECT_EQ(with_table.rotation_cache.size(), 0u);
    (void)accel(s, r, v, 100.0, with_table, {}, tai.add_nanoseconds(1));
    EXPECT_EQ(with_table.rotation_cache.size(), 1u);
}

TEST(ForceModel, MissingDataIsAnError) {
    auto s = test::gravity_settings(IntegratorType::GaussJackson8, 4, true);
    s.force_model.ephemeris_source = bodies::EphemerisSource::Horizons;  // no Sun file in the fixtures
    RunContext c;
    auto a = force_model_acceleration(s, T0, {7000, 0, 0}, {0, 7.5, 0}, {}, 100.0, c);
    ASSERT_FALSE(a);
    // Offline: the text names the file, where it was looked for, the failed download and the remedy.
    const std::string text = a.error().message();
    EXPECT_TRUE(text.starts_with("Ephemeris data is unavailable for Sun: Data file sun.441 is not available at ")) << text;
    EXPECT_NE(text.find("Failed to download sun.441 from http://127.0.0.1:9/sun.441: "), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("configure TARVELO_ASSET_DIRECTORY/TARVELO_DATA_DIR.")) << text;
    const auto outside = time::ModifiedJulianDate::from_parts(50000, 0, time::TimeSystem::UTC);
    a = force_model_acceleration(test::gravity_settings(IntegratorType::GaussJackson8, 4), outside, {7000, 0, 0},
                                 {0, 7.5, 0}, {}, 100.0, c);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind(), PropagationErrorKind::EOPUnavailable);
    EXPECT_TRUE(a.error().message().starts_with(
        "Earth-orientation data is unavailable for propagation: Finals 1980 lookup failed: "))
        << a.error().message();
}

TEST(ForceTable, GridCountsAndLookups) {
    const auto count = [](double span, double step) {
        return (*precompute_force_tables(T0, T0.add_span(time::TimeSpan::from_seconds(span)), step))->rotations.size();
    };
    EXPECT_EQ(count(0.0, 60.0), 1u);
    EXPECT_EQ(count(-600.0, 60.0), 1u);
    EXPECT_EQ(count(600.0, 60.0), 11u);
    EXPECT_EQ(count(601.0, 60.0), 12u);
    EXPECT_EQ(count(86400.0, 30.0), 2881u);  // above the parallel threshold
    const auto absurd = precompute_force_tables(T0, T0.add_span({100000, 0}), 1e-6);
    ASSERT_FALSE(absurd);
    EXPECT_EQ(absurd.error().kind(), PropagationErrorKind::InvalidStepSize);

    // Entries equal what a context computes at each grid epoch, in the serial and the parallel build.
    const auto table = *precompute_force_tables(T0, T0.add_span({1, 0}), 30.0);
    const auto tai = integration_epoch(T0);
    RunContext c;
    for (std::size_t k : {0u, 1u, 1000u, 2880u}) {
        const auto epoch = tai.add_nanoseconds(static_cast<std::int64_t>(k) * 30'000'000'000);
        ASSERT_EQ(table->grid_index(epoch), k);
        EXPECT_EQ(*table->rotations[k], body_fixed_rotation(epoch, c)->m);
        EXPECT_FALSE(table->sun[k]);  // no Sun file in the fixtures
    }
    EXPECT_FALSE(table->grid_index(tai.add_nanoseconds(15'000'000'000)));
    EXPECT_FALSE(table->grid_index(tai.add_nanoseconds(-30'000'000'000)));
    // An epoch of another time system is no grid epoch, although its fields lie on the grid.
    EXPECT_FALSE(table->grid_index(
        time::ModifiedJulianDate::from_parts(tai.days, tai.nanoseconds + 30'000'000'000, time::TimeSystem::UTC)));
}

}  // namespace
}  // namespace tarvelo::propagation
