/*
 * Keeps a hard band of looks fixed and places soft-band candidates around it, one at a time, each
 * on its earliest slot. build_soft_band_context filters and sorts the candidates, precomputes the
 * slot-search inputs for every (candidate, sensor) pair, and commits the hard-band looks to a
 * timeline and cadence ledger. place_in_order copies that hard state and walks an order of
 * candidate indices, committing each placement before probing the next. rebuild_soft_band joins
 * the input's hard-band looks with the placements and gives each unplaced candidate a reason. The
 * SoftBandContext points into the SolveContext and the demand vector, so both must outlive it.
 */
#include "events/sensor_schedule/soft_band.hpp"

#include <algorithm>
#include <stdexcept>

#include "events/sensor_schedule/identity_queues.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;

// Tasks of equal demand share an unscheduled reason: target, priority, type and occurrence.
struct SameDemand {
    std::string target_id;
    std::uint32_t priority;
    SensorTaskType type;
    std::optional<std::uint32_t> occurrence_index;
    // Equality compares all four fields, so two tasks differing only in priority or type fall into
    // different reason queues.
    bool operator==(const SameDemand&) const = default;
    // Pairs only the target and occurrence, fewer fields than operator== compares.
    [[nodiscard]] auto file() const { return std::pair(target_id, occurrence_index); }
};
SameDemand same_demand_of(const SensorTask& task) {
    // Dereferences task.target, so every task passed here needs a target.
    return {task.target->id, task.priority, task.task_type, task.occurrence_index};
}

}  // namespace

BestSlot best_slot(const SoftBandContext& soft, const BusyTimeline& timeline, const CadenceLedger& cadence,
                   std::size_t c) {
    BestSlot best;
    for (std::size_t s = 0; s < soft.context->sensors.size(); ++s) {
        const std::optional<Slot> slot = candidate_slot(soft, timeline, cadence, c, s);
        // The strict < keeps the first sensor found on a tie: starts of 10 on sensors 0 and 2 give
        // sensor 0.
        if (slot && (!best || slot->start < best->second.start)) best.emplace(s, *slot);
    }
    return best;
}

SoftBandContext build_soft_band_context(const SolveContext& context, const std::vector<DemandTask>& demand,
                                        const std::vector<ScheduledSensorTask>& looks) {
    SoftBandContext soft;
    soft.context = &context;
    const std::uint32_t cutoff = context.options.hard_band_cutoff;
    for (const DemandTask& d : demand)
        if (!in_hard_band(d.task, cutoff)) soft.candidates.push_back(&d);
    // stable_sort leaves candidates that tie on all four keys in their demand order, so the same
    // input always gives the same candidate indices.
    std::ranges::stable_sort(soft.candidates, [](const DemandTask* a, const DemandTask* b) {
        // Integer keys give NaN weights a fixed place in the order; with descending comparison, a
        // positive NaN sorts ahead of +inf.
        const std::int64_t wa = total_order_key(a->task.effect_weight), wb = total_order_key(b->task.effect_weight);
        if (wa != wb) return wa > wb;
        if (a->task.priority != b->task.priority) return a->task.priority < b->task.priority;
        if (a->task.target->id != b->task.target->id) return a->task.target->id < b->task.target->id;
        return a->task.task_type.kind() < b->task.task_type.kind();
    });
    // Candidate-major layout matching entry(c, s): with 3 sensors, candidate 2 on sensor 1 lands
    // at 2 × 3 + 1 = 7.
    soft.entries.reserve(soft.candidates.size() * context.sensors.size());
    for (const DemandTask* d : soft.candidates) {
        // Called once per candidate, so each stretch of work between calls covers one candidate's
        // sensor pairs.
        parallel::checkpoint();
        for (const CollectingSensor& entry : context.sensors)
            soft.entries.push_back(pair_candidate(context, *entry.sensor, d->task));
    }
    std::vector<const ScheduledSensorTask*> hard;
    for (const ScheduledSensorTask& look : looks)
        if (in_hard_band(look.task, cutoff)) hard.push_back(&look);
    // Hard looks are committed in start order; stable sorting keeps the input order for equal
    // starts.
    std::ranges::stable_sort(hard, [](const auto* a, const auto* b) { return a->start < b->start; });
    for (const ScheduledSensorTask* look : hard) {
        // The commit record is dropped because hard-band blocks are never released.
        static_cast<void>(commit_timeline_block(context, soft.hard, look->sensor, look->task, look->start, look->end));
        // Recording each hard start lets cadence bounds of soft candidates account for the hard
        // looks.
        soft.hard_cadence.place(look->task, look->start);
    }
    return soft;
}

CommitRecord commit_timeline_block(const SolveContext& context, BusyTimeline& timeline, const bodies::Sensor& sensor,
                                   const SensorTask& task, const ModifiedJulianDate& start,
                                   const ModifiedJulianDate& end) {
    // Noted before committing, so a release can tell whether this commit added the sensor's key.
    const bool created = !timeline.contains(sensor.id);
    commit_busy_block(timeline, sensor.id, start, end, pair_pointing(context, sensor, task));
    return {start, end, created};
}

void release_timeline_block(BusyTimeline& timeline, const std::string& sensor_id, const CommitRecord& record) {
    auto found = timeline.find(sensor_id);
    if (found == timeline.end()) return;
    remove_occupied_interval(found->second, record.start, record.end);
    // Erasing only a key this commit created, once empty, returns the map to how it was; a key
    // that existed before stays even when emptied.
    if (record.created && found->second.empty()) timeline.erase(found);
}

std::optional<Slot> candidate_slot(const SoftBandContext& soft, const BusyTimeline& timeline,
                                   const CadenceLedger& cadence, std::size_t c, std::size_t s) {
    const bodies::Sensor& sensor = *soft.context->sensors[s].sensor;
    // The allow-list is checked before any cadence or slot work is done.
    if (!sensor_allowed(soft.candidates[c]->task, sensor)) return std::nullopt;
    // Narrows the precomputed entry by what the ledger already holds for this task.
    const PlacementCandidate entry = cadence.bound(soft.entry(c, s), soft.candidates[c]->task);
    const auto* duration = std::get_if<time::TimeSpan>(&entry.duration);
    // A duration that is not a TimeSpan gives no slot on this sensor.
    if (!duration) return std::nullopt;
    // A sensor with no blocks yet searches against this empty list; it is static because it is
    // bound by reference past the lookup.
    static const std::vector<OccupiedInterval> none;
    const auto found = timeline.find(sensor.id);
    const std::vector<OccupiedInterval>& blocks = found == timeline.end() ? none : found->second;
    return earliest_slot(entry.windows, blocks, *duration, entry.line_of_sight, sensor.steering_constraints,
                         entry.earliest_start, entry.latest_start);
}

std::vector<SoftPlacement> place_in_order(const SoftBandContext& soft, const std::vector<std::size_t>& order) {
    // Copies of the hard state, so the context is not changed and place_in_order can be called
    // again with other orders.
    BusyTimeline timeline = soft.hard;
    CadenceLedger cadence = soft.hard_cadence;
    std::vector<SoftPlacement> placements;
    for (const std::size_t c : order) {
        parallel::checkpoint();
        const BestSlot best = best_slot(soft, timeline, cadence, c);
        // A candidate with no slot on any sensor is left out of the placements; rebuild_soft_band
        // reports it as unscheduled.
        if (!best) continue;
        const auto& [s, slot] = *best;
        // Committing before the next candidate makes later candidates see this block, so order
        // decides who gets the earlier slots.
        static_cast<void>(commit_timeline_block(*soft.context, timeline, *soft.context->sensors[s].sensor,
                                                soft.candidates[c]->task, slot.start, slot.end));
        // Recording the start narrows the cadence bounds later candidates are given.
        cadence.place(soft.candidates[c]->task, slot.start);
        placements.push_back({c, s, slot});
    }
    return placements;
}

GreedySchedule rebuild_soft_band(const SoftBandContext& soft, const GreedySchedule& input,
                                 const std::vector<SoftPlacement>& placements) {
    const SolveContext& context = *soft.context;
    const std::uint32_t cutoff = context.options.hard_band_cutoff;
    std::vector<IndexedLook> looks;
    for (const ScheduledSensorTask& look : input.looks) {
        // Only hard-band looks are kept from the input; its soft looks are replaced by the
        // placements.
        if (!in_hard_band(look.task, cutoff)) continue;
        const auto at = std::ranges::find_if(context.sensors, [&](const CollectingSensor& e) {
            return e.sensor->id == look.sensor.id;
        });
        // A hard-band look must run on one of the context's sensors, since the sensor index is
        // needed for each look.
        if (at == context.sensors.end())
            throw std::logic_error(
                "internal error: entered unreachable code: reconstruction invariant: a scheduled observation runs on "
                "a network sensor");
        looks.push_back({static_cast<std::size_t>(at - context.sensors.begin()), look});
    }
    std::vector<bool> placed(soft.candidates.size(), false);
    for (const SoftPlacement& p : placements) {
        placed[p.candidate] = true;
        // Placed candidates become new looks on their chosen sensor and slot.
        looks.push_back({p.sensor, make_look(context, soft.candidates[p.candidate]->task, p.sensor, p.slot.start,
                                             p.slot.end, SensorTaskProvenance::Goal)});
    }
    GreedySchedule out;
    out.looks = sorted_looks(std::move(looks));
    // Each unplaced candidate takes the reason of the first unscheduled task of equal demand not yet taken.
    IdentityQueues<SameDemand, std::size_t> reasons;
    for (std::size_t u = 0; u < input.unscheduled.size(); ++u) {
        // Hard-band unscheduled tasks are kept as they are; all unscheduled tasks are queued by
        // demand in input order.
        if (in_hard_band(input.unscheduled[u].task, cutoff)) out.unscheduled.push_back(input.unscheduled[u]);
        reasons.at(same_demand_of(input.unscheduled[u].task)).push_back(u);
    }
    for (std::size_t c = 0; c < soft.candidates.size(); ++c) {
        parallel::checkpoint();
        if (placed[c]) continue;
        const SensorTask& task = soft.candidates[c]->task;
        std::optional<std::string> reason;
        // Entries of equal demand are taken first come: with queued reasons A then B, the first
        // unplaced candidate gets A, the second B, a third the default.
        if (auto* queue = reasons.find(same_demand_of(task)); queue && !queue->empty()) {
            reason = input.unscheduled[queue->front()].reason;
            queue->pop_front();
        }
        if (!reason)
            reason = task.occurrence_index && *task.occurrence_index != 0 ? CADENCE_OVER_CAPACITY : NO_SLOT_IN_WINDOWS;
        out.unscheduled.push_back({task, *reason});
    }
    return out;
}

}  // namespace tarvelo::events
