/*
 * Re-places the soft band by depth-first branch and bound. Each node commits one unplaced
 * candidate that has a slot to the search's own timeline and cadence ledger, recurses, then undoes
 * both. The incumbent starts at the greedy placement in candidate order, and the best path found
 * is placed again to rebuild the schedule.
 */
#include "events/sensor_schedule/constraint_programming.hpp"

#include <vector>

#include "parallel/long_call.hpp"

namespace tarvelo::events {
namespace {

struct Search {
    const SoftBandContext& soft;
    BusyTimeline timeline;
    CadenceLedger cadence;
    std::vector<bool> chosen;
    std::vector<std::size_t> stack;
    double incumbent = 0.0;
    std::vector<std::size_t> best;
    std::uint64_t nodes = 0;

    [[nodiscard]] double weight(std::size_t c) const { return soft.candidates[c]->task.effect_weight; }

    // `open`: the candidates, in candidate order, that had a slot at the parent node. A candidate
    // without one has none deeper down either (later blocks and cadence placements only take
    // time away or lengthen its gap), so only these are probed: a node costs its reachable
    // candidates, not every occurrence of every cadence.
    void node(double value, double remaining, const std::vector<std::size_t>& open) {
        // Past the budget each call returns at once, so callers still undo their commits and the
        // best path so far stands.
        if (nodes >= CONSTRAINT_PROGRAMMING_NODE_BUDGET) return;
        ++nodes;
        parallel::checkpoint(static_cast<double>(nodes) / static_cast<double>(CONSTRAINT_PROGRAMMING_NODE_BUDGET));
        if (value > incumbent) {
            incumbent = value;
            best = stack;
        }
        // `remaining` is the weight of every candidate off the path; if even all of it cannot beat
        // the incumbent, the subtree is cut.
        if (incumbent >= value + remaining) return;
        std::vector<std::size_t> reachable;
        std::vector<BestSlot> slots;
        double reachable_weight = 0.0;
        for (const std::size_t c : open) {
            if (chosen[c]) continue;
            BestSlot slot = best_slot(soft, timeline, cadence, c);
            if (!slot) continue;
            reachable.push_back(c);
            slots.push_back(std::move(slot));
            reachable_weight += weight(c);
        }
        // This tighter bound counts only candidates with a slot now. With incumbent 7, value 4 and
        // reachable weights 2 and 1, 4 + 3 does not exceed 7, so no child is tried.
        if (incumbent >= value + reachable_weight) return;
        for (std::size_t k = 0; k < reachable.size(); ++k) {
            const std::size_t c = reachable[k];
            const auto& [s, slot] = *slots[k];
            const bodies::Sensor& sensor = *soft.context->sensors[s].sensor;
            const SensorTask& task = soft.candidates[c]->task;
            const CommitRecord record = commit_timeline_block(*soft.context, timeline, sensor, task, slot.start, slot.end);
            cadence.place(task, slot.start);
            chosen[c] = true;
            stack.push_back(c);
            node(value + weight(c), remaining - weight(c), reachable);
            stack.pop_back();
            chosen[c] = false;
            // Undone after the recursion so that each sibling branch starts from this node's
            // state.
            release_timeline_block(timeline, sensor.id, record);
            cadence.lift(task);
        }
    }
};

}  // namespace

GreedySchedule constraint_programming(GreedySchedule input, const SoftBandContext& soft) {
    std::vector<std::size_t> identity(soft.candidates.size());
    for (std::size_t c = 0; c < identity.size(); ++c) identity[c] = c;
    Search search{soft, soft.hard, soft.hard_cadence, std::vector<bool>(soft.candidates.size(), false), {}, 0.0, {}, 0};
    double remaining = 0.0;
    // The strict `>` in `node` means a search that only ties this greedy seed keeps it as best.
    for (const SoftPlacement& p : place_in_order(soft, identity)) {
        search.incumbent += search.weight(p.candidate);
        search.best.push_back(p.candidate);
    }
    for (std::size_t c = 0; c < soft.candidates.size(); ++c) remaining += search.weight(c);
    search.node(0.0, remaining, identity);
    GreedySchedule rebuilt = rebuild_soft_band(soft, input, place_in_order(soft, search.best));
    if (total_effect_weight(rebuilt.looks) > total_effect_weight(input.looks)) return rebuilt;
    return input;
}

}  // namespace tarvelo::events
