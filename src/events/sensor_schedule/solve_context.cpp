/*
 * Looks up per-(sensor, task) access data for the slot search, each lookup falling back to an
 * empty or zero value when the context has no access data or the pair has none, and gives doubles
 * an integer sort key.
 */
#include "events/sensor_schedule/solve_context.hpp"

#include <algorithm>
#include <bit>

namespace tarvelo::events {

bool sensor_allowed(const SensorTask& task, const bodies::Sensor& sensor) {
    // No list admits every sensor; an empty list makes find fail, admitting none.
    return !task.allowed_sensors || std::ranges::find(*task.allowed_sensors, sensor.id) != task.allowed_sensors->end();
}

std::span<const bodies::SensorAccess> pair_windows(const SolveContext& context, const bodies::Sensor& sensor,
                                                   const SensorTask& task) {
    if (!context.access) return {};
    const AccessPair* pair = pair_access_windows(*context.access, sensor.id, task.target->id);
    if (!pair) return {};
    return pair->windows;
}

double pair_range(const SolveContext& context, const bodies::Sensor& sensor, const SensorTask& task) {
    if (!context.access) return 0.0;
    // Unknown ranges become 0.0 rather than an empty optional.
    return first_window_slant_range(*context.access, sensor.id, task.target->id).value_or(0.0);
}

PointingTrack pair_pointing(const SolveContext& context, const bodies::Sensor& sensor, const SensorTask& task) {
    if (!context.access) return {};
    const AccessPair* pair = pair_access_windows(*context.access, sensor.id, task.target->id);
    if (!pair) return {};
    // The track holds non-owning pointers to the pair's ephemerides, so the access data must
    // outlive it.
    return {pair_look_direction(*context.access, sensor.id, task.target->id), pair->host_ephemeris.get(),
            pair->target_ephemeris.get()};
}

PlacementCandidate pair_candidate(const SolveContext& context, const bodies::Sensor& sensor, const SensorTask& task) {
    return {pair_pointing(context, sensor, task),
            task_duration(task.task_type, *task.target, sensor, pair_range(context, sensor, task)), task.earliest_start,
            pair_windows(context, sensor, task), std::nullopt};
}

std::int64_t total_order_key(double value) {
    const auto bits = std::bit_cast<std::int64_t>(value);
    // Flipping all but the sign bit reverses negative values: -2.0 then keys below -1.0, though
    // its raw bits read as the larger integer.
    return bits < 0 ? bits ^ INT64_MAX : bits;
}

}  // namespace tarvelo::events
