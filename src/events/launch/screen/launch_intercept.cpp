/*
 * Sorts launch-intercept records into a fixed report order that leaves the report's scope fields
 * unchanged.
 */
#include "events/launch/screen/launch_intercept.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

namespace tarvelo::events {

LaunchInterceptReport LaunchInterceptReport::with_intercepts(std::vector<LaunchIntercept> records) const {
    // Copies this report's scope fields and takes `records` by move, so `*this` is unchanged.
    LaunchInterceptReport out{launch_epoch, max_time_of_flight, budget, reach_tolerance, std::move(records)};
    std::ranges::stable_sort(out.intercepts, [](const LaunchIntercept& a, const LaunchIntercept& b) {
        // Under strong_order a positive NaN ranks after every number, so such a record sorts last
        // instead of breaking the sort.
        if (const auto c = std::strong_order(a.min_delta_v, b.min_delta_v); c != 0) return c < 0;
        if (const auto c = std::strong_order(a.time_to_intercept, b.time_to_intercept); c != 0) return c < 0;
        return a.target_id < b.target_id;
    });
    return out;
}

}  // namespace tarvelo::events
