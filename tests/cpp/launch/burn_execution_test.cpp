// The scenario engine installed before a finite burn, and the truth satellite of a scenario.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/launch/burn_execution/burn_execution.hpp"

namespace tarvelo::events {
namespace {

TEST(ScenarioPropulsion, InstallsOnceWithNinetyNineTimesTheDryMass) {
    struct Case {
        double mass, dry;
    };
    for (const Case c : {Case{0.0, 1.0}, Case{std::numeric_limits<double>::quiet_NaN(), 1.0}, Case{250.0, 250.0}}) {
        bodies::Satellite s;
        s.mass = c.mass;
        s.tanks.push_back(bodies::Tank{"own", 5.0});
        ensure_scenario_propulsion(s);
        EXPECT_EQ(s.dry_mass, c.dry);
        EXPECT_EQ(s.mass, 100.0 * c.dry);
        ASSERT_EQ(s.tanks.size(), 2u);
        EXPECT_EQ(s.tanks[1].id, "scenario-propellant");
        EXPECT_EQ(s.tanks[1].mass, 99.0 * c.dry);
        ASSERT_EQ(s.thrusters.size(), 1u);
        const bodies::Thruster& t = s.thrusters[0];
        EXPECT_EQ(t.id, "scenario-main");
        EXPECT_EQ(t.thrust, 5.0e7);
        EXPECT_EQ(t.isp, 450.0);
        ASSERT_EQ(t.connections.size(), 1u);
        EXPECT_EQ(t.connections[0].tank_id, "scenario-propellant");
        EXPECT_EQ(t.connections[0].fraction, 1.0);
        ensure_scenario_propulsion(s);  // present: untouched
        EXPECT_EQ(s.thrusters.size(), 1u);
        EXPECT_EQ(s.tanks.size(), 2u);
    }
}

TEST(ScenarioPropulsion, InterceptorFliesWithoutDragOrRadiationPressure) {
    const elements::CartesianState state{time::ModifiedJulianDate{60000, 0, time::TimeSystem::UTC},
                                         {7000.0, 0.0, 0.0}, elements::CartesianVector{0.0, 7.5, 0.0}, std::nullopt,
                                         frames::ReferenceFrame::TEME};
    const bodies::Satellite s = new_interceptor_satellite(state);
    EXPECT_EQ(s.id, "interceptor");
    EXPECT_EQ(s.mass, 1000.0);
    EXPECT_EQ(s.drag_area + s.drag_coefficient + s.srp_area + s.srp_coefficient, 0.0);
    ASSERT_TRUE(s.cartesian_state);
    EXPECT_EQ(s.cartesian_state->position.x, 7000.0);
    EXPECT_FALSE(s.tle);
}

}  // namespace
}  // namespace tarvelo::events
