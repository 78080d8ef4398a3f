#include "events/sensor_schedule/greedy.hpp"

#include "events/sensor_schedule/backfill.hpp"
#include "events/sensor_schedule/constraint_programming.hpp"
#include "events/sensor_schedule/local_search.hpp"
#include "events/sensor_schedule/sensor_scheduling_run.hpp"
#include "parallel/long_call.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

const std::vector<OccupiedInterval>& blocks_of(const BusyTimeline& timeline, const std::string& sensor_id) {
    static const std::vector<OccupiedInterval> none;
    const auto found = timeline.find(sensor_id);
    return found == timeline.end() ? none : found->second;
}

bool earlier(const ModifiedJulianDate& a, const ModifiedJulianDate& b) { return a < b; }

Placement build_placement(const SolveContext& context, const std::vector<DemandTask>& demand,
                          const CandidateSlot& candidate, std::size_t demand_index) {
    const bodies::Sensor& sensor = *context.sensors.at(candidate.sensor_index).sensor;
    const SensorTask& task = demand.at(demand_index).task;
    return Placement{pair_pointing(context, sensor, task), candidate.start, candidate.end, candidate.sensor_index,
                     demand_index};
}

void commit_placement(const SolveContext& context, BusyTimeline& timeline, const Placement& placement) {
    commit_busy_block(timeline, context.sensors[placement.sensor_index].sensor->id, placement.start, placement.end,
                      placement.pointing);
}

void uncommit_placement(const SolveContext& context, BusyTimeline& timeline, const Placement& placement) {
    remove_occupied_interval(timeline[context.sensors[placement.sensor_index].sensor->id], placement.start,
                             placement.end);
}

using OrderKey = std::tuple<std::optional<ModifiedJulianDate>, std::uint32_t, std::uint64_t, std::uint64_t>;

// The hard band's exact search: every kept task placed, or false with the timeline untouched.
struct HardBandSearch {
    const SolveContext& context;
    const std::vector<DemandTask>& demand;
    const std::vector<std::size_t>& kept;  // hard-list position -> demand index
    const std::map<std::size_t, std::optional<ModifiedJulianDate>>& latest_start;
    std::uint64_t nodes = 0;
    std::vector<std::uint8_t> matrix;  // kept x sensors, row-major; empty below the sensor threshold
    std::vector<std::uint8_t> undo;

    [[nodiscard]] OrderKey key(std::size_t demand_index) const {
        const auto found = latest_start.find(demand_index);
        if (found == latest_start.end())
            throw std::logic_error("internal error: entered unreachable code: a hard-band task has a latest-start entry");
        const DemandTask& d = demand[demand_index];
        return {found->second, d.task.priority, d.request_index, d.index_in_request};
    }

    [[nodiscard]] bool admissible(std::size_t position, const BusyTimeline& timeline) const {
        const std::size_t width = context.sensors.size();
        if (!matrix.empty())
            return std::any_of(matrix.begin() + position * width, matrix.begin() + (position + 1) * width,
                               [](std::uint8_t b) { return b != 0; });
        for (std::size_t s = 0; s < width; ++s)
            if (sensor_admits_task(context, demand[kept[position]].task, s, timeline)) return true;
        return false;
    }

    void refresh_column(std::size_t sensor, const BusyTimeline& timeline) {
        const std::size_t width = context.sensors.size();
        for (std::size_t r = 0; r < kept.size(); ++r)
            matrix[r * width + sensor] = sensor_admits_task(context, demand[kept[r]].task, sensor, timeline) ? 1 : 0;
    }

    bool search(std::vector<std::size_t>& positions, BusyTimeline& timeline, std::vector<Placement>& placements) {
        if (positions.empty()) return true;
        if (++nodes > HARD_BAND_NODE_BUDGET) return false;
        parallel::checkpoint();
        std::optional<std::size_t> chosen;
        OrderKey chosen_key;
        for (std::size_t j = 0; j < positions.size(); ++j) {
            if (!admissible(positions[j], timeline)) return false;
            OrderKey k = key(kept[positions[j]]);
            if (!chosen || k < chosen_key) {
                chosen = j;
                chosen_key = std::move(k);
            }
        }
        if (!chosen) throw std::logic_error("internal error: entered unreachable code: positions is non-empty");
        std::rotate(positions.begin() + static_cast<std::ptrdiff_t>(*chosen),
                    positions.begin() + static_cast<std::ptrdiff_t>(*chosen) + 1, positions.end());
        const std::size_t demand_index = kept[positions.back()];
        const std::size_t width = context.sensors.size();
        bool placed = false;
        for (const CandidateSlot& candidate : list_candidate_slots(context, demand[demand_index].task, timeline)) {
            const Placement placement = build_placement(context, demand, candidate, demand_index);
            commit_placement(context, timeline, placement);
            if (!matrix.empty()) {
                for (std::size_t r = 0; r < kept.size(); ++r) undo.push_back(matrix[r * width + placement.sensor_index]);
                refresh_column(placement.sensor_index, timeline);
            }
            placements.push_back(placement);
            std::vector<std::size_t> rest(positions.begin(), positions.end() - 1);
            if (search(rest, timeline, placements)) {
                placed = true;
                break;
            }
            placements.pop_back();
            if (!matrix.empty()) {
                for (std::size_t r = kept.size(); r-- > 0;) {
                    matrix[r * width + placement.sensor_index] = undo.back();
                    undo.pop_back();
                }
            }
            uncommit_placement(context, timeline, placement);
        }
        std::rotate(positions.begin() + static_cast<std::ptrdiff_t>(*chosen), positions.end() - 1, positions.end());
        return placed;
    }
};

std::optional<ModifiedJulianDate> latest_feasible_start(const SolveContext& context, const SensorTask& task) {
    std::optional<ModifiedJulianDate> latest;
    for (const CollectingSensor& entry : context.sensors) {
        if (!sensor_allowed(task, *entry.sensor)) continue;
        const auto duration = task_duration(task.task_type, *task.target, *entry.sensor,
                                            pair_range(context, *entry.sensor, task));
        const auto* d = std::get_if<TimeSpan>(&duration);
        if (!d) continue;
        for (const bodies::SensorAccess& w : pair_windows(context, *entry.sensor, task)) {
            if (w.end_epoch < w.start_epoch.add_span(*d)) continue;
            const ModifiedJulianDate start = w.end_epoch.sub_span(*d);
            if (!latest || *latest < start) latest = start;
        }
    }
    return latest;
}

}  // namespace

double slew_angle_from_last_look(const SolveContext& context, const BusyTimeline& timeline,
                                 const bodies::Sensor& sensor, const SensorTask& task, const ModifiedJulianDate& start) {
    const OccupiedInterval* before = look_before(blocks_of(timeline, sensor.id), start);
    if (!before) return 0.0;
    return slew_between(before->pointing, pair_pointing(context, sensor, task));
}

void commit_busy_block(BusyTimeline& timeline, const std::string& sensor_id, const ModifiedJulianDate& start,
                       const ModifiedJulianDate& end, const std::optional<Eigen::Vector3d>& pointing) {
    insert_occupied_interval(timeline[sensor_id], OccupiedInterval{pointing, start, end});
}

std::variant<SoftSlot, SlotFailure> find_soft_task_slot(const SolveContext& context, const SensorTask& task,
                                                        const BusyTimeline& timeline) {
    std::optional<SlotFailure> failure;
    if (task.allowed_sensors) failure = SlotFailure{FailureKind::NoAllowedSensor, NO_ALLOWED_SENSOR};
    std::optional<SoftSlot> best;
    const bool minimum_slew =
        context.options.slot_selection_heuristic == SensorSlotSelectionHeuristic::MinimumSlew;
    for (std::size_t i = 0; i < context.sensors.size(); ++i) {
        const bodies::Sensor& sensor = *context.sensors[i].sensor;
        if (!sensor_allowed(task, sensor)) continue;
        const PlacementCandidate candidate = pair_candidate(context, sensor, task);
        auto found = find_slot(candidate, blocks_of(timeline, sensor.id), sensor.steering_constraints);
        if (auto* why = std::get_if<SlotFailure>(&found)) {
            // The kinds are ordered by how much they tell: the most informative one is reported.
            if (!failure || why->kind > failure->kind) failure = std::move(*why);
            continue;
        }
        const Slot& at = std::get<Slot>(found);
        const SoftSlot slot{at, i, slew_angle_from_last_look(context, timeline, sensor, task, at.start),
                            candidate.line_of_sight};
        bool replace = !best;
        if (best && !minimum_slew) replace = earlier(slot.slot.start, best->slot.start);
        if (best && minimum_slew)
            replace = slot.slew_angle < best->slew_angle ||
                      (slot.slew_angle == best->slew_angle && earlier(slot.slot.start, best->slot.start));
        if (replace) best = slot;
    }
    if (best) return *best;
    if (failure && failure->kind == FailureKind::NoAllowedSensor) return *failure;
    if (task.task_type.kind() == SensorTaskKind::GridSearch && !task.target->covariance)
        return SlotFailure{FailureKind::GridSearchWithoutCovariance,
                           "GridSearch requires a covariance on the target to size the angular raster"};
    if (failure) return *failure;
    return SlotFailure{FailureKind::NoAccessWindow, NO_ACCESS_WINDOW};
}

std::vector<CandidateSlot> list_candidate_slots(const SolveContext& context, const SensorTask& task,
                                                const BusyTimeline& timeline) {
    std::vector<CandidateSlot> all;
    for (std::size_t i = 0; i < context.sensors.size(); ++i) {
        const bodies::Sensor& sensor = *context.sensors[i].sensor;
        if (!sensor_allowed(task, sensor)) continue;
        const auto duration = task_duration(task.task_type, *task.target, sensor, pair_range(context, sensor, task));
        const auto* d = std::get_if<TimeSpan>(&duration);
        if (!d || !context.access || !pair_access_windows(*context.access, sensor.id, task.target->id)) continue;
        const auto windows = pair_windows(context, sensor, task);
        const auto& blocks = blocks_of(timeline, sensor.id);
        const auto pointing = pair_pointing(context, sensor, task);
        std::vector<ModifiedJulianDate> starts;
        for (const auto& w : windows) starts.push_back(w.start_epoch);
        for (const auto& b : blocks)
            starts.push_back(b.end.add_span(repointing_gap(sensor.steering_constraints, b.pointing, pointing)));
        std::ranges::sort(starts);
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        std::vector<Slot> slots;
        for (const auto& s : starts)
            if (auto slot = earliest_slot(windows, blocks, *d, pointing, sensor.steering_constraints, s))
                slots.push_back(*slot);
        std::ranges::stable_sort(slots, [](const Slot& a, const Slot& b) { return a.start < b.start; });
        for (std::size_t k = 0; k < slots.size(); ++k)
            if (k == 0 || !(slots[k].start == slots[k - 1].start)) all.push_back({slots[k].start, i, slots[k].end});
    }
    std::ranges::stable_sort(all, [](const CandidateSlot& a, const CandidateSlot& b) {
        if (!(a.start == b.start)) return a.start < b.start;
        return a.sensor_index < b.sensor_index;
    });
    return all;
}

bool sensor_admits_task(const SolveContext& context, const SensorTask& task, std::size_t sensor_index,
                        const BusyTimeline& timeline) {
    const bodies::Sensor& sensor = *context.sensors.at(sensor_index).sensor;
    if (!sensor_allowed(task, sensor)) return false;
    const auto duration = task_duration(task.task_type, *task.target, sensor, pair_range(context, sensor, task));
    const auto* d = std::get_if<TimeSpan>(&duration);
    if (!d || !context.access || !pair_access_windows(*context.access, sensor.id, task.target->id)) return false;
    return earliest_slot(pair_windows(context, sensor, task), blocks_of(timeline, sensor.id), *d,
                         pair_pointing(context, sensor, task), sensor.steering_constraints, std::nullopt)
        .has_value();
}

ScheduledSensorTask make_look(const SolveContext& context, const SensorTask& task, std::size_t sensor_index,
                              const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                              SensorTaskProvenance provenance) {
    const CollectingSensor& entry = context.sensors.at(sensor_index);
    return ScheduledSensorTask{task, *entry.sensor, copy_platform(entry), start, end, provenance};
}

std::vector<ScheduledSensorTask> sorted_looks(std::vector<IndexedLook> looks) {
    std::ranges::stable_sort(looks, [](const IndexedLook& a, const IndexedLook& b) {
        if (a.sensor_index != b.sensor_index) return a.sensor_index < b.sensor_index;
        return a.look.start < b.look.start;
    });
    std::vector<ScheduledSensorTask> out;
    out.reserve(looks.size());
    for (auto& l : looks) out.push_back(std::move(l.look));
    return out;
}

GreedySchedule greedy_schedule(const SolveContext& context, const std::vector<DemandTask>& demand) {
    const std::uint32_t cutoff = context.options.hard_band_cutoff;
    std::vector<std::size_t> hard;
    for (std::size_t i = 0; i < demand.size(); ++i)
        if (in_hard_band(demand[i].task, cutoff)) hard.push_back(i);

    // Hard band: kept tasks are those some sensor admits on an empty timeline.
    BusyTimeline working;
    std::vector<std::size_t> kept;
    for (std::size_t d : hard) {
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            if (sensor_admits_task(context, demand[d].task, s, working)) {
                kept.push_back(d);
                break;
            }
        }
    }
    std::map<std::size_t, std::optional<ModifiedJulianDate>> latest;
    for (std::size_t d : kept) latest[d] = latest_feasible_start(context, demand[d].task);
    HardBandSearch search{context, demand, kept, latest, 0, {}, {}};
    if (context.sensors.size() >= ADMISSION_MATRIX_SENSORS && !kept.empty()) {
        search.matrix.resize(kept.size() * context.sensors.size());
        for (std::size_t s = 0; s < context.sensors.size(); ++s) search.refresh_column(s, working);
    }
    std::vector<Placement> placements;
    std::vector<std::size_t> positions(kept.size());
    for (std::size_t p = 0; p < kept.size(); ++p) positions[p] = p;
    if (!search.search(positions, working, placements)) {
        working.clear();
        placements.clear();
        std::vector<std::size_t> order = positions;
        std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
            return std::tuple(search.key(kept[a]), a) < std::tuple(search.key(kept[b]), b);
        });
        std::vector<bool> placed(kept.size(), false);
        const auto place_first = [&](std::size_t p) {
            parallel::checkpoint();
            const auto candidates = list_candidate_slots(context, demand[kept[p]].task, working);
            if (candidates.empty()) return false;
            const Placement placement = build_placement(context, demand, candidates.front(), kept[p]);
            commit_placement(context, working, placement);
            placements.push_back(placement);
            placed[p] = true;
            return true;
        };
        for (std::size_t p : order) place_first(p);
        while (true) {
            const auto missing = std::ranges::find(placed, false);
            if (missing == placed.end() || !place_first(static_cast<std::size_t>(missing - placed.begin()))) break;
        }
    }

    BusyTimeline timeline;
    std::vector<IndexedLook> looks;
    std::vector<bool> done(demand.size(), false);
    for (const Placement& placement : placements) {
        commit_placement(context, timeline, placement);
        looks.push_back({placement.sensor_index, make_look(context, demand[placement.demand_index].task,
                                                           placement.sensor_index, placement.start, placement.end,
                                                           SensorTaskProvenance::Goal)});
        done[placement.demand_index] = true;
    }
    GreedySchedule result;
    for (std::size_t d : hard) {
        if (done[d]) continue;
        auto found = find_soft_task_slot(context, demand[d].task, timeline);
        auto* why = std::get_if<SlotFailure>(&found);
        result.unscheduled.push_back({demand[d].task, why ? why->text : std::string(NO_SLOT_IN_WINDOWS)});
    }

    for (std::size_t d = 0; d < demand.size(); ++d) {
        if (in_hard_band(demand[d].task, cutoff)) continue;
        parallel::checkpoint(static_cast<double>(d) / static_cast<double>(demand.size()));
        const SensorTask& task = demand[d].task;
        auto found = find_soft_task_slot(context, task, timeline);
        if (auto* why = std::get_if<SlotFailure>(&found)) {
            const bool revisit = task.occurrence_index && *task.occurrence_index != 0;
            const bool capacity = why->kind != FailureKind::NoAllowedSensor && revisit;
            result.unscheduled.push_back({task, capacity ? std::string(CADENCE_OVER_CAPACITY) : std::move(why->text)});
            continue;
        }
        const SoftSlot& slot = std::get<SoftSlot>(found);
        commit_busy_block(timeline, context.sensors[slot.sensor_index].sensor->id, slot.slot.start, slot.slot.end,
                          slot.pointing);
        looks.push_back({slot.sensor_index, make_look(context, task, slot.sensor_index, slot.slot.start,
                                                      slot.slot.end, SensorTaskProvenance::Goal)});
    }
    result.looks = sorted_looks(std::move(looks));
    return result;
}

DetailedSchedule solve_schedule_detailed(const SolveContext& context) {
    const std::vector<DemandTask> demand = build_demand(context.requests, context.options);
    GreedySchedule greedy = local_search(greedy_schedule(context, demand), context, demand);
    greedy = backfill(optimize_soft_band(std::move(greedy), context, demand), context);
    DetailedSchedule out;
    out.captures = credit_incidental_looks(context, greedy.looks);
    SensorSchedule& schedule = out.schedule;
    schedule.achieved_effects = build_achieved_effects(context, context.requests, greedy.looks, out.captures);
    schedule.scheduled_tasks = std::move(greedy.looks);
    schedule.unscheduled_tasks = std::move(greedy.unscheduled);
    schedule.horizon = context.horizon;
    for (const CollectingSensor& entry : context.sensors) schedule.sensor_ids.push_back(entry.sensor->id);
    return out;
}

}  // namespace tarvelo::events
