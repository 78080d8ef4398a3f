// Durations, steering gaps and the earliest-slot search, the last against a one-second brute force.
#include <gtest/gtest.h>

#include <random>
#include <variant>

#include "elements/covariance_matrix.hpp"
#include "events/sensor_schedule/feasibility.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

ModifiedJulianDate at(double seconds) {
    return ModifiedJulianDate::from_parts(60000, 0, time::TimeSystem::UTC).add_span(TimeSpan::from_seconds(seconds));
}

bodies::SensorAccess window(double start, double end) { return {"obs", "tgt", at(start), at(end)}; }

std::string failure(const DurationOrFailure& d) { return std::holds_alternative<std::string>(d) ? std::get<std::string>(d) : ""; }
double seconds(const DurationOrFailure& d) { return std::get<TimeSpan>(d).in_seconds(); }

bodies::Satellite with_position_sigma(double sigma_km) {
    bodies::Satellite s;
    s.id = "tgt";
    Eigen::MatrixXd m = Eigen::MatrixXd::Identity(6, 6) * 1e-6;
    m.topLeftCorner(3, 3) = Eigen::Matrix3d::Identity() * (sigma_km * sigma_km / 3.0);
    s.covariance = elements::CovarianceMatrix{m};
    return s;
}

TEST(TaskDuration, KindsAndFailureTexts) {
    bodies::Sensor sensor;
    sensor.constraints.maximum_target_angle = 0.001;
    bodies::Sensor resolving = sensor;
    resolving.angular_resolution = 0.001;
    bodies::Sensor coarse = sensor;
    coarse.angular_resolution = 0.0011;
    bodies::Sensor blind = sensor;
    blind.constraints.maximum_target_angle = 0.0;
    const bodies::Satellite bare;
    const bodies::Satellite one_km = with_position_sigma(1.0);
    const bodies::Satellite exact = with_position_sigma(0.0);
    const TimeSpan largest{time::MAX_DAYS, time::NANOSECONDS_PER_DAY - 1};
    struct Case {
        SensorTaskType type;
        const bodies::Satellite* target;
        const bodies::Sensor* sensor;
        double range;
        double expect_seconds;  // ignored when a failure text is expected
        std::string expect_failure;
    };
    const Case cases[] = {
        {{TaskSample{}}, &bare, &sensor, 0.0, 10.0, ""},
        {{TaskDwell{TimeSpan::from_seconds(42.5), std::nullopt}}, &bare, &sensor, 0.0, 42.5, ""},
        {{TaskDwell{TimeSpan{}, std::nullopt}}, &bare, &sensor, 0.0, 0.0, ""},
        {{TaskDwell{TimeSpan::from_seconds(-1.0), std::nullopt}}, &bare, &sensor, 0.0, 0, "Dwell duration must be non-negative"},
        {{TaskTimeSearch{TimeSpan::from_seconds(300.0)}}, &bare, &sensor, 0.0, 600.0, ""},
        {{TaskTimeSearch{TimeSpan::from_seconds(-0.5)}}, &bare, &sensor, 0.0, 0, "TimeSearch window must be non-negative"},
        {{TaskGridSearch{}}, &one_km, &sensor, 1000.0, 15.0, ""},
        {{TaskGridSearch{}}, &exact, &sensor, 1000.0, 0.0, ""},
        {{TaskGridSearch{}}, &bare, &sensor, 1000.0, 0,
         "GridSearch requires a covariance on the target to size the angular raster"},
        {{TaskResolve{1.0}}, &bare, &resolving, 1000.0, 5.0, ""},
        {{TaskResolve{1.0}}, &bare, &coarse, 1000.0, 0,
         "Resolve pair separation subtends less than the sensor's angular resolution at this range"},
        {{TaskResolve{1.0}}, &bare, &resolving, 0.0, 0,
         "Resolve pair separation subtends less than the sensor's angular resolution at this range"},
        {{TaskResolve{1.0}}, &bare, &sensor, 0.0, 0,
         "Resolve requires an angular_resolution on the sensor to test the resolution gate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect_failure + " " + std::to_string(c.expect_seconds));
        const DurationOrFailure d = task_duration(c.type, *c.target, *c.sensor, c.range);
        EXPECT_EQ(failure(d), c.expect_failure);
        if (c.expect_failure.empty()) EXPECT_NEAR(seconds(d), c.expect_seconds, 1e-9);
    }
    // A zero field of view, or no reference range, sizes a raster that never fits.
    EXPECT_EQ(std::get<TimeSpan>(task_duration({TaskGridSearch{}}, one_km, blind, 1000.0)), largest);
    EXPECT_EQ(std::get<TimeSpan>(task_duration({TaskGridSearch{}}, one_km, sensor, 0.0)), largest);
}

TEST(SteeringGap, TermsAndUnboundedCases) {
    using S = bodies::SensorSteeringConstraints;
    const TimeSpan largest{time::MAX_DAYS, time::NANOSECONDS_PER_DAY - 1};
    EXPECT_EQ(steering_gap(std::nullopt, 1.0), TimeSpan{});
    EXPECT_EQ(steering_gap(S{}, 1.0), TimeSpan{});
    EXPECT_NEAR(steering_gap(S{0.5, 2.0, 3.0}, 1.0).in_seconds(), 7.0, 1e-9);
    EXPECT_EQ(steering_gap(S{0.0, 0.0, 0.0}, 1.0), largest);
    EXPECT_EQ(steering_gap(S{1.0, -1.0, 0.0}, 0.0), largest);
    EXPECT_EQ(steering_gap(S{1.0, 0.0, 0.0}, std::numeric_limits<double>::infinity()), largest);
}

TEST(FindSlot, WindowsFloorsAndTexts) {
    const std::vector<bodies::SensorAccess> windows = {window(0, 100), window(200, 400)};
    const std::vector<OccupiedInterval> blocks = {{std::nullopt, at(0), at(50)}};
    const auto slot_start = [&](DurationOrFailure d, std::optional<ModifiedJulianDate> floor,
                                std::span<const bodies::SensorAccess> w, std::optional<bodies::SensorSteeringConstraints> s) {
        const auto r = find_slot({std::nullopt, d, floor, w}, blocks, s, OverlapMode::LastStart, 0.0);
        return r;
    };
    // Back-to-back with a 30 s gap: the block ends at 50, so the look starts at 80.
    const auto gap = bodies::SensorSteeringConstraints{std::numeric_limits<double>::infinity(), 30.0, 0.0};
    auto r = slot_start(TimeSpan::from_seconds(10), std::nullopt, windows, gap);
    ASSERT_TRUE(std::holds_alternative<Slot>(r));
    EXPECT_EQ(std::get<Slot>(r).start, at(80));
    // 30 s no longer fits in the first window: the second window's start.
    r = slot_start(TimeSpan::from_seconds(30), std::nullopt, windows, gap);
    EXPECT_EQ(std::get<Slot>(r).start, at(200));
    // A floor inside a window moves the start to it; after every window it has no window.
    r = slot_start(TimeSpan::from_seconds(10), at(250), windows, std::nullopt);
    EXPECT_EQ(std::get<Slot>(r).start, at(250));
    r = slot_start(TimeSpan::from_seconds(10), at(500), windows, std::nullopt);
    EXPECT_EQ(std::get<std::string>(r), NO_ACCESS_WINDOW);
    r = slot_start(TimeSpan::from_seconds(10), std::nullopt, {}, std::nullopt);
    EXPECT_EQ(std::get<std::string>(r), NO_ACCESS_WINDOW);
    r = slot_start(TimeSpan::from_seconds(1000), std::nullopt, windows, std::nullopt);
    EXPECT_EQ(std::get<std::string>(r), NO_SLOT_IN_WINDOWS);
    // The duration's own failure wins even without windows.
    r = slot_start(std::string("Dwell duration must be non-negative"), std::nullopt, {}, std::nullopt);
    EXPECT_EQ(std::get<std::string>(r), "Dwell duration must be non-negative");
    // A zero-length look touching a block's start does not collide with it.
    r = slot_start(TimeSpan{}, std::nullopt, windows, std::nullopt);
    EXPECT_EQ(std::get<Slot>(r).start, at(0));
    // An infinite gap fits only where the look ends no later than the first block's start.
    const auto huge = bodies::SensorSteeringConstraints{0.0, 0.0, 0.0};
    const std::vector<OccupiedInterval> later = {{std::nullopt, at(300), at(320)}};
    for (const auto* timeline : {&later, &blocks}) {
        const auto h = find_slot({std::nullopt, TimeSpan::from_seconds(10), std::nullopt, windows}, *timeline, huge,
                                 OverlapMode::Scan, 0.0);
        if (timeline == &later) EXPECT_EQ(std::get<Slot>(h).start, at(0));
        else EXPECT_EQ(std::get<std::string>(h), NO_SLOT_IN_WINDOWS);
    }
}

// The earliest one-second start s in a window with [s - gap, s + d] clear of every block
// (strict overlap) and s + d inside the window.
std::optional<int> brute_force(const std::vector<std::pair<int, int>>& windows, const std::vector<OccupiedInterval>& blocks,
                               int d, int gap, std::optional<int> floor) {
    for (const auto& [ws, we] : windows) {
        for (int s = floor ? std::max(ws, *floor) : ws; s + d <= we; ++s) {
            bool clear = true;
            for (const auto& b : blocks)
                if (b.start < at(s + d) && b.end > at(s - gap)) clear = false;
            if (clear) return s;
        }
    }
    return std::nullopt;
}

TEST(FindSlot, MatchesBruteForceOnRandomTimelines) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 600);
    for (int trial = 0; trial < 300; ++trial) {
        const bool disjoint = trial % 2 == 0;  // LastStart relies on disjoint blocks
        std::vector<OccupiedInterval> blocks;
        int cursor = 0;
        for (int k = 0; k < 6; ++k) {
            const int a = disjoint ? cursor + pick(rng) % 80 : pick(rng);
            const int b = a + 1 + pick(rng) % 60;
            cursor = b;
            insert_occupied_interval(blocks, {std::nullopt, at(a), at(b)});
        }
        std::vector<std::pair<int, int>> spans;
        std::vector<bodies::SensorAccess> windows;
        int w = pick(rng) % 100;
        for (int k = 0; k < 3; ++k) {
            const int len = 5 + pick(rng) % 150;
            spans.emplace_back(w, w + len);
            windows.push_back(window(w, w + len));
            w += len + pick(rng) % 100;
        }
        const int d = pick(rng) % 40;
        const int gap = pick(rng) % 20;
        const std::optional<int> floor = trial % 3 == 0 ? std::optional(pick(rng)) : std::nullopt;
        const bodies::SensorSteeringConstraints steering{std::numeric_limits<double>::infinity(), double(gap), 0.0};
        const PlacementCandidate candidate{std::nullopt, TimeSpan::from_seconds(d),
                                           floor ? std::optional(at(*floor)) : std::nullopt, windows};
        const auto expected = brute_force(spans, blocks, d, gap, floor);
        for (OverlapMode mode : {OverlapMode::Scan, OverlapMode::LastStart}) {
            if (mode == OverlapMode::LastStart && !disjoint) continue;
            const auto got = find_slot(candidate, blocks, steering, mode, 0.0);
            SCOPED_TRACE(trial);
            ASSERT_EQ(std::holds_alternative<Slot>(got), expected.has_value());
            if (expected) EXPECT_EQ(std::get<Slot>(got).start, at(*expected));
        }
    }
}

TEST(OccupiedIntervals, RemoveOnlyTheMatchingBlock) {
    std::vector<OccupiedInterval> blocks;
    insert_occupied_interval(blocks, {std::nullopt, at(10), at(30)});
    insert_occupied_interval(blocks, {std::nullopt, at(10), at(20)});
    insert_occupied_interval(blocks, {std::nullopt, at(0), at(5)});
    remove_occupied_interval(blocks, at(10), at(25));  // not present
    ASSERT_EQ(blocks.size(), 3u);
    remove_occupied_interval(blocks, at(10), at(20));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].end, at(5));
    EXPECT_EQ(blocks[1].end, at(30));
}

TEST(NetworkSensorList, GroundStationsFirstInInsertionOrder) {
    bodies::SensorNetwork network;
    bodies::Satellite observer;
    observer.id = "obs";
    observer.sensors = {bodies::Sensor{.id = "o1"}};
    network.observer_satellites.push_back(observer);
    for (const char* id : {"g1", "g2"}) {
        bodies::GroundStation station(elements::GeodeticPosition::make(0.1, 0.2, 0.0));
        station.sensors = {bodies::Sensor{.id = std::string(id) + "a"}, bodies::Sensor{.id = std::string(id) + "b"}};
        network.ground_stations.push_back(station);
    }
    const auto list = network_sensor_list(network);
    std::vector<std::string> ids;
    for (const auto& entry : list) ids.push_back(entry.sensor->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"g1a", "g1b", "g2a", "g2b", "o1"}));
    EXPECT_EQ(list.back().kind, SensorPlatformKind::ObserverSatellite);
    EXPECT_EQ(copy_platform(list.back()).satellite()->id, "obs");
}

}  // namespace
}  // namespace tarvelo::events
