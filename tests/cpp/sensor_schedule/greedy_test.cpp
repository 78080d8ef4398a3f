// The greedy solve on hand-made access windows: cadence expansion counts, the hard-band
// guarantee, failure reasons, and the objective against a brute-force optimum.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <random>

#include "events/sensor_schedule/effect_weighted.hpp"
#include "events/sensor_schedule/greedy.hpp"
#include "events/sensor_schedule/local_search_state.hpp"
#include "events/sensor_schedule/sensor_scheduling_run.hpp"

namespace tarvelo::events {
namespace greedy_test {

using time::ModifiedJulianDate;
using time::TimeSpan;

const ModifiedJulianDate T0 = ModifiedJulianDate::from_parts(60000, 0, time::TimeSystem::UTC);
ModifiedJulianDate at(double s) { return T0.add_span(TimeSpan::from_seconds(s)); }
double seconds_after_t0(const ModifiedJulianDate& e) { return e.sub(T0)->in_seconds(); }

// A network of ground sensors and access windows given per (sensor, target) in seconds after T0.
struct Fixture {
    bodies::SensorNetwork network;
    SensorSchedulingContext access;
    std::vector<SharedSatellite> targets;
    std::vector<SensorTaskRequest> requests;

    explicit Fixture(std::size_t sensors, std::size_t target_count, double horizon = 3600.0,
                     std::optional<bodies::SensorSteeringConstraints> steering = std::nullopt) {
        bodies::GroundStation station(elements::GeodeticPosition::make(0.0, 0.0, 0.0));
        for (std::size_t s = 0; s < sensors; ++s)
            station.sensors.push_back(bodies::Sensor{.id = "s" + std::to_string(s), .steering_constraints = steering});
        network.ground_stations.push_back(station);
        for (std::size_t t = 0; t < target_count; ++t) {
            auto sat = std::make_shared<bodies::Satellite>();
            sat->id = "t" + std::to_string(t);
            targets.push_back(sat);
        }
        access.start = T0;
        access.end = at(horizon);
    }
    void windows(std::size_t sensor, std::size_t target, std::vector<std::pair<double, double>> spans,
                 std::optional<Eigen::Vector3d> pointing = std::nullopt) {
        std::optional<InitialLineOfSight> line_of_sight;
        if (pointing) line_of_sight = InitialLineOfSight{1000.0, *pointing};
        AccessPair pair{line_of_sight, "s" + std::to_string(sensor), targets[target]->id, {}, {}, T0, access.end};
        for (auto [a, b] : spans) pair.windows.push_back({"earth_fixed_observer", pair.target_id, at(a), at(b)});
        access.pair_index[{pair.sensor_id, pair.target_id}] = access.accesses.size();
        access.accesses.push_back(pair);
    }
    SensorTaskRequest& request(std::size_t target, std::uint32_t priority, SensorTaskType type, double weight = 1.0) {
        SensorTaskRequest r;
        r.satellite = targets[target];
        r.priority = priority;
        r.task_types = {type};
        r.effect_weight = weight;
        requests.push_back(r);
        return requests.back();
    }
    SensorSchedule run(SensorSchedulingOptions options = {}) {
        auto schedule = schedule_with_context(network, access, requests, options);
        EXPECT_TRUE(schedule) << schedule.error();
        return *schedule;
    }
};

TEST(ExpandCadence, OccurrenceCountsAndTruncation) {
    struct Case {
        double horizon, interval;
        std::size_t count;
        bool truncated;
    };
    const Case cases[] = {
        {3600, 600, 6, false},                 // exact multiple: the last anchor would be the horizon end
        {3601, 600, 7, false},
        {6'000'000, 60, 100'000, false},
        {6'000'001, 60, 100'000, true},
        {0, 60, 1, false},                     // zero-length horizon
    };
    for (const Case& c : cases) {
        SensorTaskRequest r;
        r.satellite = std::make_shared<bodies::Satellite>();
        r.priority = 1;
        r.task_types = {{TaskSample{TimeSpan::from_seconds(c.interval)}}, {TaskGridSearch{}}};
        const auto expanded = expand_cadence(std::span(&r, 1), T0, at(c.horizon), 1);
        ASSERT_TRUE(expanded);
        ASSERT_EQ(expanded->size(), c.count + 1) << c.horizon;
        EXPECT_EQ(expanded->front().cadence_truncated, c.truncated);
        EXPECT_FALSE(expanded->front().earliest_start);
        EXPECT_EQ(expanded->front().priority, 1u);
        if (c.count > 1) {
            const auto& second = (*expanded)[1];
            EXPECT_EQ(second.occurrence_index, 1u);
            EXPECT_EQ(second.priority, 2u);  // revisits are soft
            EXPECT_EQ(*second.earliest_start, at(c.interval));
        }
        EXPECT_FALSE(expanded->back().occurrence_index);  // the plain type stays one request
        EXPECT_EQ(expanded->back().source_request_index, 0u);
    }
}

TEST(GreedySolve, HardBandBacktracksAndSoftBandReasons) {
    // From eight sensors the hard-band search reads admissibility from its matrix: the seven
    // idle sensors change nothing.
    for (const std::size_t sensors : {1u, 8u}) {
        Fixture f(sensors, 4);
        // Placed in demand order, t0 would take [0, 10] and leave t1 nowhere; the exact search fits both.
        f.windows(0, 0, {{0, 30}});
        f.windows(0, 1, {{5, 15}});
        f.windows(0, 2, {{0, 12}});
        f.request(0, 1, {TaskSample{}});
        f.request(1, 1, {TaskSample{}});
        f.request(2, 5, {TaskSample{}});                            // soft: crowded out
        f.request(3, 5, {TaskSample{}});                            // no windows at all
        f.request(2, 5, {TaskSample{}}).allowed_sensors = std::vector<std::string>{"elsewhere"};
        const SensorSchedule s = f.run();
        ASSERT_EQ(s.scheduled_tasks.size(), 2u);
        EXPECT_EQ(s.scheduled_tasks[0].task.target->id, "t1");
        EXPECT_EQ(s.scheduled_tasks[0].start, at(5));
        EXPECT_EQ(s.scheduled_tasks[1].task.target->id, "t0");
        EXPECT_EQ(s.scheduled_tasks[1].start, at(15));
        std::vector<std::string> reasons;
        for (const auto& u : s.unscheduled_tasks) reasons.push_back(u.task.target->id + ": " + u.reason);
        EXPECT_EQ(reasons,
                  (std::vector<std::string>{"t2: " + std::string(NO_SLOT_IN_WINDOWS), "t3: no feasible access window",
                                            "t2: no sensor in the request allowlist is available in the network"}));
        EXPECT_EQ(s.sensor_ids.size(), sensors);
        EXPECT_EQ(s.achieved_effects.size(), 5u);
        EXPECT_EQ(s.satisfied_effect_count(), 2u);
        EXPECT_EQ(s.total_effect_weight(), 2.0);
        EXPECT_NEAR(*s.sensor_utilization("s0", std::nullopt), 20.0 / 3600.0, 1e-12);
        EXPECT_NEAR(*s.aggregate_utilization(SensorTaskProvenance::Goal), 20.0 / 3600.0 / double(sensors), 1e-12);
    }
}

TEST(GreedySolve, TheAdmissionMatrixFollowsTheCadenceOfACommittedOccurrence) {
    // Every task hard. The cadence target t0 has occurrence 1 only on s1 at [610, 620], so
    // occurrence 0 must start by 10 on s0. Y1 and Y2 come first and, at their first slots, fill s0
    // until 20; the search must move Y2 to s2. Seven tasks on s3 with six slots each sit between the
    // two occurrences in search order: unless the commit of occurrence 0 marks occurrence 1
    // inadmissible on every sensor, the search walks their 6^7 orders and runs out of nodes.
    for (const std::size_t sensors : {7u, 8u}) {
        SCOPED_TRACE(sensors);
        const std::size_t fillers = 7;
        Fixture f(sensors, 3 + fillers, 1200.0);
        f.windows(0, 0, {{0, 40}});
        f.windows(1, 0, {{610, 620}});
        for (const std::size_t y : {1u, 2u}) {
            f.windows(0, y, {{0, 25}});
            f.windows(2, y, {{100, 200}});
        }
        for (std::size_t i = 0; i < fillers; ++i) {
            std::vector<std::pair<double, double>> spans;
            for (std::size_t j = 0; j < 5; ++j) {
                const double a = 250.0 + 10.0 * double(i + fillers * j);
                spans.emplace_back(a, a + 10.0);
            }
            spans.emplace_back(610.0, 620.0);
            f.windows(3, 3 + i, spans);
        }
        f.request(0, 1, {TaskSample{TimeSpan::from_seconds(600)}});
        f.request(1, 5, {TaskSample{}});
        f.request(2, 5, {TaskSample{}});
        for (std::size_t i = 0; i < fillers; ++i) f.request(3 + i, 5, {TaskSample{}});
        SensorSchedulingOptions options;
        options.hard_band_cutoff = std::numeric_limits<std::uint32_t>::max();
        options.local_search_pass_cap = 0;
        const SensorSchedule s = f.run(options);
        EXPECT_TRUE(s.unscheduled_tasks.empty());
        std::map<std::string, double> looks;  // "target/sensor" -> start
        for (const auto& look : s.scheduled_tasks)
            looks.try_emplace(look.task.target->id + "/" + look.sensor.id, seconds_after_t0(look.start));
        using Looks = std::map<std::string, double>;
        EXPECT_EQ((Looks{{"t0/s0", looks["t0/s0"]}, {"t0/s1", looks["t0/s1"]}, {"t2/s2", looks["t2/s2"]}}),
                  (Looks{{"t0/s0", 10.0}, {"t0/s1", 610.0}, {"t2/s2", 100.0}}));
    }
}

TEST(GreedySolve, LaterCadenceOccurrencesReportCapacity) {
    Fixture f(1, 1, 1800.0);
    f.windows(0, 0, {{0, 100}});
    f.request(0, 1, {TaskSample{TimeSpan::from_seconds(600)}});
    const SensorSchedule s = f.run();
    ASSERT_EQ(s.scheduled_tasks.size(), 1u);
    ASSERT_EQ(s.unscheduled_tasks.size(), 2u);
    for (const auto& u : s.unscheduled_tasks) EXPECT_EQ(u.reason, CADENCE_OVER_CAPACITY);
}

// The best total weight of non-overlapping 10 s looks on one sensor, each inside one of its
// task's windows: every subset tried, each placed at its earliest completion in order of deadline.
double brute_force_optimum(const std::vector<std::vector<std::pair<double, double>>>& windows,
                           const std::vector<double>& weights) {
    const std::size_t n = windows.size();
    double best = 0.0;
    // Every order of every subset, each task at its earliest start after the previous look.
    std::vector<bool> used(n, false);
    std::function<void(double, double)> go = [&](double free, double total) {
        best = std::max(best, total);
        for (std::size_t i = 0; i < n; ++i) {
            if (used[i]) continue;
            for (auto [a, b] : windows[i]) {
                const double s = std::max(a, free);
                if (s + 10.0 <= b) {
                    used[i] = true;
                    go(s + 10.0, total + weights[i]);
                    used[i] = false;
                    break;
                }
            }
        }
    };
    go(-1e9, 0.0);
    return best;
}

// Looks of one schedule: (target, start) pairs, for comparing schedules.
std::vector<std::pair<std::string, ModifiedJulianDate>> placements(const SensorSchedule& s) {
    std::vector<std::pair<std::string, ModifiedJulianDate>> out;
    for (const auto& look : s.scheduled_tasks) out.emplace_back(look.task.target->id, look.start);
    return out;
}

TEST(SoftBandOptimizers, AgainstTheBruteForceOptimumOnOneSensor) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> start(0.0, 200.0), length(10.0, 40.0), weight(2.0, 3.0);
    for (int trial = 0; trial < 30; ++trial) {
        const std::size_t n = 7;
        Fixture f(1, n);
        std::vector<std::vector<std::pair<double, double>>> windows(n);
        std::vector<double> weights(n);
        for (std::size_t t = 0; t < n; ++t) {
            const double a = std::round(start(rng)), b = a + std::round(length(rng));
            windows[t] = {{a, b}};
            weights[t] = weight(rng);
            f.windows(0, t, windows[t]);
            f.request(t, 5, {TaskSample{}}, weights[t]);
        }
        const double optimum = brute_force_optimum(windows, weights);
        SensorSchedulingOptions options;
        options.local_search_pass_cap = 0;
        const SensorSchedule greedy = f.run(options);
        for (std::size_t k = 0; k < greedy.scheduled_tasks.size(); ++k) {
            const auto& look = greedy.scheduled_tasks[k];
            const auto& w = windows[std::stoul(look.task.target->id.substr(1))].front();
            EXPECT_GE(seconds_after_t0(look.start), w.first - 1e-9);
            EXPECT_LE(seconds_after_t0(look.end), w.second + 1e-9);
            if (k > 0) EXPECT_FALSE(look.start < greedy.scheduled_tasks[k - 1].end);
        }
        EXPECT_EQ(greedy.scheduled_tasks.size() + greedy.unscheduled_tasks.size(), n);
        // Equal durations: each greedy look blocks at most two optimal looks of no greater weight.
        EXPECT_GE(greedy.total_effect_weight(), optimum / 3.0 - 1e-9) << trial;

        // Local search only adds looks: the total never drops.
        options.local_search_pass_cap = 2;
        const SensorSchedule searched = f.run(options);
        EXPECT_GE(searched.total_effect_weight(), greedy.total_effect_weight());
        EXPECT_GE(searched.scheduled_tasks.size(), greedy.scheduled_tasks.size());
        EXPECT_EQ(searched.scheduled_tasks.size() + searched.unscheduled_tasks.size(), n);
        options.local_search_pass_cap = 0;

        options.optimizer = SensorOptimizer::ConstraintProgramming;
        const SensorSchedule exact = f.run(options);
        EXPECT_NEAR(exact.total_effect_weight(), std::max(optimum, greedy.total_effect_weight()), 1e-9) << trial;
        EXPECT_EQ(exact.scheduled_tasks.size() + exact.unscheduled_tasks.size(), n);

        options.optimizer = SensorOptimizer::EffectWeighted;
        const SensorSchedule annealed = f.run(options);
        EXPECT_GE(annealed.total_effect_weight(), greedy.total_effect_weight());
        EXPECT_LE(annealed.total_effect_weight(), optimum + 1e-9);
        EXPECT_EQ(placements(annealed), placements(f.run(options)));
        options.effect_weighted_chains = 0;
        EXPECT_EQ(placements(annealed), placements(f.run(options)));
    }
}

// Every optimizer and stage of the solve: the option sets a flyability check runs through.
std::vector<std::pair<std::string, SensorSchedulingOptions>> every_optimizer() {
    std::vector<std::pair<std::string, SensorSchedulingOptions>> out;
    SensorSchedulingOptions o;
    o.local_search_pass_cap = 0;
    out.emplace_back("greedy", o);
    o.slot_selection_heuristic = SensorSlotSelectionHeuristic::MinimumSlew;
    out.emplace_back("minimum slew", o);
    o = {};
    out.emplace_back("local search", o);
    o.optimizer = SensorOptimizer::EffectWeighted;
    o.effect_weighted_chains = 2;
    out.emplace_back("effect weighted", o);
    o.optimizer = SensorOptimizer::ConstraintProgramming;
    out.emplace_back("constraint programming", o);
    o.optimizer = SensorOptimizer::Greedy;
    o.downtime_strategy = SensorDowntimeStrategy::Hybrid;
    o.minimum_revisit_gap = TimeSpan::from_seconds(60);
    out.emplace_back("backfill", o);
    return out;
}

TEST(GreedySolve, ALowerPriorityLookWaitsForTheTurnAfterACommittedOne) {
    // 1 deg/s and 10 s of settling. The hard look along x must take [50, 60]; the soft look along
    // y could start at 0 by the windows, but then the sensor would have 40 s for a 100 s turn.
    Fixture f(1, 2, 3600.0, bodies::SensorSteeringConstraints{std::numbers::pi / 180.0, 10.0, 0.0});
    f.windows(0, 0, {{50, 60}}, Eigen::Vector3d::UnitX());
    f.windows(0, 1, {{0, 1000}}, Eigen::Vector3d::UnitY());
    f.request(0, 1, {TaskSample{}});
    f.request(1, 5, {TaskSample{}});
    for (const auto& [name, options] : every_optimizer()) {
        SCOPED_TRACE(name);
        const SensorSchedule s = f.run(options);
        std::vector<std::pair<std::string, double>> goal;
        for (const auto& look : s.scheduled_tasks)
            if (look.provenance == SensorTaskProvenance::Goal)
                goal.emplace_back(look.task.target->id, seconds_after_t0(look.start));
        ASSERT_EQ(goal.size(), 2u);
        EXPECT_EQ(goal[0], (std::pair<std::string, double>{"t0", 50.0}));
        EXPECT_EQ(goal[1].first, "t1");
        EXPECT_NEAR(goal[1].second, 160.0, 1e-6);
    }
}

TEST(SoftBandOptimizers, EveryScheduleIsFlyable) {
    // Random instances on one to three steered sensors whose pairs point in random directions;
    // between consecutive looks of a sensor the time must cover the turn between their directions.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 12; ++trial) {
        const std::size_t sensors = 1 + trial % 3, n = 8;
        const bodies::SensorSteeringConstraints steering{std::numbers::pi / 90.0, 10.0, 2.0};  // 2 deg/s
        Fixture f(sensors, n, 3600.0, steering);
        std::map<std::pair<std::string, std::string>, Eigen::Vector3d> pointing;
        for (std::size_t s = 0; s < sensors; ++s) {
            for (std::size_t t = 0; t < n; ++t) {
                const Eigen::Vector3d p = Eigen::Vector3d(unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5).normalized();
                const double a = std::round(600.0 * unit(rng));
                f.windows(s, t, {{a, a + 60.0 + std::round(400.0 * unit(rng))}}, p);
                pointing[{"s" + std::to_string(s), "t" + std::to_string(t)}] = p;
            }
        }
        for (std::size_t t = 0; t < n; ++t) {
            const double weight = 1.0 + unit(rng);
            if (t % 3 == 0) f.request(t, 1, {TaskSample{}}, weight);
            f.request(t, 5, {TaskDwell{TimeSpan::from_seconds(20.0 + std::round(40.0 * unit(rng))), std::nullopt}}, weight);
        }
        for (const auto& [name, options] : every_optimizer()) {
            SCOPED_TRACE(name + " trial " + std::to_string(trial));
            const SensorSchedule s = f.run(options);
            std::map<std::string, std::vector<const ScheduledSensorTask*>> by_sensor;
            for (const auto& look : s.scheduled_tasks) by_sensor[look.sensor.id].push_back(&look);
            for (auto& [id, looks] : by_sensor) {
                std::ranges::stable_sort(looks, [](const auto* a, const auto* b) { return a->start < b->start; });
                for (std::size_t k = 1; k < looks.size(); ++k) {
                    const Eigen::Vector3d& u = pointing.at({id, looks[k - 1]->task.target->id});
                    const Eigen::Vector3d& v = pointing.at({id, looks[k]->task.target->id});
                    const double turn = std::acos(std::clamp(u.dot(v), -1.0, 1.0)) / steering.slew_rate + 12.0;
                    EXPECT_GE(seconds_after_t0(looks[k]->start) - seconds_after_t0(looks[k - 1]->end), turn - 1e-6)
                        << id << " look " << k;
                }
            }
        }
    }
}

TEST(LocalSearch, MovesABlockerToFitAnUnplacedTask) {
    Fixture f(1, 2);
    f.windows(0, 0, {{0, 100}});
    f.windows(0, 1, {{0, 10}});
    f.request(0, 5, {TaskSample{}}, 2.0);  // heavier: placed first, at [0, 10]
    f.request(1, 5, {TaskSample{}}, 1.0);  // fits only at [0, 10]
    SensorSchedulingOptions options;
    options.local_search_pass_cap = 0;
    const SensorSchedule greedy = f.run(options);
    ASSERT_EQ(greedy.scheduled_tasks.size(), 1u);
    EXPECT_EQ(greedy.unscheduled_tasks.front().reason, NO_SLOT_IN_WINDOWS);
    options.local_search_pass_cap = 1;
    const SensorSchedule searched = f.run(options);
    ASSERT_EQ(searched.scheduled_tasks.size(), 2u);
    EXPECT_TRUE(searched.unscheduled_tasks.empty());
    EXPECT_EQ(searched.scheduled_tasks[0].task.target->id, "t1");
    EXPECT_EQ(searched.scheduled_tasks[0].start, at(0));
    EXPECT_EQ(searched.scheduled_tasks[1].start, at(10));
    EXPECT_EQ(searched.scheduled_tasks[1].provenance, SensorTaskProvenance::Goal);
}

TEST(LocalSearch, EveryOccurrenceKeepsItsOwnFloor) {
    // Occurrences 0 and 1 of a 600 s cadence on s1, occurrence 2 on s0: the looks come sensor by
    // sensor, so s0's look is listed first. A move that places t2 makes the search rebuild the
    // schedule; each look must still carry its own occurrence and start at or after its floor.
    Fixture f(2, 3, 1800.0);
    f.windows(0, 0, {{1500, 1600}});
    f.windows(1, 0, {{0, 100}, {700, 800}});
    f.windows(0, 1, {{0, 100}});
    f.windows(0, 2, {{0, 10}});
    f.request(0, 5, {TaskSample{TimeSpan::from_seconds(600)}});
    f.request(1, 5, {TaskSample{}}, 2.0);  // heavier: placed first, at [0, 10]
    f.request(2, 5, {TaskSample{}}, 1.0);  // fits only at [0, 10]
    SensorSchedulingOptions options;
    options.local_search_pass_cap = 1;
    const SensorSchedule s = f.run(options);
    std::vector<std::pair<std::uint32_t, double>> occurrences;
    for (const ScheduledSensorTask& look : s.scheduled_tasks)
        if (look.task.occurrence_index)
            occurrences.emplace_back(*look.task.occurrence_index, seconds_after_t0(look.start));
    std::ranges::sort(occurrences);
    using Occurrences = decltype(occurrences);
    EXPECT_EQ(occurrences, (Occurrences{{0u, 0.0}, {1u, 700.0}, {2u, 1500.0}}));
    EXPECT_TRUE(s.unscheduled_tasks.empty());
}

TEST(LocalSearch, AnOccurrenceNoMoveCanPlaceIsDecidedBeforeAnySearch) {
    // A 100 s cadence of 10 s samples over 1000 s (occurrence k starts no earlier than 100k s) on
    // one sensor, occurrences 0, 2, 3 and 4 placed at 0, 500, 610 and 720 s, the others not.
    Fixture f(1, 1, 1000.0);
    f.windows(0, 0, {{0, 20}, {450, 470}, {495, 515}, {605, 625}, {715, 735}, {795, 804}});
    f.request(0, 5, {TaskSample{TimeSpan::from_seconds(100)}});
    const SensorSchedulingOptions options;
    const auto expanded = expand_cadence(f.requests, T0, at(1000.0), options.hard_band_cutoff);
    ASSERT_TRUE(expanded) << expanded.error();
    const SolveContext context{*expanded, options, std::pair(T0, at(1000.0)), network_sensor_list(f.network),
                               &f.access};
    const std::vector<DemandTask> demand = build_demand(*expanded, options);
    std::map<std::uint32_t, std::size_t> of;  // the demand index of each occurrence
    for (std::size_t d = 0; d < demand.size(); ++d) of[*demand[d].task.occurrence_index] = d;
    ASSERT_EQ(of.size(), 11u);  // 0 to 1000 s
    SearchState placed;
    for (const auto& [k, start] : std::map<std::uint32_t, double>{{0, 0.0}, {2, 500.0}, {3, 610.0}, {4, 720.0}})
        placed.placements.push_back({of.at(k), 0, at(start), at(start + 10.0)});
    local_search_detail::LocalSearchState search{context, demand, placed, {}, {}, {}};
    search.rebuild_timelines();
    std::vector<std::uint32_t> decided;
    for (const std::uint32_t k : {1u, 5u, 6u, 7u, 8u, 9u, 10u})
        if (search.out_of_reach(of.at(k))) decided.push_back(k);
    // Left to the search: occurrence 1, whose ceiling (400 s, from occurrence 2) no window meets,
    // but which a move lifting occurrence 2 (ceiling 510 s) or 2 and 3 (620 s) may place at 450 s
    // or 495 s; and occurrences 5 to 7, whose floors fall to 600 s once two predecessors are
    // lifted, where windows at 605 s and 715 s take them. Decided: occurrence 8 (from 800 s the
    // window ending at 804 s is too short), 9 and 10 (no window from 900 s).
    EXPECT_EQ(decided, (std::vector<std::uint32_t>{8, 9, 10}));
}

TEST(Backfill, StrategiesAppendLooksAndKeepTheRevisitGap) {
    Fixture f(1, 3);
    f.windows(0, 0, {{0, 235}});
    f.windows(0, 1, {{0, 235}});
    f.windows(0, 2, {{300, 400}});
    f.request(0, 5, {TaskSample{}}, 2.0);
    f.request(1, 5, {TaskSample{}}, 1.0);
    f.request(2, 5, {TaskDwell{TimeSpan::from_seconds(500), {}}});  // never fits: its target is untasked
    const auto backfills = [&](std::optional<SensorDowntimeStrategy> strategy) {
        SensorSchedulingOptions options;
        options.downtime_strategy = strategy;
        options.minimum_revisit_gap = TimeSpan::from_seconds(100);
        const SensorSchedule s = f.run(options);
        EXPECT_EQ(s.unscheduled_tasks.size(), 1u);
        std::vector<std::pair<std::string, double>> out;
        for (const auto& look : s.scheduled_tasks)
            if (look.provenance == SensorTaskProvenance::Backfill)
                out.emplace_back(look.task.target->id, seconds_after_t0(look.start));
        return out;
    };
    using Looks = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(backfills(std::nullopt), Looks{});
    // Rounds: each candidate's k-th repeat before any (k+1)-th; 100 s from the same target's looks.
    const Looks redundant = backfills(SensorDowntimeStrategy::RedundantCollection);
    ASSERT_EQ(redundant.size(), 3u);
    EXPECT_EQ(redundant[0].first, "t0");
    EXPECT_NEAR(redundant[0].second, 110.0, 1e-6);
    EXPECT_EQ(redundant[1].first, "t1");
    EXPECT_NEAR(redundant[1].second, 120.0, 1e-6);
    EXPECT_EQ(redundant[2].first, "t0");
    EXPECT_NEAR(redundant[2].second, 220.0, 1e-6);
    const Looks untasked = backfills(SensorDowntimeStrategy::UntaskedObjectCoverage);
    ASSERT_EQ(untasked.size(), 1u);
    EXPECT_EQ(untasked[0].first, "t2");
    EXPECT_NEAR(untasked[0].second, 300.0, 1e-6);
    // Hybrid: one redundant round, then the untasked target.
    EXPECT_EQ(backfills(SensorDowntimeStrategy::Hybrid).size(), 3u);
}

TEST(EffectScheduling, CoveredRevisitsArePrunedWhenThatFreesTime) {
    Fixture f(1, 1, 700.0);
    f.windows(0, 0, {{0, 700}});
    // Soft samples every 50 s next to two hard 300 s dwells of another effect (one request of two
    // dwells, so nothing merges): the dwells cover occurrences 0 and 1, which frees the time after
    // them for occurrences 2 and 3, a cadence apart.
    const std::vector<SDAEffectRequest> effects = {
        {{EffectChangeDetection{TimeSpan::from_seconds(50)}}, f.targets[0], 1.0, 5},
        {{EffectCharacterization{TimeSpan::from_seconds(600)}}, f.targets[0], 1.0, 1},
    };
    SensorSchedulingOptions options;
    options.local_search_pass_cap = 0;
    const auto s = schedule_effects_with_context(f.network, f.access, effects, options);
    ASSERT_TRUE(s) << s.error();
    const auto covered = std::ranges::count_if(s->unscheduled_tasks, [](const UnscheduledSensorTask& u) {
        return u.reason == ALREADY_COVERED;
    });
    EXPECT_EQ(covered, 2);
    std::vector<std::pair<std::optional<std::uint32_t>, double>> samples;
    for (const ScheduledSensorTask& look : s->scheduled_tasks)
        if (look.task.task_type.kind() == SensorTaskKind::Sample)
            samples.emplace_back(look.task.occurrence_index, seconds_after_t0(look.start));
    using Samples = decltype(samples);
    EXPECT_EQ(s->scheduled_tasks.size(), 2u + 2u);
    EXPECT_EQ(samples, (Samples{{2u, 600.0}, {3u, 650.0}}));
    // Occurrences 0 and 1 report their credit from the dwells of the other effect.
    for (const std::uint32_t k : {0u, 1u}) {
        const AchievedEffect& revisit = s->achieved_effects.at(k);
        EXPECT_EQ(revisit.request.occurrence_index, k);
        EXPECT_EQ(revisit.credit_kinds, std::vector<CreditKind>{CreditKind::Contributing});
        EXPECT_TRUE(revisit.satisfied);
    }
}

TEST(EffectScheduling, ANegativeCharacterizationArcIsNeverMet) {
    // A hand-built request skips the effect's validation; its negative arc lowers to no dwell.
    Fixture f(1, 1);
    f.windows(0, 0, {{0, 3600}});
    for (const double arc : {-30.0, 0.0}) {
        f.requests.clear();
        SensorTaskRequest& request = f.request(0, 1, {TaskSample{}});
        request.mission_effect = SDAMissionEffect{EffectCharacterization{TimeSpan::from_seconds(arc)}};
        request.task_types.clear();
        const SensorSchedule s = f.run();
        ASSERT_EQ(s.achieved_effects.size(), 1u);
        EXPECT_EQ(s.achieved_effects.front().satisfied, arc == 0.0) << arc;
    }
}

TEST(EffectScheduling, CustodyQualityFallsWithTheGrowthBeforeTheLook) {
    // A circular LEO target whose 1 km position sigma grows over the horizon: the later its first
    // look, the larger the predicted error at it and the lower the achieved quality.
    const auto quality_with_pass_at = [](double pass_start) {
        Fixture f(1, 1, 7200.0);
        auto target = std::make_shared<bodies::Satellite>();
        target->id = "t0";
        const double r = 6778.0, v = std::sqrt(398600.4418 / r);
        target->cartesian_state = elements::CartesianState{T0, {r, 0.0, 0.0}, elements::CartesianVector{0.0, v, 0.0}};
        Eigen::MatrixXd p = Eigen::MatrixXd::Identity(6, 6) * 1e-6;
        p.topLeftCorner(3, 3) = Eigen::Matrix3d::Identity() / 3.0;
        target->covariance = elements::CovarianceMatrix{p};
        f.targets[0] = target;
        f.windows(0, 0, {{pass_start, pass_start + 100}});
        const std::vector<SDAEffectRequest> effects = {{{EffectCustody{50.0, 0.0}}, target, 1.0, 1}};
        const auto s = schedule_effects_with_context(f.network, f.access, effects, {});
        EXPECT_TRUE(s && !s->scheduled_tasks.empty());
        return s->achieved_effects.front().achieved_quality;
    };
    const double early = quality_with_pass_at(600.0), late = quality_with_pass_at(6000.0);
    EXPECT_GT(early, late);
    EXPECT_LT(early, 1.0);
    EXPECT_GT(late, 0.0);
}

TEST(EffectWeighted, SeedAndIterationRules) {
    // SplitMix64 from state 0: the generator's published first outputs.
    math::SplitMix64 rng{0};
    EXPECT_EQ(rng.next(), 0xe220a8397b1dcdafULL);
    EXPECT_EQ(rng.next(), 0x6e789e6aa1b965f4ULL);
    EXPECT_EQ(annealing_iterations(1), 0u);
    EXPECT_EQ(annealing_iterations(5), 256u);
    EXPECT_EQ(annealing_iterations(20), 480u);
    EXPECT_EQ(annealing_iterations(100), 2048u);
}

TEST(ScheduleWithContext, RefusesADemandTooLargeToTable) {
    Fixture f(1, 1, 86400.0 * 300);
    f.request(0, 1, {TaskSample{TimeSpan::from_seconds(1)}});
    for (int i = 0; i < 40; ++i) f.requests.push_back(f.requests.front());
    const auto s = schedule_with_context(f.network, f.access, f.requests, {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "requests: more than 4000000 expanded tasks");
    const std::vector<SDAEffectRequest> effects(
        41, SDAEffectRequest{{EffectChangeDetection{TimeSpan::from_seconds(1)}}, f.targets[0], 1.0, 1});
    const auto e = schedule_effects_with_context(f.network, f.access, effects, {});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), "effects: more than 4000000 expanded tasks");
}

}  // namespace greedy_test
}  // namespace tarvelo::events
