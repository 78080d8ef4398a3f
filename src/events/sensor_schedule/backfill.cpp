/*
 * Fills idle sensor time in a finished schedule with extra looks marked Backfill. Committed looks
 * are replayed in start order into a busy timeline and into per-sensor, per-target intervals.
 * Candidate tasks are then tried one by one, each taking the earliest slot over its allowed
 * sensors that keeps clear of the target's own looks by the revisit gap. Every placement is
 * written back into both structures so later candidates see it. The downtime strategy chooses the
 * candidates and the number of rounds; at most MAX_BACKFILL_LOOKS looks are added, and the result
 * is re-sorted with the originals.
 */
#include "events/sensor_schedule/backfill.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "events/sensor_schedule/sda_effect_request.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

struct Backfiller {
    const SolveContext& context;
    // Hold committed and newly placed looks alike, so each placement blocks later ones.
    BusyTimeline timeline;
    CommittedIntervals intervals;
    std::vector<IndexedLook> placed;

    void add_block(std::size_t s, const SensorTask& task, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
        const bodies::Sensor& sensor = *context.sensors[s].sensor;
        // Both must change together: the timeline keeps a sensor from double-booking, while
        // intervals feeds the revisit-gap exclusion in find_backfill_slot.
        commit_busy_block(timeline, sensor.id, start, end, pair_pointing(context, sensor, task));
        intervals[sensor.id][task.target->id].emplace_back(start, end);
    }

    bool try_candidate(const SensorTask& task) {
        parallel::checkpoint();
        const auto slot = find_backfill_slot(context, task, timeline, intervals, context.options.minimum_revisit_gap);
        if (!slot) return false;
        add_block(slot->sensor_index, task, slot->start, slot->end);
        placed.push_back({slot->sensor_index, make_look(context, task, slot->sensor_index, slot->start, slot->end,
                                                        SensorTaskProvenance::Backfill)});
        return true;
    }

    // One walk over the candidates; whether any got a look.
    bool round(const std::vector<SensorTask>& candidates) {
        bool any = false;
        for (const SensorTask& task : candidates) {
            // Checked before each candidate, so a round stops as soon as the cap is reached.
            if (placed.size() >= MAX_BACKFILL_LOOKS) return any;
            // try_candidate sits before the ||, so every candidate is tried even after an earlier
            // one succeeded.
            any = try_candidate(task) || any;
        }
        return any;
    }
};

}  // namespace

std::vector<SensorTask> redundant_collection_candidates(const std::vector<ScheduledSensorTask>& looks) {
    std::map<std::string, std::vector<SensorTaskType>> taken;
    std::vector<SensorTask> out;
    for (const ScheduledSensorTask& look : looks) {
        // Candidates come only from non-Backfill looks, one per target and task type, the first in
        // look order.
        if (look.provenance == SensorTaskProvenance::Backfill) continue;
        auto& types = taken[look.task.target->id];
        if (std::ranges::find(types, look.task.task_type) != types.end()) continue;
        types.push_back(look.task.task_type);
        SensorTask task = look.task;
        // Clearing these unties the copy from its original request and its start floor, so it may
        // go anywhere in the target's access.
        task.occurrence_index.reset();
        task.source_request_index.reset();
        task.earliest_start.reset();
        out.push_back(std::move(task));
    }
    return out;
}

std::vector<SensorTask> untasked_coverage_candidates(const SolveContext& context,
                                                     const std::vector<ScheduledSensorTask>& looks) {
    std::set<std::string> covered;
    for (const ScheduledSensorTask& look : looks)
        if (look.provenance == SensorTaskProvenance::Goal) covered.insert(look.task.target->id);
    struct Keyed {
        std::optional<double> key;
        std::size_t order;
        SensorTask task;
    };
    std::vector<Keyed> candidates;
    std::set<std::string> seen;
    for (const SensorTaskRequest& request : context.requests) {
        const std::string& id = request.satellite->id;
        // Only the first request per satellite id makes a candidate; later ones for the same id
        // are dropped.
        if (covered.contains(id) || !seen.insert(id).second) continue;
        std::optional<double> key;
        const auto* custody = request.mission_effect ? std::get_if<EffectCustody>(&request.mission_effect->variant) : nullptr;
        // Custody requests with a horizon are keyed by their revisit interval; other requests, and
        // those whose interval cannot be computed, stay unkeyed.
        if (custody && context.horizon) {
            const auto& [start, end] = *context.horizon;
            const auto interval = custody_revisit_interval(*request.satellite, start, end,
                                                           custody_covariance_probe(*request.satellite, start, end),
                                                           custody->max_position_error, custody->maneuver_delta_v_bound);
            if (interval) key = interval->in_seconds();
        }
        SensorTask task{.task_type = {TaskSample{}},
                        .target = request.satellite,
                        .priority = request.priority,
                        .effect_weight = request.effect_weight,
                        .allowed_sensors = request.allowed_sensors};
        candidates.push_back({key, candidates.size(), std::move(task)});
    }
    std::ranges::stable_sort(candidates, [](const Keyed& a, const Keyed& b) {
        // Keyed candidates come first, shortest interval first, then unkeyed ones, ties in request
        // order: intervals of 600 s, 3600 s and an unkeyed request go in that order.
        if (a.key.has_value() != b.key.has_value()) return a.key.has_value();
        if (a.key && total_order_key(*a.key) != total_order_key(*b.key)) return total_order_key(*a.key) < total_order_key(*b.key);
        return a.order < b.order;
    });
    std::vector<SensorTask> out;
    for (auto& c : candidates) out.push_back(std::move(c.task));
    return out;
}

std::optional<CandidateSlot> find_backfill_slot(const SolveContext& context, const SensorTask& task,
                                                const BusyTimeline& timeline, const CommittedIntervals& intervals,
                                                const TimeSpan& revisit_gap) {
    std::optional<CandidateSlot> best;
    const std::string& target = task.target->id;
    for (std::size_t s = 0; s < context.sensors.size(); ++s) {
        const bodies::Sensor& sensor = *context.sensors[s].sensor;
        if (!sensor_allowed(task, sensor)) continue;
        const auto found = timeline.find(sensor.id);
        static const std::vector<OccupiedInterval> none;
        const std::vector<OccupiedInterval>& looks = found == timeline.end() ? none : found->second;
        // The target's own looks on this sensor, widened by the revisit gap: no backfill inside.
        std::vector<std::pair<ModifiedJulianDate, ModifiedJulianDate>> revisits;
        // With a 600 s gap, a committed look from 10:00 to 10:05 excludes 09:50 to 10:15 for this
        // target on this sensor.
        if (const auto by_sensor = intervals.find(sensor.id); by_sensor != intervals.end())
            if (const auto by_target = by_sensor->second.find(target); by_target != by_sensor->second.end())
                for (const auto& [a, b] : by_target->second)
                    revisits.emplace_back(a.sub_span(revisit_gap), b.add_span(revisit_gap));
        const auto duration = task_duration(task.task_type, *task.target, sensor, pair_range(context, sensor, task));
        const auto* d = std::get_if<TimeSpan>(&duration);
        // Sensors whose task duration is not a TimeSpan, or with no access data or no window for
        // this target, are skipped.
        if (!d || !context.access || !pair_access_windows(*context.access, sensor.id, target)) continue;
        const auto pointing = pair_pointing(context, sensor, task);
        for (const bodies::SensorAccess& window : pair_windows(context, sensor, task)) {
            std::optional<ModifiedJulianDate> floor = task.earliest_start;
            std::optional<Slot> slot;
            // Searches one window at a time from the task's earliest start; a slot overlapping a
            // widened revisit moves the floor to the latest overlapping end and searches again.
            while ((slot = earliest_slot(std::span(&window, 1), looks, *d, pointing, sensor.steering_constraints, floor))) {
                std::optional<ModifiedJulianDate> latest;
                for (const auto& [a, b] : revisits)
                    if (a < slot->end && b > slot->start && (!latest || b > *latest)) latest = b;
                if (!latest) break;
                floor = latest;  // later than the slot's start, so the search moves on
            }
            // The first window yielding any slot ends this sensor's search, even when that slot
            // has zero length and is rejected; across sensors the earliest start wins and a tie
            // keeps the lower sensor index.
            if (!slot) continue;
            if (slot->end > slot->start && (!best || slot->start < best->start))
                best = CandidateSlot{slot->start, s, slot->end};
            break;
        }
    }
    return best;
}

GreedySchedule backfill(GreedySchedule schedule, const SolveContext& context) {
    const auto strategy = context.options.downtime_strategy;
    // Without a strategy or sensors the schedule comes back unchanged.
    if (!strategy || context.sensors.empty()) return schedule;
    Backfiller filler{context, {}, {}, {}};
    std::map<std::string, std::size_t> sensor_index;
    for (std::size_t s = 0; s < context.sensors.size(); ++s) sensor_index[context.sensors[s].sensor->id] = s;
    std::vector<const ScheduledSensorTask*> committed;
    for (const auto& look : schedule.looks) committed.push_back(&look);
    std::ranges::stable_sort(committed, [](const auto* a, const auto* b) { return a->start < b->start; });
    for (const ScheduledSensorTask* look : committed) {
        const auto s = sensor_index.find(look->sensor.id);
        // A committed look on a sensor outside the context throws rather than blocking an unknown
        // sensor.
        if (s == sensor_index.end())
            throw std::logic_error("backfill invariant: a committed observation runs on a network sensor");
        filler.add_block(s->second, look->task, look->start, look->end);
    }
    if (*strategy == SensorDowntimeStrategy::RedundantCollection) {
        const auto candidates = redundant_collection_candidates(schedule.looks);
        // Rounds repeat over the same candidates until one places nothing or the cap is hit, so a
        // target can gain several extra looks, each pushed past the revisit gap of the last.
        while (filler.placed.size() < MAX_BACKFILL_LOOKS && filler.round(candidates)) {
        }
    } else if (*strategy == SensorDowntimeStrategy::UntaskedObjectCoverage) {
        // A single pass: at most one Sample per uncovered target.
        filler.round(untasked_coverage_candidates(context, schedule.looks));
    } else {
        // Any other strategy does one redundant pass, then one untasked pass.
        filler.round(redundant_collection_candidates(schedule.looks));
        filler.round(untasked_coverage_candidates(context, schedule.looks));
    }
    if (filler.placed.empty()) return schedule;
    std::vector<IndexedLook> all;
    // at() cannot throw here, since every look's sensor was found during the replay above.
    for (auto& look : schedule.looks) all.push_back({sensor_index.at(look.sensor.id), std::move(look)});
    for (auto& look : filler.placed) all.push_back(std::move(look));
    schedule.looks = sorted_looks(std::move(all));
    return schedule;
}

}  // namespace tarvelo::events
