/*
 * Expands each request into tasks tagged with their request index and position in that request,
 * then sorts them into demand order.
 */
#include "events/sensor_schedule/demand.hpp"

#include "events/sensor_schedule/solve_context.hpp"
#include "parallel/long_call.hpp"

#include <algorithm>
#include <compare>

namespace tarvelo::events {
std::vector<DemandTask> build_demand(std::span<const SensorTaskRequest> requests,
                                     const SensorSchedulingOptions& options) {
    std::vector<DemandTask> demand;
    for (std::uint64_t r = 0; r < requests.size(); ++r) {
        parallel::checkpoint();
        std::vector<SensorTask> tasks = requests[r].expand();
        for (std::uint64_t t = 0; t < tasks.size(); ++t) demand.push_back({std::move(tasks[t]), r, t});
    }
    const std::uint32_t cutoff = options.hard_band_cutoff;
    std::stable_sort(demand.begin(), demand.end(), [cutoff](const DemandTask& a, const DemandTask& b) {
        const bool hard_a = in_hard_band(a.task, cutoff);
        const bool hard_b = in_hard_band(b.task, cutoff);
        if (hard_a != hard_b) return hard_a;
        if (!hard_a) {
            const std::int64_t wa = total_order_key(a.task.effect_weight);
            const std::int64_t wb = total_order_key(b.task.effect_weight);
            if (wa != wb) return wa > wb;
        }
        // The hard band, and weight ties in the soft band, fall back to priority and then request
        // order, and the two indices make every key distinct. With cutoff 2, tasks of priority 1
        // weight 5, priority 3 weight 1 and priority 3 weight 9 come out first, third, second.
        return std::tie(a.task.priority, a.request_index, a.index_in_request) <
               std::tie(b.task.priority, b.request_index, b.index_in_request);
    });
    return demand;
}

}  // namespace tarvelo::events
