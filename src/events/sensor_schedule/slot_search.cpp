/*
 * Finds where one sensor task fits on the per-sensor busy timelines, and records the cadence
 * placements that later searches depend on. CadenceLedger maps each cadence key to the starts of
 * its placed occurrences, keyed by occurrence index. Every search first passes a sensor's
 * placement candidate through bound, which clamps its earliest and latest start to the
 * neighbouring placed occurrences. find_soft_task_slot picks one slot across sensors by the
 * configured heuristic, list_candidate_slots enumerates distinct starts, and sensor_admits_task
 * tests a single sensor. Nothing here commits a look to both the timeline and the ledger, so
 * callers call commit_busy_block and place themselves to keep the two in step.
 */
#include "events/sensor_schedule/slot_search.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

// Returns a static empty list for a sensor with no entry, so a lookup never inserts into the
// timeline.
const std::vector<OccupiedInterval>& blocks_of(const BusyTimeline& timeline, const std::string& sensor_id) {
    static const std::vector<OccupiedInterval> none;
    const auto found = timeline.find(sensor_id);
    return found == timeline.end() ? none : found->second;
}

bool earlier(const ModifiedJulianDate& a, const ModifiedJulianDate& b) { return a < b; }

}  // namespace

// A task joins a cadence only with an occurrence index and a strictly positive interval; the
// negated comparison also turns away a NaN interval. Tasks without a source request index all
// share the largest uint64 value, so their occurrences of one kind, interval and duration fall
// into one chain. Kinds other than Dwell use a duration of zero in the key.
std::optional<CadenceLedger::Key> CadenceLedger::key_of(const SensorTask& task) {
    const auto interval = task.task_type.revisit_interval();
    if (!task.occurrence_index || !interval || !(interval->in_seconds() > 0.0)) return std::nullopt;
    const auto* dwell = std::get_if<TaskDwell>(&task.task_type.variant);
    return Key{task.source_request_index ? *task.source_request_index : std::numeric_limits<std::uint64_t>::max(),
               static_cast<std::uint8_t>(task.task_type.kind()), interval->in_seconds(),
               dwell ? dwell->duration.in_seconds() : 0.0};
}

// Overwrites any start already recorded for this occurrence. Tasks outside a cadence are ignored.
void CadenceLedger::place(const SensorTask& task, const ModifiedJulianDate& start) {
    if (const auto key = key_of(task)) chains_[*key].insert_or_assign(*task.occurrence_index, start);
}

void CadenceLedger::lift(const SensorTask& task) {
    const auto key = key_of(task);
    if (!key) return;
    const auto chain = chains_.find(*key);
    if (chain == chains_.end()) return;
    chain->second.erase(*task.occurrence_index);
    // An emptied chain is erased, so the map never keeps an empty chain for find to return.
    if (chain->second.empty()) chains_.erase(chain);
}

std::optional<ModifiedJulianDate> CadenceLedger::start_of(const SensorTask& task) const {
    const auto key = key_of(task);
    if (!key) return std::nullopt;
    const auto chain = chains_.find(*key);
    if (chain == chains_.end()) return std::nullopt;
    const auto found = chain->second.find(*task.occurrence_index);
    if (found == chain->second.end()) return std::nullopt;
    return found->second;
}

// Pairs with start_of: save the start before a tentative place or lift, then call this to undo it.
void CadenceLedger::restore(const SensorTask& task, const std::optional<ModifiedJulianDate>& start) {
    if (start)
        place(task, *start);
    else
        lift(task);
}

CadenceLedger::Limits CadenceLedger::limits(const SensorTask& task) const {
    const auto key = key_of(task);
    if (!key) return {};
    const auto chain = chains_.find(*key);
    if (chain == chains_.end()) return {};
    // key_of yields a key only when the interval is present, so this dereference follows from the
    // check above.
    const TimeSpan interval = *task.task_type.revisit_interval();
    const std::uint32_t k = *task.occurrence_index;
    const auto& starts = chain->second;
    Limits out;
    // The entry before lower_bound(k) is the nearest placed index strictly below k, so the task's
    // own placed start never bounds itself. Example: placed occurrences 0, 2 and 5 with k = 2 and
    // an interval of 1 day give a floor of start(0) + 1 day and a ceiling of start(5) − 1 day.
    if (const auto before = starts.lower_bound(k); before != starts.begin())
        out.first = std::prev(before)->second.add_span(interval);
    if (const auto after = starts.upper_bound(k); after != starts.end()) out.second = after->second.sub_span(interval);
    return out;
}

PlacementCandidate CadenceLedger::within(PlacementCandidate candidate, const Limits& limits) {
    // The ceiling overwrites latest_start outright. The floor goes through max, so it can only
    // raise earliest_start: for example, earliest 10 with floor 12 becomes 12, and earliest 14
    // stays 14.
    if (limits.second) candidate.latest_start = *limits.second;
    if (const auto& floor = limits.first)
        candidate.earliest_start = candidate.earliest_start ? std::max(*candidate.earliest_start, *floor) : *floor;
    return candidate;
}

PlacementCandidate CadenceLedger::bound(PlacementCandidate candidate, const SensorTask& task) const {
    return within(std::move(candidate), limits(task));
}

bool CadenceLedger::same_cadence(const SensorTask& a, const SensorTask& b) {
    // Two tasks outside any cadence both have no key, so they never count as the same cadence.
    const auto key = key_of(a);
    return key && key == key_of(b);
}

bool CadenceLedger::bounds(const SensorTask& task, const SensorTask& other) const {
    if (!same_cadence(task, other)) return false;
    const auto [before, after] = neighbours(task);
    // Only the nearest placed occurrence on each side counts; a farther one is shielded by that
    // neighbour.
    return before == other.occurrence_index || after == other.occurrence_index;
}

std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> CadenceLedger::neighbours(
    const SensorTask& task) const {
    const auto key = key_of(task);
    if (!key) return {};
    const auto chain = chains_.find(*key);
    if (chain == chains_.end()) return {};
    const std::uint32_t k = *task.occurrence_index;
    const auto& starts = chain->second;
    std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> out;
    // This is the same search as limits, but it yields the neighbours' occurrence indices instead
    // of their starts.
    if (const auto before = starts.lower_bound(k); before != starts.begin()) out.first = std::prev(before)->first;
    if (const auto after = starts.upper_bound(k); after != starts.end()) out.second = after->first;
    return out;
}

std::optional<ModifiedJulianDate> CadenceLedger::floor_beyond(const SensorTask& task, std::size_t lifted) const {
    const auto key = key_of(task);
    if (!key) return std::nullopt;
    const auto chain = chains_.find(*key);
    if (chain == chains_.end()) return std::nullopt;
    auto before = chain->second.lower_bound(*task.occurrence_index);
    // This steps back lifted + 1 placed predecessors, so lifted = 0 gives the floor that limits
    // gives. Example: for occurrence 6 with predecessors 1, 3 and 4 and lifted = 1, it steps to 4
    // and then to 3, and the floor is start(3) + interval.
    for (std::size_t k = 0; k <= lifted; ++k) {
        if (before == chain->second.begin()) return std::nullopt;
        --before;
    }
    return before->second.add_span(*task.task_type.revisit_interval());
}

std::optional<ModifiedJulianDate> CadenceLedger::ceiling_beyond(const SensorTask& task, std::size_t lifted) const {
    const auto key = key_of(task);
    if (!key) return std::nullopt;
    const auto chain = chains_.find(*key);
    if (chain == chains_.end()) return std::nullopt;
    auto after = chain->second.upper_bound(*task.occurrence_index);
    // upper_bound already lands on the nearest successor, so only `lifted` further steps are
    // taken. Running past the last placed successor yields none.
    for (std::size_t k = 0; k < lifted && after != chain->second.end(); ++k) ++after;
    if (after == chain->second.end()) return std::nullopt;
    return after->second.sub_span(*task.task_type.revisit_interval());
}

double slew_angle_from_last_look(const SolveContext& context, const BusyTimeline& timeline,
                                 const bodies::Sensor& sensor, const SensorTask& task, const ModifiedJulianDate& start) {
    const OccupiedInterval* before = look_before(blocks_of(timeline, sensor.id), start);
    // With no earlier look on the sensor there is no pointing to slew from, so the angle is 0.
    if (!before) return 0.0;
    return slew_between(before->end_pointing, pair_pointing(context, sensor, task).at(start));
}

void commit_busy_block(BusyTimeline& timeline, const std::string& sensor_id, const ModifiedJulianDate& start,
                       const ModifiedJulianDate& end, const PointingTrack& pointing) {
    // operator[] creates the sensor's list on first commit.
    insert_occupied_interval(timeline[sensor_id], occupied_interval(pointing, start, end));
}

std::variant<SoftSlot, SlotFailure> find_soft_task_slot(const SolveContext& context, const SensorTask& task,
                                                        const BusyTimeline& timeline, const CadenceLedger& cadence) {
    std::optional<SlotFailure> failure;
    // A task with an allowlist starts from NoAllowedSensor. That stays the answer unless an
    // allowed sensor reports a failure of higher kind.
    if (task.allowed_sensors) failure = SlotFailure{FailureKind::NoAllowedSensor, NO_ALLOWED_SENSOR};
    std::optional<SoftSlot> best;
    const bool minimum_slew =
        context.options.slot_selection_heuristic == SensorSlotSelectionHeuristic::MinimumSlew;
    for (std::size_t i = 0; i < context.sensors.size(); ++i) {
        const bodies::Sensor& sensor = *context.sensors[i].sensor;
        if (!sensor_allowed(task, sensor)) continue;
        // Each sensor's candidate is clamped to the cadence floor and ceiling before find_slot
        // checks it against the sensor's busy blocks and steering constraints.
        const PlacementCandidate candidate = cadence.bound(pair_candidate(context, sensor, task), task);
        auto found = find_slot(candidate, blocks_of(timeline, sensor.id), sensor.steering_constraints);
        if (auto* why = std::get_if<SlotFailure>(&found)) {
            // The kinds are ordered by how much they tell: the most informative one is reported.
            if (!failure || why->kind > failure->kind) failure = std::move(*why);
            continue;
        }
        const Slot& at = std::get<Slot>(found);
        const SoftSlot slot{at, i, slew_angle_from_last_look(context, timeline, sensor, task, at.start),
                            candidate.line_of_sight};
        // Under EarliestFeasible only a strictly earlier start replaces, so a tie keeps the lower
        // sensor index. MinimumSlew compares slew angle, then start, and also keeps the lower
        // index on a full tie. Example: sensor 0 at t=5 and sensor 1 at t=3, both 10°, give sensor
        // 1; sensor 2 at t=1 with 20° loses.
        bool replace = !best;
        if (best && !minimum_slew) replace = earlier(slot.slot.start, best->slot.start);
        if (best && minimum_slew)
            replace = slot.slew_angle < best->slew_angle ||
                      (slot.slew_angle == best->slew_angle && earlier(slot.slot.start, best->slot.start));
        if (replace) best = slot;
    }
    if (best) return *best;
    // A failure still at NoAllowedSensor is reported ahead of the grid-search check.
    if (failure && failure->kind == FailureKind::NoAllowedSensor) return *failure;
    // A GridSearch whose target has no covariance gets its own reason ahead of any search failure.
    if (task.task_type.kind() == SensorTaskKind::GridSearch && !task.target->covariance)
        return SlotFailure{FailureKind::GridSearchWithoutCovariance,
                           "GridSearch requires a covariance on the target to size the angular raster"};
    if (failure) return *failure;
    // Reached only when no sensor was examined and no allowlist was given, for example when the
    // context holds no sensors.
    return SlotFailure{FailureKind::NoAccessWindow, NO_ACCESS_WINDOW};
}

std::vector<CandidateSlot> list_candidate_slots(const SolveContext& context, const SensorTask& task,
                                                const BusyTimeline& timeline, const CadenceLedger& cadence) {
    std::vector<CandidateSlot> all;
    for (std::size_t i = 0; i < context.sensors.size(); ++i) {
        const bodies::Sensor& sensor = *context.sensors[i].sensor;
        if (!sensor_allowed(task, sensor)) continue;
        const auto duration = task_duration(task.task_type, *task.target, sensor, pair_range(context, sensor, task));
        const auto* d = std::get_if<TimeSpan>(&duration);
        // Sensors whose task duration is unavailable, or with no access windows to the target,
        // contribute no candidates.
        if (!d || !context.access || !pair_access_windows(*context.access, sensor.id, task.target->id)) continue;
        const auto windows = pair_windows(context, sensor, task);
        const auto& blocks = blocks_of(timeline, sensor.id);
        const auto pointing = pair_pointing(context, sensor, task);
        const PlacementCandidate bounds = cadence.bound(pair_candidate(context, sensor, task), task);
        std::vector<ModifiedJulianDate> starts;
        // Probe starts are each window's opening, the cadence floor, and each busy block's end
        // plus the repointing gap to the task. Starts before the floor are raised to it.
        for (const auto& w : windows) starts.push_back(w.start_epoch);
        if (bounds.earliest_start) {
            starts.push_back(*bounds.earliest_start);
            for (auto& s : starts) s = std::max(s, *bounds.earliest_start);
        }
        for (const auto& b : blocks)
            starts.push_back(b.end.add_span(repointing_gap(sensor.steering_constraints, b.end_pointing, pointing.at(b.end))));
        std::ranges::sort(starts);
        // Exact duplicate probes are dropped so each start is searched once.
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        std::vector<Slot> slots;
        // Different probes can yield slots with the same start; those duplicates are collapsed
        // after the sort below.
        for (const auto& s : starts)
            if (auto slot = earliest_slot(windows, blocks, *d, pointing, sensor.steering_constraints,
                                          bounds.earliest_start ? std::max(s, *bounds.earliest_start) : s,
                                          bounds.latest_start))
                slots.push_back(*slot);
        std::ranges::stable_sort(slots, [](const Slot& a, const Slot& b) { return a.start < b.start; });
        // Only the first slot at each start is kept per sensor.
        for (std::size_t k = 0; k < slots.size(); ++k)
            if (k == 0 || !(slots[k].start == slots[k - 1].start)) all.push_back({slots[k].start, i, slots[k].end});
    }
    // Ties at one start across sensors are ordered by sensor index, so the result order is fully
    // determined.
    std::ranges::stable_sort(all, [](const CandidateSlot& a, const CandidateSlot& b) {
        if (!(a.start == b.start)) return a.start < b.start;
        return a.sensor_index < b.sensor_index;
    });
    return all;
}

bool sensor_admits_task(const SolveContext& context, const SensorTask& task, std::size_t sensor_index,
                        const BusyTimeline& timeline, const CadenceLedger& cadence) {
    // at() throws std::out_of_range for an index past the sensor list.
    const bodies::Sensor& sensor = *context.sensors.at(sensor_index).sensor;
    if (!sensor_allowed(task, sensor)) return false;
    const auto duration = task_duration(task.task_type, *task.target, sensor, pair_range(context, sensor, task));
    const auto* d = std::get_if<TimeSpan>(&duration);
    // Applies the same rejections as list_candidate_slots; a single earliest_slot query over the
    // clamped candidate then decides admission.
    if (!d || !context.access || !pair_access_windows(*context.access, sensor.id, task.target->id)) return false;
    const PlacementCandidate bounds = cadence.bound(pair_candidate(context, sensor, task), task);
    return earliest_slot(bounds.windows, blocks_of(timeline, sensor.id), *d, bounds.line_of_sight,
                         sensor.steering_constraints, bounds.earliest_start, bounds.latest_start)
        .has_value();
}

ScheduledSensorTask make_look(const SolveContext& context, const SensorTask& task, std::size_t sensor_index,
                              const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                              SensorTaskProvenance provenance) {
    const CollectingSensor& entry = context.sensors.at(sensor_index);
    // The look holds its own Sensor value and the platform from copy_platform, with no reference
    // back into the context.
    return ScheduledSensorTask{task, *entry.sensor, copy_platform(entry), start, end, provenance};
}

std::vector<ScheduledSensorTask> sorted_looks(std::vector<IndexedLook> looks) {
    // The stable sort keeps the input order of looks with equal (sensor index, start). The looks
    // arrive by value, so each is moved into the output.
    std::ranges::stable_sort(looks, [](const IndexedLook& a, const IndexedLook& b) {
        if (a.sensor_index != b.sensor_index) return a.sensor_index < b.sensor_index;
        return a.look.start < b.look.start;
    });
    std::vector<ScheduledSensorTask> out;
    out.reserve(looks.size());
    for (auto& l : looks) out.push_back(std::move(l.look));
    return out;
}

}  // namespace tarvelo::events
