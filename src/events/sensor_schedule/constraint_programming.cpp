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

    void node(double value, double remaining) {
        if (nodes >= CONSTRAINT_PROGRAMMING_NODE_BUDGET) return;
        ++nodes;
        parallel::checkpoint(static_cast<double>(nodes) / static_cast<double>(CONSTRAINT_PROGRAMMING_NODE_BUDGET));
        if (value > incumbent) {
            incumbent = value;
            best = stack;
        }
        if (incumbent >= value + remaining) return;
        const std::size_t n = soft.candidates.size();
        std::vector<BestSlot> slots(n);
        double reachable = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            if (chosen[c]) continue;
            slots[c] = best_slot(soft, timeline, cadence, c);
            if (slots[c]) reachable += weight(c);
        }
        if (incumbent >= value + reachable) return;
        for (std::size_t c = 0; c < n; ++c) {
            if (chosen[c] || !slots[c]) continue;
            const auto& [s, slot] = *slots[c];
            const bodies::Sensor& sensor = *soft.context->sensors[s].sensor;
            const SensorTask& task = soft.candidates[c]->task;
            const CommitRecord record = commit_timeline_block(*soft.context, timeline, sensor, task, slot.start, slot.end);
            cadence.place(task, slot.start);
            chosen[c] = true;
            stack.push_back(c);
            node(value + weight(c), remaining - weight(c));
            stack.pop_back();
            chosen[c] = false;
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
    for (const SoftPlacement& p : place_in_order(soft, identity)) {
        search.incumbent += search.weight(p.candidate);
        search.best.push_back(p.candidate);
    }
    for (std::size_t c = 0; c < soft.candidates.size(); ++c) remaining += search.weight(c);
    search.node(0.0, remaining);
    GreedySchedule rebuilt = rebuild_soft_band(soft, input, place_in_order(soft, search.best));
    if (total_effect_weight(rebuilt.looks) > total_effect_weight(input.looks)) return rebuilt;
    return input;
}

}  // namespace tarvelo::events
