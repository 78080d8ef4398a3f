/*
 * Maps a greedy schedule onto the local search's index-based state and back. `reconstruct` pairs
 * each look with a demand index through per-identity queues filled in ascending demand order, so
 * the first look of an identity claims the earliest matching demand. It then marks each demand
 * eligible or not, and gives each unplaced demand a reason taken from the schedule's unscheduled
 * entries in the same first-come order. `rebuild` turns those placements back into looks and lists
 * the unplaced demand after them. Both calls must be given the same context and demand list,
 * because the state holds only indices into them.
 */
#include "events/sensor_schedule/search_state.hpp"

#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "events/sensor_schedule/identity_queues.hpp"
#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

// Throws `std::logic_error`, so a schedule that does not fit the sensors or demand stops
// reconstruction instead of yielding a partial state.
[[noreturn]] void invariant(const char* what) {
    throw std::logic_error(std::string("internal error: entered unreachable code: reconstruction invariant: ") + what);
}

}  // namespace

SearchState reconstruct(const GreedySchedule& schedule, const SolveContext& context,
                        const std::vector<DemandTask>& demand) {
    std::map<std::string, std::size_t> sensor_index;
    // `try_emplace` keeps the first index for a repeated sensor id, so a look on a duplicated id
    // maps to the earlier sensor.
    for (std::size_t s = 0; s < context.sensors.size(); ++s) sensor_index.try_emplace(context.sensors[s].sensor->id, s);
    IdentityQueues<DemandIdentity, std::size_t> by_identity;
    // With demands 2 and 5 sharing one identity, the queue holds [2, 5]: the first matching look
    // takes 2, the second takes 5.
    for (std::size_t d = 0; d < demand.size(); ++d) by_identity.at(demand_identity_of(demand[d].task)).push_back(d);
    SearchState state;
    std::vector<bool> placed(demand.size(), false);
    for (const ScheduledSensorTask& look : schedule.looks) {
        parallel::checkpoint();
        const auto s = sensor_index.find(look.sensor.id);
        if (s == sensor_index.end()) invariant("a scheduled observation runs on a network sensor");
        auto& queue = by_identity.at(demand_identity_of(look.task));
        // More looks of one identity than demand tasks of it breaks the mapping.
        if (queue.empty()) invariant("a scheduled observation matches an expanded demand task");
        const std::size_t d = queue.front();
        queue.pop_front();
        placed[d] = true;
        state.placements.push_back({d, s->second, look.start, look.end});
    }
    IdentityQueues<DemandIdentity, std::size_t> unscheduled;
    for (std::size_t u = 0; u < schedule.unscheduled.size(); ++u)
        unscheduled.at(demand_identity_of(schedule.unscheduled[u].task)).push_back(u);
    // `reasons` and `eligible` are indexed by demand index, and placed demand keeps an empty
    // reason.
    state.reasons.assign(demand.size(), std::string());
    state.eligible.assign(demand.size(), false);
    for (std::size_t d = 0; d < demand.size(); ++d) {
        parallel::checkpoint();
        const SensorTask& task = demand[d].task;
        // Eligibility is worked out for placed demand too. The search stops at the first allowed
        // sensor that yields a `TimeSpan` duration and has at least one window.
        for (const CollectingSensor& entry : context.sensors) {
            if (!sensor_allowed(task, *entry.sensor)) continue;
            const auto duration = task_duration(task.task_type, *task.target, *entry.sensor,
                                                pair_range(context, *entry.sensor, task));
            if (std::holds_alternative<time::TimeSpan>(duration) && !pair_windows(context, *entry.sensor, task).empty()) {
                state.eligible[d] = true;
                break;
            }
        }
        // Because `d` rises, `unplaced` comes out in ascending order.
        if (placed[d]) continue;
        state.unplaced.push_back(d);
        auto& queue = unscheduled.at(demand_identity_of(task));
        // When no unscheduled entry of this identity is left, the demand falls back to
        // `NO_ACCESS_WINDOW`.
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
    // Unplaced demand is emitted in the state's order, with the reason stored for that index.
    for (std::size_t d : state.unplaced) out.unscheduled.push_back({demand[d].task, state.reasons[d]});
    return out;
}

}  // namespace tarvelo::events
