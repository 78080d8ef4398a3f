#include "events/sensor_schedule/sensor_scheduling_run.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "events/sensor_schedule/greedy.hpp"
#include "events/sensor_schedule/look_substitution.hpp"

namespace tarvelo::events {
namespace {

bool cadenced(const SensorTaskType& type) {
    const auto interval = type.revisit_interval();
    return interval && interval->in_seconds() > 0.0;
}

struct Occurrences {
    std::uint32_t count = 1;
    bool truncated = false;
};

Occurrences occurrences(double horizon, double interval) {
    if (horizon <= 0.0) return {};
    double c = std::floor(horizon / interval);
    if (!(horizon <= interval * c)) c += 1.0;
    return {static_cast<std::uint32_t>(std::clamp(c, 1.0, double(MAX_CADENCE_OCCURRENCES))),
            c > double(MAX_CADENCE_OCCURRENCES)};
}

std::expected<void, std::string> check_demand_size(std::uint64_t tasks, std::size_t sensors) {
    const std::uint64_t columns = std::max<std::uint64_t>(sensors, 1);
    if (tasks > MAX_CANDIDATE_CELLS / columns)
        return std::unexpected(fmt::format("requests: {} expanded tasks x {} sensors exceed the limit of {} candidate cells",
                                           tasks, sensors, MAX_CANDIDATE_CELLS));
    return {};
}

}  // namespace

std::expected<std::vector<SensorTaskRequest>, std::string> expand_cadence(std::span<const SensorTaskRequest> requests,
                                                                          const time::ModifiedJulianDate& start,
                                                                          const time::ModifiedJulianDate& end,
                                                                          std::uint32_t hard_band_cutoff) {
    const auto span = end.sub(start);
    if (!span) return std::unexpected(span.error().message());
    const double horizon = span->in_seconds();

    // Count first, so an oversized demand is refused before it is built.
    std::uint64_t tasks = 0;
    for (const SensorTaskRequest& request : requests) {
        for (const SensorTaskType& type : request.task_types)
            tasks += cadenced(type) ? occurrences(horizon, type.revisit_interval()->in_seconds()).count : 1;
        if (tasks > MAX_EXPANDED_TASKS) break;
    }
    if (tasks > MAX_EXPANDED_TASKS)
        return std::unexpected(fmt::format("requests: more than {} expanded tasks", MAX_EXPANDED_TASKS));

    const std::uint32_t revisit_priority =
        hard_band_cutoff == std::numeric_limits<std::uint32_t>::max() ? hard_band_cutoff : hard_band_cutoff + 1;
    std::vector<SensorTaskRequest> expanded;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        const SensorTaskRequest& request = requests[r];
        const auto index = static_cast<std::uint32_t>(r);
        if (std::ranges::none_of(request.task_types, cadenced)) {
            expanded.push_back(request);
            expanded.back().source_request_index = index;
            continue;
        }
        for (const SensorTaskType& type : request.task_types) {
            SensorTaskRequest single = request;
            single.task_types = {type};
            single.absorbed_task_type.reset();
            single.absorbed_effect_weight = 0.0;
            single.absorbed_into.reset();
            single.source_request_index = index;
            single.occurrence_index.reset();
            single.earliest_start.reset();
            single.cadence_truncated = false;
            if (!cadenced(type)) {
                expanded.push_back(std::move(single));
                continue;
            }
            const double interval = type.revisit_interval()->in_seconds();
            const Occurrences n = occurrences(horizon, interval);
            for (std::uint32_t k = 0; k < n.count; ++k) {
                SensorTaskRequest occurrence = single;
                occurrence.occurrence_index = k;
                occurrence.cadence_truncated = n.truncated;
                if (k > 0) {
                    occurrence.earliest_start =
                        start.add_span(time::TimeSpan::from_seconds(static_cast<double>(k) * interval));
                    occurrence.priority = std::max(request.priority, revisit_priority);
                }
                expanded.push_back(std::move(occurrence));
            }
        }
    }
    return expanded;
}

void mark_propagation_failures(SensorSchedule& schedule, const SensorSchedulingContext& context) {
    for (UnscheduledSensorTask& task : schedule.unscheduled_tasks)
        if (context.skipped_targets.contains(task.task.target->id)) task.reason = PROPAGATION_FAILED;
}

namespace {

std::expected<SensorSchedule, std::string> run_sensor_scheduling(const bodies::SensorNetwork& network,
                                                                 const SensorSchedulingContext& context,
                                                                 std::span<const SensorTaskRequest> requests,
                                                                 const SensorSchedulingOptions& options,
                                                                 bool effect_path) {
    auto expanded = expand_cadence(requests, context.start, context.end, options.hard_band_cutoff);
    if (!expanded) return std::unexpected(expanded.error());
    if (effect_path) merge_same_target_demand(*expanded);
    SolveContext solve{*expanded, options, std::pair(context.start, context.end), network_sensor_list(network), &context};
    std::uint64_t tasks = 0;
    for (const SensorTaskRequest& request : *expanded) tasks += request.task_types.size();
    if (auto fits = check_demand_size(tasks, solve.sensors.size()); !fits) return std::unexpected(fits.error());
    SensorSchedule schedule = solve_schedule(solve);
    mark_propagation_failures(schedule, context);
    return schedule;
}

std::expected<void, std::string> validate_effects(std::span<const SDAEffectRequest> effects) {
    for (const SDAEffectRequest& effect : effects)
        if (auto failure = effect.validate()) return std::unexpected(*failure);
    return {};
}

std::vector<const bodies::Satellite*> targets_of(std::span<const SensorTaskRequest> requests) {
    std::vector<const bodies::Satellite*> targets;
    targets.reserve(requests.size());
    for (const SensorTaskRequest& request : requests) targets.push_back(request.satellite.get());
    return targets;
}

}  // namespace

std::expected<SensorSchedule, std::string> schedule_with_context(const bodies::SensorNetwork& network,
                                                                 const SensorSchedulingContext& context,
                                                                 std::span<const SensorTaskRequest> requests,
                                                                 const SensorSchedulingOptions& options) {
    return run_sensor_scheduling(network, context, requests, options, false);
}

std::expected<SensorSchedule, std::string> schedule_requests(const bodies::SensorNetwork& network,
                                                             std::span<const SensorTaskRequest> requests,
                                                             const time::ModifiedJulianDate& start,
                                                             const time::ModifiedJulianDate& end,
                                                             const SensorSchedulingOptions& options) {
    auto context = prepare_scheduling_context(network, targets_of(requests), start, end);
    if (!context) return std::unexpected(context.error());
    return run_sensor_scheduling(network, *context, requests, options, false);
}

std::expected<SensorSchedule, std::string> schedule_effects_with_context(const bodies::SensorNetwork& network,
                                                                         const SensorSchedulingContext& context,
                                                                         std::span<const SDAEffectRequest> effects,
                                                                         const SensorSchedulingOptions& options) {
    if (auto valid = validate_effects(effects); !valid) return std::unexpected(valid.error());
    const LoweredEffects lowered = lower_effect_requests(effects, context.start, context.end);
    return run_sensor_scheduling(network, context, lowered.requests, options, true);
}

std::expected<SensorSchedule, std::string> schedule_effects(const bodies::SensorNetwork& network,
                                                            std::span<const SDAEffectRequest> effects,
                                                            const time::ModifiedJulianDate& start,
                                                            const time::ModifiedJulianDate& end,
                                                            const SensorSchedulingOptions& options) {
    if (auto valid = validate_effects(effects); !valid) return std::unexpected(valid.error());
    if (auto valid = validate_scheduling_horizon(start, end); !valid) return std::unexpected(valid.error());
    const LoweredEffects lowered = lower_effect_requests(effects, start, end);
    auto context = prepare_scheduling_context(network, targets_of(lowered.requests), start, end);
    if (!context) return std::unexpected(context.error());
    return run_sensor_scheduling(network, *context, lowered.requests, options, true);
}

}  // namespace tarvelo::events
