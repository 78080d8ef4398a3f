#include "events/sensor_schedule/local_search.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>
#include <tuple>

#include "events/sensor_schedule/constraint_programming.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;

// The demand identity of reconstruction: task type with its parameters, target, priority.
struct DemandIdentity {
    SensorTaskType type;
    std::string target_id;
    std::uint32_t priority;
    bool operator==(const DemandIdentity&) const = default;
};
DemandIdentity identity_of(const SensorTask& task) { return {task.task_type, task.target->id, task.priority}; }

template <typename T>
struct IdentityQueues {
    std::vector<std::pair<DemandIdentity, std::deque<T>>> queues;
    std::deque<T>& at(const DemandIdentity& key) {
        for (auto& [k, q] : queues)
            if (k == key) return q;
        return queues.emplace_back(key, std::deque<T>{}).second;
    }
};

[[noreturn]] void invariant(const char* what) {
    throw std::logic_error(std::string("internal error: entered unreachable code: reconstruction invariant: ") + what);
}

// Committed blocks with a copy-on-write layer for the sensors a move touches.
struct Trial {
    const BusyTimeline& committed;
    BusyTimeline layer;

    [[nodiscard]] const std::vector<OccupiedInterval>& blocks(const std::string& id) const {
        static const std::vector<OccupiedInterval> none;
        const auto own = layer.find(id);
        if (own != layer.end()) return own->second;
        const auto base = committed.find(id);
        return base == committed.end() ? none : base->second;
    }
    void touch(const std::string& id) {
        if (layer.contains(id)) return;
        const auto base = committed.find(id);
        layer[id] = base == committed.end() ? std::vector<OccupiedInterval>{} : base->second;
    }
};

struct Search {
    const SolveContext& context;
    const std::vector<DemandTask>& demand;
    SearchState state;
    BusyTimeline committed;

    [[nodiscard]] const SensorTask& task(std::size_t d) const { return demand[d].task; }
    [[nodiscard]] const bodies::Sensor& sensor(std::size_t s) const { return *context.sensors[s].sensor; }

    // The committed timelines from the placements, in start order, each gap from the latest-ending block.
    void rebuild_timelines() {
        committed.clear();
        std::vector<const SearchPlacement*> order;
        for (const auto& p : state.placements) order.push_back(&p);
        std::ranges::stable_sort(order, [](const auto* a, const auto* b) { return a->start < b->start; });
        for (const SearchPlacement* p : order)
            static_cast<void>(
                commit_timeline_block(context, committed, sensor(p->sensor_index), task(p->demand_index), p->start, p->end));
    }

    void commit(Trial& trial, std::size_t d, std::size_t s, const Slot& slot) {
        trial.touch(sensor(s).id);
        static_cast<void>(commit_timeline_block(context, trial.layer, sensor(s), task(d), slot.start, slot.end));
    }

    // The sensor's placements except those left out, committed again into the layer in start order.
    void release(Trial& trial, std::size_t s, std::size_t left_out, std::optional<std::size_t> also) {
        trial.layer[sensor(s).id].clear();
        std::vector<std::size_t> on_sensor;
        for (std::size_t i = 0; i < state.placements.size(); ++i)
            if (state.placements[i].sensor_index == s && i != left_out && (!also || i != *also)) on_sensor.push_back(i);
        std::ranges::stable_sort(on_sensor, [&](std::size_t a, std::size_t b) {
            return state.placements[a].start < state.placements[b].start;
        });
        for (std::size_t i : on_sensor) {
            const auto& p = state.placements[i];
            commit(trial, p.demand_index, s, Slot{p.start, p.end});
        }
    }

    // The earliest slot of the demand over its allowed sensors, Scan collision mode.
    [[nodiscard]] std::optional<std::pair<std::size_t, Slot>> best_placement(std::size_t d, const Trial& trial) const {
        std::optional<std::pair<std::size_t, Slot>> best;
        const SensorTask& t = task(d);
        for (std::size_t s = 0; s < context.sensors.size(); ++s) {
            const bodies::Sensor& sn = sensor(s);
            if (!sensor_allowed(t, sn)) continue;
            const auto& blocks = trial.blocks(sn.id);
            const std::optional<Eigen::Vector3d> previous = latest_end_pointing(blocks);
            const auto pointing = pair_pointing(context, sn, t);
            const PlacementCandidate candidate{pointing, task_duration(t.task_type, *t.target, sn, pair_range(context, sn, t)),
                                               t.earliest_start, pair_windows(context, sn, t)};
            const auto found = find_slot(candidate, blocks, sn.steering_constraints, OverlapMode::Scan,
                                         slew_between(previous, pointing));
            if (const auto* slot = std::get_if<Slot>(&found))
                if (!best || slot->start < best->second.start) best.emplace(s, *slot);
        }
        return best;
    }

    bool try_direct(std::size_t x) {
        const Trial trial{committed, {}};
        const auto slot = best_placement(x, trial);
        if (!slot) return false;
        state.placements.push_back({x, slot->first, slot->second.start, slot->second.end});
        return true;
    }

    bool try_displace(std::size_t x, std::size_t i, std::optional<std::size_t> j) {
        Trial trial{committed, {}};
        const std::size_t si = state.placements[i].sensor_index;
        release(trial, si, i, j);
        if (j && state.placements[*j].sensor_index != si) release(trial, state.placements[*j].sensor_index, *j, i);
        const auto fx = best_placement(x, trial);
        if (!fx) return false;
        commit(trial, x, fx->first, fx->second);
        const std::size_t di = state.placements[i].demand_index;
        const auto fi = best_placement(di, trial);
        if (!fi) return false;
        std::optional<std::pair<std::size_t, Slot>> fj;
        if (j) {
            commit(trial, di, fi->first, fi->second);
            fj = best_placement(state.placements[*j].demand_index, trial);
            if (!fj) return false;
        }
        state.placements[i] = {di, fi->first, fi->second.start, fi->second.end};
        if (j) state.placements[*j] = {state.placements[*j].demand_index, fj->first, fj->second.start, fj->second.end};
        state.placements.push_back({x, fx->first, fx->second.start, fx->second.end});
        return true;
    }

    bool place(std::size_t x) {
        rebuild_timelines();
        if (try_direct(x)) return true;
        const std::size_t n = state.placements.size();
        for (std::size_t i = 0; i < n; ++i)
            if (try_displace(x, i, std::nullopt)) return true;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (try_displace(x, i, j)) return true;
        return false;
    }
};

}  // namespace

SearchState reconstruct(const GreedySchedule& schedule, const SolveContext& context,
                        const std::vector<DemandTask>& demand) {
    std::map<std::string, std::size_t> sensor_index;
    for (std::size_t s = 0; s < context.sensors.size(); ++s) sensor_index.try_emplace(context.sensors[s].sensor->id, s);
    IdentityQueues<std::size_t> by_identity;
    for (std::size_t d = 0; d < demand.size(); ++d) by_identity.at(identity_of(demand[d].task)).push_back(d);
    SearchState state;
    std::vector<bool> placed(demand.size(), false);
    for (const ScheduledSensorTask& look : schedule.looks) {
        const auto s = sensor_index.find(look.sensor.id);
        if (s == sensor_index.end()) invariant("a scheduled observation runs on a network sensor");
        auto& queue = by_identity.at(identity_of(look.task));
        if (queue.empty()) invariant("a scheduled observation matches an expanded demand task");
        const std::size_t d = queue.front();
        queue.pop_front();
        placed[d] = true;
        state.placements.push_back({d, s->second, look.start, look.end});
    }
    IdentityQueues<std::size_t> unscheduled;
    for (std::size_t u = 0; u < schedule.unscheduled.size(); ++u)
        unscheduled.at(identity_of(schedule.unscheduled[u].task)).push_back(u);
    state.reasons.assign(demand.size(), std::string());
    state.eligible.assign(demand.size(), false);
    for (std::size_t d = 0; d < demand.size(); ++d) {
        const SensorTask& task = demand[d].task;
        for (const CollectingSensor& entry : context.sensors) {
            if (!sensor_allowed(task, *entry.sensor)) continue;
            const auto duration = task_duration(task.task_type, *task.target, *entry.sensor,
                                                pair_range(context, *entry.sensor, task));
            if (std::holds_alternative<time::TimeSpan>(duration) && !pair_windows(context, *entry.sensor, task).empty()) {
                state.eligible[d] = true;
                break;
            }
        }
        if (placed[d]) continue;
        state.unplaced.push_back(d);
        auto& queue = unscheduled.at(identity_of(task));
        if (queue.empty()) {
            state.reasons[d] = NO_ACCESS_WINDOW;
        } else {
            state.reasons[d] = schedule.unscheduled[queue.front()].reason;
            queue.pop_front();
        }
    }
    return state;
}

GreedySchedule rebuild(const SearchState& state, const SolveContext& context, const std::vector<DemandTask>& demand) {
    std::vector<IndexedLook> looks;
    for (const SearchPlacement& p : state.placements)
        looks.push_back({p.sensor_index, make_look(context, demand[p.demand_index].task, p.sensor_index, p.start, p.end,
                                                   SensorTaskProvenance::Goal)});
    GreedySchedule out;
    out.looks = sorted_looks(std::move(looks));
    for (std::size_t d : state.unplaced) out.unscheduled.push_back({demand[d].task, state.reasons[d]});
    return out;
}

GreedySchedule local_search(GreedySchedule greedy, const SolveContext& context, const std::vector<DemandTask>& demand) {
    const std::uint32_t cap = context.options.local_search_pass_cap;
    if (cap == 0) return greedy;
    Search search{context, demand, reconstruct(greedy, context, demand), {}};
    bool changed = false;
    for (std::uint32_t pass = 0; pass < cap; ++pass) {
        std::vector<std::size_t> targets;
        for (std::size_t d : search.state.unplaced)
            if (!in_hard_band(demand[d].task, context.options.hard_band_cutoff) && search.state.eligible[d])
                targets.push_back(d);
        if (targets.empty()) break;
        bool improved = false;
        for (std::size_t x : targets) {
            if (!search.place(x)) continue;
            std::erase(search.state.unplaced, x);
            improved = true;
        }
        if (!improved) break;
        changed = true;
    }
    if (!changed) return greedy;
    return rebuild(search.state, context, demand);
}

}  // namespace tarvelo::events
