// Durations, steering gaps and the earliest-slot search, the last against a one-second brute force
// that checks the repointing gap to both time neighbours, and against the fixed point of the turn
// to a target whose line of sight moves.
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <random>
#include <span>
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

std::string failure(const DurationOrFailure& d) {
    return std::holds_alternative<SlotFailure>(d) ? std::get<SlotFailure>(d).text : "";
}
FailureKind kind(const DurationOrFailure& d) {
    return std::holds_alternative<SlotFailure>(d) ? std::get<SlotFailure>(d).kind : FailureKind::Other;
}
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
        FailureKind expect_kind = FailureKind::Other;  // ranks the failure among a task's sensors
    };
    using enum FailureKind;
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
         "GridSearch requires a covariance on the target to size the angular raster", GridSearchWithoutCovariance},
        {{TaskResolve{1.0}}, &bare, &resolving, 1000.0, 5.0, ""},
        {{TaskResolve{1.0}}, &bare, &coarse, 1000.0, 0,
         "Resolve pair separation subtends less than the sensor's angular resolution at this range",
         ResolveBelowResolution},
        {{TaskResolve{1.0}}, &bare, &resolving, 0.0, 0,
         "Resolve pair separation subtends less than the sensor's angular resolution at this range",
         ResolveBelowResolution},
        {{TaskResolve{1.0}}, &bare, &sensor, 0.0, 0,
         "Resolve requires an angular_resolution on the sensor to test the resolution gate", ResolveWithoutResolution},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect_failure + " " + std::to_string(c.expect_seconds));
        const DurationOrFailure d = task_duration(c.type, *c.target, *c.sensor, c.range);
        EXPECT_EQ(failure(d), c.expect_failure);
        EXPECT_EQ(kind(d), c.expect_kind);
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
    const std::vector<OccupiedInterval> blocks = {{at(0), at(50)}};
    const auto slot_start = [&](DurationOrFailure d, std::optional<ModifiedJulianDate> floor,
                                std::span<const bodies::SensorAccess> w, std::optional<bodies::SensorSteeringConstraints> s) {
        return find_slot({{}, d, floor, w}, blocks, s);
    };
    const auto text = [](const std::variant<Slot, SlotFailure>& r) { return std::get<SlotFailure>(r).text; };
    // Back-to-back with a 30 s gap: the look ends at 50, so the next starts at 80.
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
    EXPECT_EQ(text(r), NO_ACCESS_WINDOW);
    EXPECT_EQ(std::get<SlotFailure>(r).kind, FailureKind::NoAccessWindow);
    r = slot_start(TimeSpan::from_seconds(10), std::nullopt, {}, std::nullopt);
    EXPECT_EQ(text(r), NO_ACCESS_WINDOW);
    r = slot_start(TimeSpan::from_seconds(1000), std::nullopt, windows, std::nullopt);
    EXPECT_EQ(text(r), NO_SLOT_IN_WINDOWS);
    EXPECT_EQ(std::get<SlotFailure>(r).kind, FailureKind::NoSlotInWindows);
    // The duration's own failure wins even without windows.
    r = slot_start(SlotFailure{FailureKind::Other, "Dwell duration must be non-negative"}, std::nullopt, {}, std::nullopt);
    EXPECT_EQ(text(r), "Dwell duration must be non-negative");
    // A zero-length look touching a look's start does not collide with it.
    r = slot_start(TimeSpan{}, std::nullopt, windows, std::nullopt);
    EXPECT_EQ(std::get<Slot>(r).start, at(0));
    // An unbounded gap (a zero slew rate) leaves room only on a sensor without looks: none before
    // a look, none after one.
    const auto huge = bodies::SensorSteeringConstraints{0.0, 0.0, 0.0};
    const std::vector<OccupiedInterval> later = {{at(300), at(320)}};
    const PlacementCandidate ten{{}, TimeSpan::from_seconds(10), std::nullopt, windows};
    EXPECT_EQ(std::get<Slot>(find_slot(ten, {}, huge)).start, at(0));
    for (const auto* timeline : {&later, &blocks})
        EXPECT_EQ(std::get<SlotFailure>(find_slot(ten, *timeline, huge)).text, NO_SLOT_IN_WINDOWS);
}

TEST(FindSlot, RepointsFromTheLookBeforeAndToTheLookAfter) {
    // 1 deg/s and 10 s of settling: a quarter turn costs 100 s, staying on the same direction 10 s.
    const bodies::SensorSteeringConstraints steering{std::numbers::pi / 180.0, 10.0, 0.0};
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX(), y = Eigen::Vector3d::UnitY();
    const std::vector<bodies::SensorAccess> windows = {window(0, 1000)};
    const auto start_of = [&](const std::vector<OccupiedInterval>& looks, const Eigen::Vector3d& pointing) {
        const auto r = find_slot({{pointing}, TimeSpan::from_seconds(10), std::nullopt, windows}, looks, steering);
        return std::get<Slot>(r).start;
    };
    // A look along x at [50, 60]: a look along y cannot go first (it would end at 10, 40 s short of
    // the 100 s turn), so it follows at 60 + 100.
    EXPECT_EQ(start_of({{at(50), at(60), x, x}}, y), at(160));
    // Along x it fits before: it ends at 10, then 10 s of settling leave it 30 s to spare.
    EXPECT_EQ(start_of({{at(50), at(60), x, x}}, x), at(0));
    // Between an x look at [0, 10] and a y look at [500, 510]: the gap before the new y look is
    // charged from the x look before it in time, not from the later y look.
    EXPECT_EQ(start_of({{at(0), at(10), x, x}, {at(500), at(510), y, y}}, y), at(110));
    // Between the x look at [200, 210] and a y look at [325, 335] the new look itself would fit
    // (310 to 320), but not the 10 s of settling before the y look: it follows that look.
    EXPECT_EQ(start_of({{at(0), at(10), x, x}, {at(200), at(210), x, x}, {at(325), at(335), y, y}}, y), at(345));
}

// The root of an increasing f on [lo, hi], by bisection to a microsecond.
double root(const std::function<double(double)>& f, double lo, double hi) {
    while (hi - lo > 1e-6) {
        const double mid = 0.5 * (lo + hi);
        (f(mid) < 0.0 ? lo : hi) = mid;
    }
    return hi;
}

TEST(FindSlot, TurnsAreMeasuredOnTheMovingLineOfSight) {
    // The host stays at the origin; the target runs from (1000, 0, 0) km to (1000, 1000, 0) km over
    // 1000 s, so its line of sight lies atan(t / 1000 s) from x at t. 1 deg/s, no settling.
    const auto track_of = [](const std::vector<std::pair<double, Eigen::Vector3d>>& knots) {
        std::vector<elements::CartesianState> states;
        for (const auto& [t, r] : knots) states.push_back({at(t), elements::CartesianVector::from_eigen(r)});
        return *elements::Ephemeris::from_states("e", std::move(states));
    };
    const elements::Ephemeris host = track_of({{0.0, Eigen::Vector3d::Zero()}, {1000.0, Eigen::Vector3d::Zero()}});
    const elements::Ephemeris target =
        track_of({{0.0, Eigen::Vector3d(1000, 0, 0)}, {1000.0, Eigen::Vector3d(1000, 1000, 0)}});
    const PointingTrack track{Eigen::Vector3d::UnitX(), &host, &target};
    const auto degrees_from_x = [](double t) { return std::atan(t / 1000.0) * 180.0 / std::numbers::pi; };
    const bodies::SensorSteeringConstraints steering{std::numbers::pi / 180.0, 0.0, 0.0};
    const Eigen::Vector3d x = Eigen::Vector3d::UnitX(), y = Eigen::Vector3d::UnitY();
    const std::vector<bodies::SensorAccess> windows = {window(95, 1000)};
    const PlacementCandidate candidate{track, TimeSpan::from_seconds(10), std::nullopt, windows};
    const auto start_of = [&](const std::vector<OccupiedInterval>& looks) {
        return std::get<Slot>(find_slot(candidate, looks, steering)).start.sub(at(0))->in_seconds();
    };
    // After a look along x ending at 100 s the turn is to where the target is at the start, not
    // to its direction at the window's start (x itself, which would allow 100 s).
    const double chase = root([&](double s) { return s - 100.0 - degrees_from_x(s); }, 100.0, 200.0);
    EXPECT_NEAR(chase, 106.05, 0.01);
    EXPECT_NEAR(start_of({{at(90), at(100), x, x}}), chase, 1e-3);
    // A look along y at 200 s leaves room for the turn from where the target is at the slot's end.
    EXPECT_NEAR(start_of({{at(90), at(100), x, x}, {at(200), at(210), y, y}}), chase, 1e-3);
    EXPECT_LT(chase + 10.0 + (90.0 - degrees_from_x(chase + 10.0)), 200.0);
    // At 190 s it does not: the slot follows that look, turning from y back to the target.
    const double after = start_of({{at(90), at(100), x, x}, {at(190), at(200), y, y}});
    EXPECT_GE(after - 1e-6, root([&](double s) { return s - 200.0 - (90.0 - degrees_from_x(s)); }, 200.0, 400.0));
    EXPECT_GE(after - 200.0, 90.0 - degrees_from_x(after) - 1e-6);
    EXPECT_LT(after, 300.0);
}

// Whether a look [s, s + d] along `pointing` can join the flyable timeline `looks`: inside a
// window and with the repointing gap to both its time neighbours.
bool fits(const std::vector<OccupiedInterval>& looks, const std::vector<std::pair<int, int>>& windows,
          const std::optional<bodies::SensorSteeringConstraints>& steering, const Eigen::Vector3d& pointing,
          ModifiedJulianDate s, TimeSpan d) {
    const ModifiedJulianDate e = s.add_span(d);
    if (std::ranges::none_of(windows, [&](const auto& w) { return !(s < at(w.first)) && !(at(w.second) < e); }))
        return false;
    for (const OccupiedInterval& look : looks) {
        const bool before = !(s < look.end.add_span(repointing_gap(steering, look.end_pointing, pointing)));
        const bool after = !(look.start < e.add_span(repointing_gap(steering, pointing, look.start_pointing)));
        if (!before && !after) return false;
    }
    return true;
}

TEST(FindSlot, MatchesBruteForceOnRandomTimelines) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 600);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    const auto direction = [&] {
        const double a = turn(rng), b = turn(rng) / 4.0;
        return Eigen::Vector3d(std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b));
    };
    for (int trial = 0; trial < 300; ++trial) {
        // 2 deg/s, 0 to 20 s of settling: gaps from 0 to 110 s.
        const bodies::SensorSteeringConstraints steering{std::numbers::pi / 90.0, double(pick(rng) % 20), 0.0};
        std::vector<OccupiedInterval> looks;
        ModifiedJulianDate cursor = at(pick(rng) % 80);
        for (int k = 0; k < 6; ++k) {
            const Eigen::Vector3d p = direction();
            ModifiedJulianDate a = cursor;
            if (!looks.empty()) a = looks.back().end.add_span(repointing_gap(steering, looks.back().end_pointing, p));
            a = a.add_span(TimeSpan::from_seconds(pick(rng) % 120));
            cursor = a.add_span(TimeSpan::from_seconds(pick(rng) % 60));
            insert_occupied_interval(looks, {a, cursor, p, p});
        }
        std::vector<std::pair<int, int>> spans;
        std::vector<bodies::SensorAccess> windows;
        int w = pick(rng) % 100;
        for (int k = 0; k < 3; ++k) {
            const int len = 5 + pick(rng) % 300;
            spans.emplace_back(w, w + len);
            windows.push_back(window(w, w + len));
            w += len + pick(rng) % 100;
        }
        const TimeSpan d = TimeSpan::from_seconds(pick(rng) % 40);
        const std::optional<int> floor = trial % 3 == 0 ? std::optional(pick(rng)) : std::nullopt;
        const Eigen::Vector3d pointing = direction();
        const PlacementCandidate candidate{{pointing}, d, floor ? std::optional(at(*floor)) : std::nullopt, windows};
        // The first whole second that fits.
        std::optional<ModifiedJulianDate> expected;
        for (int s = floor.value_or(0); s <= 2000 && !expected; ++s)
            if (fits(looks, spans, steering, pointing, at(s), d)) expected = at(s);
        SCOPED_TRACE(trial);
        const auto got = find_slot(candidate, looks, steering);
        if (expected) ASSERT_TRUE(std::holds_alternative<Slot>(got));
        if (!std::holds_alternative<Slot>(got)) continue;
        // The slot fits and nothing fits before it on the whole-second grid.
        const Slot& slot = std::get<Slot>(got);
        EXPECT_TRUE(fits(looks, spans, steering, pointing, slot.start, d));
        if (expected) EXPECT_FALSE(*expected < slot.start);
    }
}

TEST(PointingMemo, EachTrackKeepsItsOwnDirections) {
    // Two targets seen from one host at the same epochs, asked in turn through one memo: each
    // must get its own direction, equal to the one read off the ephemerides, however often asked.
    const auto line = [](const Eigen::Vector3d& from, const Eigen::Vector3d& to) {
        std::vector<elements::CartesianState> states;
        for (int t = 0; t <= 1000; t += 100)
            states.push_back({at(t), elements::CartesianVector::from_eigen(from + (to - from) * (t / 1000.0))});
        return *elements::Ephemeris::from_states("e", std::move(states));
    };
    const auto host = line(Eigen::Vector3d::Zero(), Eigen::Vector3d(0, 0, 10));
    const auto east = line(Eigen::Vector3d(1000, 0, 0), Eigen::Vector3d(1000, 1000, 0));
    const auto north = line(Eigen::Vector3d(0, 1000, 0), Eigen::Vector3d(-1000, 1000, 300));
    PointingMemo memo;
    const PointingTrack plain[] = {{std::nullopt, &host, &east}, {std::nullopt, &host, &north}};
    const PointingTrack memoised[] = {{std::nullopt, &host, &east, &memo}, {std::nullopt, &host, &north, &memo}};
    for (int round = 0; round < 2; ++round)
        for (double t : {0.0, 37.5, 500.0, 999.999999})
            for (int k = 0; k < 2; ++k) {
                const auto expected = plain[k].at(at(t));
                ASSERT_TRUE(expected);
                const auto got = memoised[k].at(at(t));
                ASSERT_TRUE(got);
                EXPECT_EQ(*got, *expected) << "track " << k << " at " << t << " s, round " << round;
            }
    EXPECT_GT(std::acos(plain[0].at(at(500))->dot(*plain[1].at(at(500)))), 1.0);
}

TEST(FindSlot, WalksThatMeetGoOnAsOne) {
    // A target circling the host at 1.5 deg/s against a 2 deg/s sensor: the turn to it changes
    // while the start catches up, so walks from nearby floors chase differently and may part.
    std::vector<elements::CartesianState> circling, still;
    for (int t = 0; t <= 3000; t += 5) {
        const double a = 1.5 * std::numbers::pi / 180.0 * t;
        circling.push_back({at(t), elements::CartesianVector::from_eigen(Eigen::Vector3d(7000 * std::cos(a), 7000 * std::sin(a), 500))});
        still.push_back({at(t), elements::CartesianVector::from_eigen(Eigen::Vector3d::Zero())});
    }
    const auto target = *elements::Ephemeris::from_states("t", std::move(circling));
    const auto host = *elements::Ephemeris::from_states("h", std::move(still));
    const PointingTrack track{std::nullopt, &host, &target};
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 600);
    std::uniform_real_distribution<double> turn(0.0, 2.0 * std::numbers::pi);
    const auto direction = [&] {
        const double a = turn(rng);
        return Eigen::Vector3d(std::cos(a), std::sin(a), 0.0);
    };
    int met = 0, lifted = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const bodies::SensorSteeringConstraints steering{std::numbers::pi / 90.0, double(pick(rng) % 12), 0.0};
        std::vector<OccupiedInterval> looks;
        ModifiedJulianDate cursor = at(pick(rng) % 60);
        for (int k = 0; k < 12; ++k) {
            const Eigen::Vector3d p = direction();
            ModifiedJulianDate a = cursor;
            if (!looks.empty()) a = looks.back().end.add_span(repointing_gap(steering, looks.back().end_pointing, p));
            a = a.add_span(TimeSpan::from_seconds(pick(rng) % 90));
            cursor = a.add_span(TimeSpan::from_seconds(20 + pick(rng) % 40));
            insert_occupied_interval(looks, {a, cursor, p, p});
        }
        const std::vector<bodies::SensorAccess> windows = {window(0, 900 + pick(rng)), window(1600, 2600)};
        const TimeSpan d = TimeSpan::from_seconds(20 + pick(rng) % 40);
        const auto walk = [&](std::span<const OccupiedInterval> on, int floor, WalkTrace* trace) {
            return earliest_slot(windows, on, d, track, steering, at(floor), std::nullopt, trace);
        };
        const int low = pick(rng), high = low + 1 + pick(rng) % 90;
        WalkTrace a, b;
        const auto from_low = walk(looks, low, &a);
        const auto from_high = walk(looks, high, &b);
        const auto same = [](const std::optional<Slot>& p, const std::optional<Slot>& q) {
            return p.has_value() == q.has_value() && (!p || (p->start == q->start && p->end == q->end));
        };
        const auto meet = std::ranges::find_if(b.settled, [&](const auto& s) { return std::ranges::binary_search(a.settled, s); });
        if (meet == b.settled.end()) continue;
        SCOPED_TRACE(trial);
        ++met;
        // From a state both reach, the walks are one.
        EXPECT_TRUE(same(from_low, from_high));
        // Lifting a look neither reads before they meet leaves them one.
        const std::ptrdiff_t first = std::min(a.first->look_before, b.first->look_before) - 1;
        const auto last = static_cast<std::ptrdiff_t>(std::get<1>(*meet));
        for (std::ptrdiff_t k = 0; k < static_cast<std::ptrdiff_t>(looks.size()); ++k) {
            if (first <= k && k <= last) continue;
            std::vector<OccupiedInterval> fewer = looks;
            fewer.erase(fewer.begin() + k);
            ++lifted;
            EXPECT_TRUE(same(walk(fewer, low, nullptr), walk(fewer, high, nullptr))) << "lifting look " << k;
        }
    }
    // The cases exercise meetings and lifts (about half of the pairs meet).
    EXPECT_GT(met, 100);
    EXPECT_GT(lifted, 500);
}

TEST(OccupiedIntervals, RemoveOnlyTheMatchingBlock) {
    std::vector<OccupiedInterval> blocks;
    insert_occupied_interval(blocks, {at(10), at(30)});
    insert_occupied_interval(blocks, {at(10), at(20)});
    insert_occupied_interval(blocks, {at(0), at(5)});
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
