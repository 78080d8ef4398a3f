// Demand expansion and order, and the look-substitution rule that lets a committed look stand
// in for an effect's demand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/sensor_schedule/demand.hpp"
#include "events/sensor_schedule/look_substitution.hpp"

namespace tarvelo::events {
namespace {

using time::TimeSpan;

// Each call makes a new satellite, so targets built in separate calls are distinct objects even
// though they share the id.
SharedSatellite target(const char* id) {
    auto s = std::make_shared<bodies::Satellite>();
    s->id = id;
    return s;
}

// Fills task_types with `types` default Samples; zero leaves a request with no types.
SensorTaskRequest request(std::uint32_t priority, double weight, std::size_t types = 1) {
    SensorTaskRequest r;
    r.satellite = target("sat");
    r.priority = priority;
    r.effect_weight = weight;
    r.task_types.assign(types, SensorTaskType{TaskSample{}});
    return r;
}

TEST(Expand, OneTaskPerTypeSharingTheTargetWithOwnAllowLists) {
    SensorTaskRequest r = request(3, 1.5);
    r.task_types = {{TaskSample{TimeSpan::from_seconds(60)}}, {TaskDwell{TimeSpan::from_seconds(5), {}}}, {TaskGridSearch{}}};
    // The absorbed weight adds to each task's weight (1.5 + 0.25 = 1.75), and the absorbed type
    // counts toward the four requested types but gets no task of its own.
    r.absorbed_effect_weight = 0.25;
    r.absorbed_task_type = SensorTaskType{TaskResolve{1.0}};
    r.allowed_sensors = std::vector<std::string>{"a"};
    const auto tasks = r.expand();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(r.requested_task_type_count(), 4u);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].task_type, r.task_types[i]);
        EXPECT_EQ(tasks[i].target.get(), r.satellite.get());
        EXPECT_EQ(tasks[i].effect_weight, 1.75);
        EXPECT_EQ(tasks[i].priority, 3u);
        ASSERT_TRUE(tasks[i].allowed_sensors);
        // Each task holds its own copy of the allow list, not a reference to the request's list.
        EXPECT_NE(&*tasks[i].allowed_sensors, &*r.allowed_sensors);
    }
    EXPECT_TRUE(request(1, 1.0, 0).expand().empty());
}

TEST(BuildDemand, HardBandByPrioritySoftBandByWeight) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // request index: priority, weight
    const std::vector<SensorTaskRequest> requests = {request(3, 1.0), request(1, 0.5), request(2, 9.0),
                                                     request(1, 2.0), request(3, nan), request(2, 9.0)};
    struct Case {
        std::uint32_t cutoff;
        std::vector<std::uint64_t> order;
    };
    // Hard covers priority ≤ cutoff. With cutoff 1, requests 1 and 3 are hard; the soft band is
    // NaN 4, then weight descending: 2 and 5 (9.0, tied, so by index), then 0. With cutoff 3,
    // everything is hard: p1 1,3; p2 2,5; p3 0,4.
    const Case cases[] = {
        // Hard: priority then request; soft: NaN first, then weight, then priority, then request.
        {1, {1, 3, 4, 2, 5, 0}},
        {0, {4, 2, 5, 3, 0, 1}},
        {3, {1, 3, 2, 5, 0, 4}},
    };
    for (const Case& c : cases) {
        SensorSchedulingOptions options;
        options.hard_band_cutoff = c.cutoff;
        const auto demand = build_demand(requests, options);
        std::vector<std::uint64_t> order;
        for (const auto& d : demand) order.push_back(d.request_index);
        EXPECT_EQ(order, c.order) << "cutoff " << c.cutoff;
    }
    EXPECT_TRUE(build_demand({}, {}).empty());
}

TEST(LookCovers, CoverTable) {
    const SensorTaskType sample{TaskSample{}}, dwell300{TaskDwell{TimeSpan::from_seconds(300), {}}},
        dwell299{TaskDwell{TimeSpan::from_seconds(299.5), {}}}, search{TaskTimeSearch{TimeSpan::from_seconds(60)}},
        other_search{TaskTimeSearch{TimeSpan::from_seconds(61)}}, grid{TaskGridSearch{}}, resolve{TaskResolve{1}};
    struct Case {
        SensorTaskType requested, look;
        bool covers;
    };
    // A Dwell covers a Sample, but a Dwell is covered only by one at least as long (299.5 s fails
    // 300 s). A TimeSearch needs an equal window. A Resolve accepts a Sample or Dwell but not a
    // GridSearch.
    const Case cases[] = {
        {sample, sample, true},   {sample, dwell300, true},  {sample, search, false},     {sample, grid, false},
        {sample, resolve, false}, {dwell300, dwell300, true}, {dwell300, dwell299, false}, {dwell300, sample, false},
        {search, search, true},   {search, other_search, false}, {grid, grid, true},      {grid, sample, false},
        {resolve, sample, true},  {resolve, dwell299, true}, {resolve, resolve, true},   {resolve, grid, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(look_covers(cases[i].requested, cases[i].look), cases[i].covers) << i;
}

TEST(FindSharedCredit, ProvenanceSourceAndCollateralRules) {
    bodies::Sensor sensor;
    sensor.id = "s1";
    const auto platform = SensorPlatform::ground_station(bodies::GroundStation(elements::GeodeticPosition::make(0, 0, 0)));
    const auto t0 = time::ModifiedJulianDate::from_parts(60000, 0, time::TimeSystem::UTC);
    const auto look = [&](SensorTaskType type, SensorTaskProvenance provenance, std::optional<std::uint32_t> source) {
        SensorTask task{type, target("sat")};
        task.source_request_index = source;
        return ScheduledSensorTask{task, sensor, platform, t0, t0, provenance};
    };
    const std::vector<ScheduledSensorTask> looks = {
        look({TaskSample{}}, SensorTaskProvenance::Goal, 4),      // own request: skipped
        look({TaskSample{}}, SensorTaskProvenance::Backfill, 4),  // backfill: Opportunistic
        look({TaskSample{}}, SensorTaskProvenance::Goal, 7),      // sibling: Contributing
    };
    SensorTaskRequest r = request(1, 1.0);
    r.source_request_index = 4;
    // `same` offers all three looks as same-target candidates; only look 2 is a collateral
    // capture.
    const std::vector<std::size_t> same = {0, 1, 2}, collateral = {2};
    const SensorTaskType sample{TaskSample{}};
    EXPECT_FALSE(find_shared_credit(r, sample, same, collateral, looks, {}, {}));  // no mission effect
    r.mission_effect = SDAMissionEffect{EffectIdentification{}};
    // Look 0 is skipped because it came from this request's own index 4, so the backfill look 1 is
    // found first.
    EXPECT_EQ(find_shared_credit(r, sample, same, collateral, looks, {}, {}), LookCredit(1, CreditKind::Opportunistic));
    const std::vector<LookCredit> used = {{1, CreditKind::Opportunistic}};
    // With look 1 already used, the next candidate is the sibling Goal look 2.
    EXPECT_EQ(find_shared_credit(r, sample, same, collateral, looks, used, {}), LookCredit(2, CreditKind::Contributing));
    const std::vector<LookCredit> reserved = {{2, CreditKind::Contributing}};
    // A look already reserved is not offered again, so no credit remains.
    EXPECT_FALSE(find_shared_credit(r, sample, same, collateral, looks, used, reserved));
    // Collateral captures serve only a Sample, and only from allowed sensors.
    EXPECT_EQ(find_shared_credit(r, sample, {}, collateral, looks, {}, {}), LookCredit(2, CreditKind::Collateral));
    EXPECT_FALSE(find_shared_credit(r, SensorTaskType{TaskResolve{1}}, {}, collateral, looks, {}, {}));
    // An empty allow list, unlike an absent one, admits no sensor.
    r.allowed_sensors = std::vector<std::string>{};
    EXPECT_FALSE(find_shared_credit(r, sample, same, collateral, looks, {}, {}));
    r.allowed_sensors.reset();
    // Every look starts at t0, one second before the request's earliest start, so none qualifies.
    r.earliest_start = t0.add_span(TimeSpan::from_seconds(1));
    EXPECT_FALSE(find_shared_credit(r, sample, same, collateral, looks, {}, {}));
}

}  // namespace
}  // namespace tarvelo::events
