// Runs that reach the ground or run away end with an error at that step and hand back no state
// past it; orbits above the surface are never refused.
#include <string>

#include <gtest/gtest.h>

#include "eop/time_conversion.hpp"
#include "integrator_fixture.hpp"
#include "propagation/batch_integrator/batch_integrator.hpp"
#include "propagation/integrator/runge_kutta.hpp"

namespace tarvelo::propagation {
namespace {

using test::T0;

constexpr double EQUATORIAL_RADIUS = 6378.135;  // km: the start lies on the equator

// A priority's preset with NRLMSISE-00 drag over a degree-2 field.
IntegratorSettings drag_settings(IntegratorType type, PerformancePriority priority) {
    auto s = IntegratorSettings::preset(priority);
    s.integrator_type = type;
    s.force_model.gravity_order = 2;
    s.force_model.drag_model = bodies::DragModel::NRLMSISE00;
    s.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    return s;
}

time::ModifiedJulianDate hours(double h) { return T0.add_nanoseconds(static_cast<std::int64_t>(h * 3.6e12)); }

// The epoch a decay message names.
time::ModifiedJulianDate decay_epoch(const PropagationError& e) {
    const std::string text(e.text());
    const auto at = text.find(" km at ") + 7;
    return *time::ModifiedJulianDate::from_iso(text.substr(at, text.find(' ', at) - at));
}

double altitude(const elements::CartesianState& s) { return decay_altitude(test::position_of(s)); }

TEST(StepGuard, EveryMethodAndPriorityEndsAReentryAndKeepsAHealthyOrbit) {
    struct Case {
        IntegratorType type;
        double altitude_km;
        SatelliteProperties properties;
        double hours;
        double decay_after_h, decay_before_h;  // the window of the decay; (0, 0): the orbit survives
    };
    // 160 km with 0.01 m^2/kg: King-Hele's circular lifetime H / (sqrt(mu a) rho B), with a 25 km
    // scale height and 1.2e-9 kg/m^3, is about five hours. 400 km with 0.002 m^2/kg loses some
    // tens of metres in three days. RK4's 240 s step dips its stages 60 km below the orbit and
    // breaks down within minutes at 160 km.
    const SatelliteProperties low_body{1.0, 2.2, 1.0, 1.3, 100.0}, healthy_body{2.0, 2.2, 2.0, 1.3, 1000.0};
    const Case cases[] = {
        {IntegratorType::RungeKutta4, 160.0, low_body, 24.0, 0.0, 1.0},
        {IntegratorType::DormandPrince54, 160.0, low_body, 24.0, 5.0, 7.0},
        {IntegratorType::GaussJackson8, 160.0, low_body, 24.0, 5.0, 7.0},
        {IntegratorType::RungeKutta4, 400.0, healthy_body, 72.0, 0.0, 0.0},
        {IntegratorType::DormandPrince54, 400.0, healthy_body, 72.0, 0.0, 0.0},
        {IntegratorType::GaussJackson8, 400.0, healthy_body, 72.0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        for (const auto priority :
             {PerformancePriority::Precision, PerformancePriority::Balanced, PerformancePriority::Speed}) {
            SCOPED_TRACE(std::string(to_string(c.type)) + " priority " + std::to_string(static_cast<int>(priority)) +
                         " at " + std::to_string(c.altitude_km) + " km");
            const auto settings = drag_settings(c.type, priority);
            const auto start = test::circular(EQUATORIAL_RADIUS + c.altitude_km, 1.2);
            Integrator integrator(settings);
            const auto end = integrator.get_state_at_epoch(hours(c.hours), start, c.properties);
            if (c.decay_before_h == 0.0) {
                ASSERT_TRUE(end) << end.error().message();
                // Still in low orbit: RK4's coarse step overstates the drag, and the height above the
                // ellipsoid grows by up to 21 km towards the poles.
                EXPECT_GT(altitude(*end), c.altitude_km - 100.0);
                EXPECT_LT(altitude(*end), c.altitude_km + 30.0);
                continue;
            }
            ASSERT_FALSE(end) << "a state at " << altitude(*end) << " km";
            ASSERT_EQ(end.error().kind(), PropagationErrorKind::SatelliteDecayed) << end.error().message();
            EXPECT_TRUE(end.error().text().starts_with("integrator reached a decayed state: geodetic altitude "));
            const auto when = decay_epoch(end.error());
            EXPECT_GT(*eop::elapsed_seconds(when, hours(c.decay_after_h)), 0.0) << end.error().message();
            EXPECT_LT(*eop::elapsed_seconds(when, hours(c.decay_before_h)), 0.0) << end.error().message();
            // Up to the decay the body still flies above the ground.
            Integrator fresh(settings);
            const auto before = fresh.get_state_at_epoch(when.add_nanoseconds(-300'000'000'000), start, c.properties);
            ASSERT_TRUE(before) << before.error().message();
            EXPECT_GT(altitude(*before), 0.0);
        }
    }
}

TEST(StepGuard, ABatchMemberThatReentersFailsAloneOnTheCpu) {
    const SatelliteProperties body{1.0, 2.2, 1.0, 1.3, 100.0};
    const auto roster = [&](bool with_reentry) {
        BatchIntegrator batch(drag_settings(IntegratorType::GaussJackson8, PerformancePriority::Speed));
        batch.add_satellite({test::circular(EQUATORIAL_RADIUS + 400.0, 0.9), "healthy-400", body});
        if (with_reentry) batch.add_satellite({test::circular(EQUATORIAL_RADIUS + 160.0, 1.2), "reentry", body});
        batch.add_satellite({test::circular(EQUATORIAL_RADIUS + 700.0, 1.7), "healthy-700", body});
        return batch;
    };
    const time::TimeSpan step{0, 600'000'000'000};
    const auto run = [&](bool with_reentry) {
        return roster(with_reentry).propagate_ephemeris(T0, hours(8.0), step, frames::ReferenceFrame::TEME,
                                                        parallel::DevicePreference::CPU);
    };
    const auto mixed = run(true);
    const auto alone = run(false);
    ASSERT_EQ(mixed.size(), 3U);
    ASSERT_FALSE(mixed[1].outcome) << mixed[1].outcome->states.size() << " states";
    EXPECT_EQ(mixed[1].outcome.error().kind(), PropagationErrorKind::SatelliteDecayed)
        << mixed[1].outcome.error().message();
    // The healthy members' arcs are those of a batch without the re-entry, number for number.
    for (const auto& [m, a] : {std::pair{0, 0}, std::pair{2, 1}}) {
        ASSERT_TRUE(mixed[m].outcome && alone[a].outcome);
        EXPECT_EQ(mixed[m].satellite_id, alone[a].satellite_id);
        const auto& ms = mixed[m].outcome->states;
        const auto& as = alone[a].outcome->states;
        ASSERT_EQ(ms.size(), 49U);
        ASSERT_EQ(ms.size(), as.size());
        for (std::size_t k = 0; k < ms.size(); ++k) {
            EXPECT_EQ(ms[k].epoch, as[k].epoch);
            EXPECT_EQ(ms[k].position, as[k].position);
        }
    }
}

}  // namespace
}  // namespace tarvelo::propagation
