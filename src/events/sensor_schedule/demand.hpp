#pragma once
// The expanded demand of a solve in one total order: the hard band (priority <= cutoff) first in
// priority order, then the soft band by effect weight descending. A task's position in this list
// is its demand index in every stage of the solve.
#include <cstdint>
#include <span>
#include <vector>

#include "events/sensor_schedule/sensor_scheduling_options.hpp"
#include "events/sensor_schedule/sensor_task.hpp"

namespace tarvelo::events {

struct DemandTask {
    SensorTask task;
    std::uint64_t request_index = 0;
    std::uint64_t index_in_request = 0;
};

[[nodiscard]] inline bool in_hard_band(const SensorTask& task, std::uint32_t hard_band_cutoff) {
    return task.priority <= hard_band_cutoff;
}

[[nodiscard]] std::vector<DemandTask> build_demand(std::span<const SensorTaskRequest> requests,
                                                   const SensorSchedulingOptions& options);

}  // namespace tarvelo::events
