// The scheduling context: the horizon check, one propagation per distinct target, skipped
// targets and pairs without windows.
#include <gtest/gtest.h>

#include <cmath>

#include "elements/tle.hpp"
#include "events/sensor_schedule/scheduling_context.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

// 2017-01-15, inside the Earth-orientation fixtures.
const ModifiedJulianDate START = ModifiedJulianDate::from_parts(57768, 0, time::TimeSystem::UTC);

// The horizon may not run backwards and may span at most 366 days: an end equal to the start and
// one exactly 366 days out both pass, while one nanosecond before the start or one second past the
// limit each fail with the exact text checked.
TEST(SchedulingHorizon, Bounds) {
    // Shifts START by a signed count of nanoseconds, so ns(-1) is the smallest possible step
    // before the start.
    const auto ns = [](std::int64_t n) { return START.add_nanoseconds(n); };
    struct Case {
        ModifiedJulianDate end;
        std::string error;
    };
    const Case cases[] = {
        {START, ""},
        {ns(-1), "scheduling horizon end epoch must be >= start epoch"},
        {START.add_span(TimeSpan{366, 0}), ""},
        {START.add_span(TimeSpan{366, 1'000'000'000}),
         "scheduling horizon of 366.0000115740768 days exceeds the maximum of 366 days; split a longer campaign into "
         "successive schedule calls"},
    };
    for (const Case& c : cases) {
        const auto r = validate_scheduling_horizon(START, c.end);
        // An empty expected error means the result must hold a value; otherwise the error text
        // must match word for word.
        EXPECT_EQ(r ? "" : r.error(), c.error);
    }
}

bodies::Satellite iss() {
    return bodies::Satellite::from_tle(*elements::TLE::parse(
        "1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991",
        "2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052"));
}

// One network with two sensors is checked against a target list that holds a duplicate and an
// unusable entry, then against an empty network.
TEST(PrepareSchedulingContext, DistinctTargetsSkippedTargetsAndWindows) {
    bodies::SensorNetwork network;
    bodies::GroundStation station(elements::GeodeticPosition::make(0.5, -1.3, 0.1));
    bodies::Sensor radar{.id = "radar"};
    // Ninety degrees plus ten, which the later check reads as a 10 degree mask above the horizon.
    radar.constraints.minimum_earth_angle = M_PI / 2 + 10.0 * M_PI / 180.0;
    bodies::Sensor fussy = radar;
    fussy.id = "fussy";
    // fussy copies radar's constraints but demands a one-day pass, so its pair is still built yet
    // ends up with no windows.
    fussy.constraints.minimum_duration = TimeSpan{1, 0};  // longer than any pass
    station.sensors = {radar, fussy};
    network.ground_stations.push_back(station);

    const bodies::Satellite a = iss();
    bodies::Satellite broken;
    broken.id = "broken";  // no state source
    // Listing the same satellite twice checks that it is propagated once, and broken checks that a
    // target without a state source is skipped rather than failing the whole context.
    const std::vector<const bodies::Satellite*> targets = {&a, &broken, &a};
    const auto end = START.add_span(TimeSpan{1, 0});
    const auto context = prepare_scheduling_context(network, targets, START, end);
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->access_pair_count(), 2u);  // two sensors x one propagated target
    EXPECT_EQ(context->skipped_targets, std::set<std::string>{"broken"});
    const AccessPair* pair = pair_access_windows(*context, "radar", a.id);
    ASSERT_NE(pair, nullptr);
    ASSERT_FALSE(pair->windows.empty());
    ASSERT_TRUE(pair->initial_line_of_sight);
    // The initial line of sight is kept as a unit direction vector.
    EXPECT_NEAR(pair->initial_line_of_sight->direction.norm(), 1.0, 1e-12);
    const AccessPair* none = pair_access_windows(*context, "fussy", a.id);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->windows.empty());
    EXPECT_FALSE(none->initial_line_of_sight);
    // An unknown sensor id gives an empty result, not an error.
    EXPECT_FALSE(first_window_slant_range(*context, "nobody", a.id));

    // A LEO pass above a 10 degree mask lasts minutes, never more than a quarter hour.
    EXPECT_TRUE(context->ephemerides.contains(a.id));
    for (const auto& w : pair->windows) {
        const double length = w.end_epoch.sub(w.start_epoch)->in_seconds();
        EXPECT_GT(length, 60.0);
        EXPECT_LT(length, 15 * 60.0);
    }
    // An empty network still prepares successfully and simply yields no pairs.
    bodies::SensorNetwork empty;
    const auto nothing = prepare_scheduling_context(empty, targets, START, end);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->access_pair_count(), 0u);
}

}  // namespace
}  // namespace tarvelo::events
