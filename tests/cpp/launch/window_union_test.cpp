// The RAAN covering arc of a window's envelope union, and a scenario report whose non-finite
// duration and propellant mass are written as null and still read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "events/launch/scenario/launch_scenario_report.hpp"
#include "events/launch/window_sweep/window_sweep.hpp"

namespace tarvelo::events {
namespace {

constexpr double pi = std::numbers::pi;

TEST(WindowUnion, RaanArcIsTheComplementOfTheLargestGap) {
    struct Case {
        std::vector<double> nodes;
        double start, end, width;
    };
    const Case cases[] = {
        {{}, 0.0, 0.0, 0.0},
        {{1.25}, 1.25, 1.25, 0.0},
        {{2.0, 2.0, 2.0}, 2.0, 2.0, 0.0},
        {{6.2, 0.1}, 6.2, 0.1, 2.0 * pi - 6.1},  // the arc crosses 0
        {{4.0, 1.0, 2.0}, 1.0, 4.0, 3.0},
        {{pi, 0.0}, pi, 0.0, pi},  // two equal gaps: the first wins
    };
    for (const Case& c : cases) {
        const auto [arc, width] = raan_covering_arc(c.nodes);
        EXPECT_EQ(arc.first, c.start);
        EXPECT_EQ(arc.second, c.end);
        EXPECT_NEAR(width, c.width, 1e-15);
    }
}

TEST(LaunchScenarioReportJson, NonFiniteValuesAreWrittenAsNullAndReadBack) {
    LaunchScenarioReport report;
    report.kind = LaunchScenarioKind::HighVelocity;
    report.departure_burn_duration = std::numeric_limits<double>::infinity();
    report.propellant_consumed = std::numeric_limits<double>::quiet_NaN();
    report.closing_speed = -std::numeric_limits<double>::infinity();
    const std::string text = report.to_json();
    EXPECT_NE(text.find("\"departure_burn_duration\":null,\"propellant_consumed\":null"), std::string::npos);
    const auto back = LaunchScenarioReport::from_json(text);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_TRUE(std::isnan(back->departure_burn_duration));
    EXPECT_TRUE(std::isnan(back->propellant_consumed));
    EXPECT_FALSE(back->closing_speed.has_value());
    EXPECT_EQ(back->to_json(), text);
}

}  // namespace
}  // namespace tarvelo::events
