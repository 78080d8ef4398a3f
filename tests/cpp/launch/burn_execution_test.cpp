// Scenario burns: a finite burn starts or ends on its planned epoch, an impulse installs no
// engine, and the engine is sized from the satellite's mass.
#include "events/launch/burn_execution/burn_execution.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tarvelo::events {
namespace burn_execution_test {

const time::ModifiedJulianDate EPOCH{57750, 0, time::TimeSystem::UTC};

// A circular orbit at radius 6678.137 km with speed sqrt(mu / r), in TEME.
bodies::Satellite leo() {
    const double r = 6678.137, v = std::sqrt(398600.4418 / r);
    return new_interceptor_satellite({EPOCH, {r, 0.0, 0.0}, elements::CartesianVector{0.0, v, 0.0}, std::nullopt,
                                      frames::ReferenceFrame::TEME});
}

// A 0.2 km/s burn planned 600 s after EPOCH. Flown as a finite burn, its first state (or its last
// state when `ends` is set) must lie within 1 ns of the planned epoch.
TEST(BurnExecution, FiniteBurnsStartOrEndOnTheirEpochAndImpulsesInstallNoEngine) {
    const auto planned = EPOCH.add_span(time::TimeSpan::from_seconds(600.0));
    const bodies::Maneuver burn{{0.0, 1.0, 0.0}, 0.2, planned, frames::ReferenceFrame::TEME};
    for (const bool ends : {false, true}) {
        auto satellite = leo();
        const auto result = execute_scenario_burn(burn, satellite, BurnExecutionMode::Finite, std::nullopt, ends);
        ASSERT_TRUE(result.has_value()) << result.error().message();
        const auto& edge = ends ? result->burn_states.back() : result->burn_states.front();
        EXPECT_LE(std::llabs(edge.epoch.nanoseconds - planned.nanoseconds), 1) << ends;
        EXPECT_GT(result->duration, 0.0);
        // 1000 kg dry carrying 99 000 kg: the rocket equation gives the propellant.
        EXPECT_NEAR(result->fuel_consumed, 100000.0 * (1.0 - std::exp(-0.2 / (450.0 * 0.00980665))), 1e-6);
    }
    // The impulsive form adds no thruster to the satellite and reports a duration of zero.
    auto satellite = leo();
    const auto impulse = execute_scenario_burn(burn, satellite, BurnExecutionMode::Impulsive, std::nullopt, false);
    ASSERT_TRUE(impulse.has_value());
    EXPECT_TRUE(satellite.thrusters.empty());
    EXPECT_EQ(impulse->duration, 0.0);
}

// A zero mass is raised to 100 kg with 1 kg dry, the same 1 to 99 split as the 100 000 kg case
// above. The second call adds no second engine.
TEST(BurnExecution, TheEngineIsSizedOnceFromTheMass) {
    auto satellite = leo();
    satellite.mass = 0.0;
    ensure_scenario_propulsion(satellite);
    EXPECT_EQ(satellite.dry_mass, 1.0);
    EXPECT_EQ(satellite.mass, 100.0);
    ASSERT_EQ(satellite.tanks.size(), 1u);
    EXPECT_EQ(satellite.tanks[0].mass, 99.0);
    ensure_scenario_propulsion(satellite);
    EXPECT_EQ(satellite.thrusters.size(), 1u);
    EXPECT_EQ(satellite.thrusters[0].id, "scenario-main");
    EXPECT_EQ(satellite.id, "interceptor");
}

}  // namespace burn_execution_test
}  // namespace tarvelo::events
