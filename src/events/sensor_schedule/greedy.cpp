/*
 * Builds a schedule in two bands over shared state: a busy timeline per sensor and a cadence
 * ledger, which every commit and uncommit must change together. Hard-band tasks that some sensor
 * admits on an empty timeline are placed by a depth-first search. At each node it takes the
 * remaining task with the smallest key, tries each of its candidate slots and backtracks by
 * uncommitting. When the search fails, a first-candidate pass in key order runs instead. The
 * placements are then replayed onto a fresh timeline to make looks, and soft-band tasks follow one
 * at a time in demand order.
 */
#include "events/sensor_schedule/greedy.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

// A committed observation before it becomes a look record.
struct Placement {
    PointingTrack pointing;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    std::size_t sensor_index = 0;
    std::size_t demand_index = 0;
};

// Pairs a candidate slot with the pointing track of its task on that sensor, so that a later
// commit records the line of sight at both ends of the look.
Placement build_placement(const SolveContext& context, const std::vector<DemandTask>& demand,
                          const CandidateSlot& candidate, std::size_t demand_index) {
    const bodies::Sensor& sensor = *context.sensors.at(candidate.sensor_index).sensor;
    const SensorTask& task = demand.at(demand_index).task;
    return Placement{pair_pointing(context, sensor, task), candidate.start, candidate.end, candidate.sensor_index,
                     demand_index};
}

// Both the timeline and the cadence ledger are updated, so later slot searches see the sensor as
// busy and the task's cadence bounds as set.
void commit_placement(const SolveContext& context, const std::vector<DemandTask>& demand, BusyTimeline& timeline,
                      CadenceLedger& cadence, const Placement& placement) {
    commit_busy_block(timeline, context.sensors[placement.sensor_index].sensor->id, placement.start, placement.end,
                      placement.pointing);
    cadence.place(demand[placement.demand_index].task, placement.start);
}

// Reverses commit_placement in both structures. The look is found by its exact start and end, so a
// placement must be uncommitted with the same values it was committed with.
void uncommit_placement(const SolveContext& context, const std::vector<DemandTask>& demand, BusyTimeline& timeline,
                        CadenceLedger& cadence, const Placement& placement) {
    remove_occupied_interval(timeline[context.sensors[placement.sensor_index].sensor->id], placement.start,
                             placement.end);
    cadence.lift(demand[placement.demand_index].task);
}

using OrderKey = std::tuple<std::optional<ModifiedJulianDate>, std::uint32_t, std::uint64_t, std::uint64_t>;

// The hard band's exact search: every kept task placed, or false with the timeline untouched.
struct HardBandSearch {
    // Holds only references, so the context, demand, kept list and latest-start map must outlive
    // the search.
    const SolveContext& context;
    const std::vector<DemandTask>& demand;
    const std::vector<std::size_t>& kept;  // hard-list position -> demand index
    const std::map<std::size_t, std::optional<ModifiedJulianDate>>& latest_start;
    std::uint64_t nodes = 0;
    // With w sensors, the cell for kept row r and sensor s is r*w+s; a 1 means the sensor
    // currently admits the task on the working timeline.
    std::vector<std::uint8_t> matrix;  // kept x sensors, row-major; empty below the sensor threshold
    std::vector<std::pair<std::size_t, std::uint8_t>> undo;  // (matrix cell, value before a commit)
    CadenceLedger cadence;  // of the placements on the working timeline

    // Orders tasks by latest feasible start, then priority value, then request position. A missing
    // latest start is an empty optional, which compares below any date, so such tasks are chosen
    // first.
    [[nodiscard]] OrderKey key(std::size_t demand_index) const {
        const auto found = latest_start.find(demand_index);
        if (found == latest_start.end())
            throw std::logic_error("internal error: entered unreachable code: a hard-band task has a latest-start entry");
        const DemandTask& d = demand[demand_index];
        return {found->second, d.task.priority, d.request_index, d.index_in_request};
    }

    // Reads the task's matrix row when the matrix exists; otherwise asks every sensor directly,
    // which costs a full admission check per sensor.
    [[nodiscard]] bool admissible(std::size_t position, const BusyTimeline& timeline) const {
        const std::size_t width = context.sensors.size();
        if (!matrix.empty())
            return std::any_of(matrix.begin() + position * width, matrix.begin() + (position + 1) * width,
                               [](std::uint8_t b) { return b != 0; });
        for (std::size_t s = 0; s < width; ++s)
            if (sensor_admits_task(context, demand[kept[position]].task, s, timeline, cadence)) return true;
        return false;
    }

    // Fills one sensor's column for every kept row; used only to build the matrix on the empty
    // timeline.
    void refresh_column(std::size_t sensor, const BusyTimeline& timeline) {
        const std::size_t width = context.sensors.size();
        for (std::size_t r = 0; r < kept.size(); ++r)
            matrix[r * width + sensor] =
                sensor_admits_task(context, demand[kept[r]].task, sensor, timeline, cadence) ? 1 : 0;
    }

    // A commit changes the placing sensor's column and, through the cadence floors and ceilings,
    // the rows of the committed task's cadence on every sensor. Saves the old cells on `undo`.
    void refresh_after_commit(const Placement& placement, const BusyTimeline& timeline) {
        // A task sharing the placed task's cadence gets its whole row recomputed; any other task
        // gets only the placing sensor's cell recomputed.
        const std::size_t width = context.sensors.size();
        const SensorTask& placed = demand[placement.demand_index].task;
        for (std::size_t r = 0; r < kept.size(); ++r) {
            const SensorTask& task = demand[kept[r]].task;
            const bool whole_row = CadenceLedger::same_cadence(placed, task);
            for (std::size_t s = 0; s < width; ++s) {
                if (s != placement.sensor_index && !whole_row) continue;
                const std::size_t cell = r * width + s;
                undo.emplace_back(cell, matrix[cell]);
                matrix[cell] = sensor_admits_task(context, task, s, timeline, cadence) ? 1 : 0;
            }
        }
    }

    // Pops saved cells newest first, so a cell saved more than once ends with its value from
    // before the earliest commit after `mark`.
    void restore_matrix(std::size_t mark) {
        while (undo.size() > mark) {
            matrix[undo.back().first] = undo.back().second;
            undo.pop_back();
        }
    }

    // Returns true with every listed position placed, and its placements appended. On false, every
    // commit made below this call has been undone, and `positions` is back in its entry order.
    bool search(std::vector<std::size_t>& positions, BusyTimeline& timeline, std::vector<Placement>& placements) {
        if (positions.empty()) return true;
        // Counts nodes across the whole run, so once the budget is spent every further call fails
        // and the search unwinds to the fallback.
        if (++nodes > HARD_BAND_NODE_BUDGET) return false;
        parallel::checkpoint();
        std::optional<std::size_t> chosen;
        OrderKey chosen_key;
        for (std::size_t j = 0; j < positions.size(); ++j) {
            // If any remaining task has no admitting sensor, no order of the rest can place it, so
            // the whole branch is cut here.
            if (!admissible(positions[j], timeline)) return false;
            OrderKey k = key(kept[positions[j]]);
            if (!chosen || k < chosen_key) {
                chosen = j;
                chosen_key = std::move(k);
            }
        }
        if (!chosen) throw std::logic_error("internal error: entered unreachable code: positions is non-empty");
        // Moves the chosen position to the back and keeps the others in order. For example,
        // [a,b,c,d] with b chosen becomes [a,c,d,b], and the recursion gets [a,c,d].
        std::rotate(positions.begin() + static_cast<std::ptrdiff_t>(*chosen),
                    positions.begin() + static_cast<std::ptrdiff_t>(*chosen) + 1, positions.end());
        const std::size_t demand_index = kept[positions.back()];
        bool placed = false;
        for (const CandidateSlot& candidate :
             list_candidate_slots(context, demand[demand_index].task, timeline, cadence)) {
            const Placement placement = build_placement(context, demand, candidate, demand_index);
            commit_placement(context, demand, timeline, cadence, placement);
            // Marked before the matrix refresh, so restore_matrix undoes exactly this candidate's
            // changes.
            const std::size_t mark = undo.size();
            if (!matrix.empty()) refresh_after_commit(placement, timeline);
            placements.push_back(placement);
            std::vector<std::size_t> rest(positions.begin(), positions.end() - 1);
            if (search(rest, timeline, placements)) {
                placed = true;
                break;
            }
            // Undoes in reverse order of the steps above, leaving timeline, cadence, matrix and
            // placements as they were before this candidate.
            placements.pop_back();
            restore_matrix(mark);
            uncommit_placement(context, demand, timeline, cadence, placement);
        }
        // Reverses the earlier rotate, turning [a,c,d,b] back into [a,b,c,d].
        std::rotate(positions.begin() + static_cast<std::ptrdiff_t>(*chosen), positions.end() - 1, positions.end());
        return placed;
    }
};

// The latest start from which the look still ends inside some window of an allowed sensor, over
// every sensor that yields a duration. It ignores occupancy and slew. For example, a window ending
// at 10:30 with a 5-minute look gives 10:25. It is empty when no window is long enough.
std::optional<ModifiedJulianDate> latest_feasible_start(const SolveContext& context, const SensorTask& task) {
    std::optional<ModifiedJulianDate> latest;
    for (const CollectingSensor& entry : context.sensors) {
        if (!sensor_allowed(task, *entry.sensor)) continue;
        const auto duration = task_duration(task.task_type, *task.target, *entry.sensor,
                                            pair_range(context, *entry.sensor, task));
        const auto* d = std::get_if<TimeSpan>(&duration);
        if (!d) continue;
        for (const bodies::SensorAccess& w : pair_windows(context, *entry.sensor, task)) {
            // Skips a window that is shorter than the look.
            if (w.end_epoch < w.start_epoch.add_span(*d)) continue;
            const ModifiedJulianDate start = w.end_epoch.sub_span(*d);
            if (!latest || *latest < start) latest = start;
        }
    }
    return latest;
}

}  // namespace

GreedySchedule greedy_schedule(const SolveContext& context, const std::vector<DemandTask>& demand) {
    const std::uint32_t cutoff = context.options.hard_band_cutoff;
    std::vector<std::size_t> hard;
    for (std::size_t i = 0; i < demand.size(); ++i)
        if (in_hard_band(demand[i].task, cutoff)) hard.push_back(i);

    // Hard band: kept tasks are those some sensor admits on an empty timeline.
    BusyTimeline working;
    std::vector<std::size_t> kept;
    for (std::size_t d : hard) {
        parallel::checkpoint();
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            // Uses an empty ledger, so admission here ignores every cadence bound.
            if (sensor_admits_task(context, demand[d].task, s, working, {})) {
                kept.push_back(d);
                break;
            }
        }
    }
    std::map<std::size_t, std::optional<ModifiedJulianDate>> latest;
    for (std::size_t d : kept) {
        parallel::checkpoint();
        latest[d] = latest_feasible_start(context, demand[d].task);
    }
    HardBandSearch search{context, demand, kept, latest, 0, {}, {}, {}};
    // Below the sensor threshold, or with nothing kept, the matrix stays empty and admissible()
    // checks sensors directly.
    if (context.sensors.size() >= ADMISSION_MATRIX_SENSORS && !kept.empty()) {
        search.matrix.resize(kept.size() * context.sensors.size());
        for (std::size_t s = 0; s < context.sensors.size(); ++s) search.refresh_column(s, working);
    }
    std::vector<Placement> placements;
    std::vector<std::size_t> positions(kept.size());
    for (std::size_t p = 0; p < kept.size(); ++p) positions[p] = p;
    // A failed search leaves `working` and the ledger as they were, so clearing them only resets
    // state before the fallback.
    if (!search.search(positions, working, placements)) {
        working.clear();
        search.cadence = {};
        placements.clear();
        // The search has restored `positions` to 0..n-1; ties in the key are broken by that
        // position.
        std::vector<std::size_t> order = positions;
        std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
            return std::tuple(search.key(kept[a]), a) < std::tuple(search.key(kept[b]), b);
        });
        std::vector<bool> placed(kept.size(), false);
        const auto place_first = [&](std::size_t p) {
            parallel::checkpoint();
            const auto candidates = list_candidate_slots(context, demand[kept[p]].task, working, search.cadence);
            if (candidates.empty()) return false;
            const Placement placement = build_placement(context, demand, candidates.front(), kept[p]);
            commit_placement(context, demand, working, search.cadence, placement);
            placements.push_back(placement);
            placed[p] = true;
            return true;
        };
        for (std::size_t p : order) place_first(p);
        // Retries the lowest unplaced position after the first pass, and stops at the first retry
        // that still finds no candidate.
        while (true) {
            const auto missing = std::ranges::find(placed, false);
            if (missing == placed.end() || !place_first(static_cast<std::size_t>(missing - placed.begin()))) break;
        }
    }

    // Replays the placements onto a fresh timeline and ledger, so the soft band starts from
    // exactly the committed hard-band looks.
    BusyTimeline timeline;
    CadenceLedger cadence;
    std::vector<IndexedLook> looks;
    std::vector<bool> done(demand.size(), false);
    for (const Placement& placement : placements) {
        commit_placement(context, demand, timeline, cadence, placement);
        looks.push_back({placement.sensor_index, make_look(context, demand[placement.demand_index].task,
                                                           placement.sensor_index, placement.start, placement.end,
                                                           SensorTaskProvenance::Goal)});
        done[placement.demand_index] = true;
    }
    GreedySchedule result;
    for (std::size_t d : hard) {
        parallel::checkpoint();
        if (done[d]) continue;
        // Runs a soft slot search only to obtain a failure text. A slot found here is not
        // committed, and the task is still listed as unplaced, with the generic text.
        auto found = find_soft_task_slot(context, demand[d].task, timeline, cadence);
        auto* why = std::get_if<SlotFailure>(&found);
        result.unscheduled.push_back({demand[d].task, why ? why->text : std::string(NO_SLOT_IN_WINDOWS)});
    }

    for (std::size_t d = 0; d < demand.size(); ++d) {
        if (in_hard_band(demand[d].task, cutoff)) continue;
        // Reports progress as the fraction of demand already passed, hard-band entries included.
        parallel::checkpoint(static_cast<double>(d) / static_cast<double>(demand.size()));
        const SensorTask& task = demand[d].task;
        auto found = find_soft_task_slot(context, task, timeline, cadence);
        if (auto* why = std::get_if<SlotFailure>(&found)) {
            // A later occurrence of a cadence task whose failure is anything but a missing allowed
            // sensor is reported as over capacity.
            const bool revisit = task.occurrence_index && *task.occurrence_index != 0;
            const bool capacity = why->kind != FailureKind::NoAllowedSensor && revisit;
            result.unscheduled.push_back({task, capacity ? std::string(CADENCE_OVER_CAPACITY) : std::move(why->text)});
            continue;
        }
        const SoftSlot& slot = std::get<SoftSlot>(found);
        commit_busy_block(timeline, context.sensors[slot.sensor_index].sensor->id, slot.slot.start, slot.slot.end,
                          slot.pointing);
        cadence.place(task, slot.slot.start);
        looks.push_back({slot.sensor_index, make_look(context, task, slot.sensor_index, slot.slot.start,
                                                      slot.slot.end, SensorTaskProvenance::Goal)});
    }
    result.looks = sorted_looks(std::move(looks));
    return result;
}

}  // namespace tarvelo::events
