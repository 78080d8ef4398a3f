/*
 * Reads and replaces the revisit interval on Sample and Dwell, the two task kinds that carry one.
 */
#include "events/sensor_schedule/sensor_task_type.hpp"

namespace tarvelo::events {

std::optional<time::TimeSpan> SensorTaskType::revisit_interval() const {
    if (const auto* sample = std::get_if<TaskSample>(&variant)) return sample->revisit_interval;
    if (const auto* dwell = std::get_if<TaskDwell>(&variant)) return dwell->revisit_interval;
    return std::nullopt;
}

std::optional<SensorTaskType> SensorTaskType::with_revisit_interval(std::optional<time::TimeSpan> interval) const {
    // A Sample holds only the interval, so a fresh one is built. A Dwell keeps its duration.
    if (std::holds_alternative<TaskSample>(variant)) return SensorTaskType{TaskSample{interval}};
    if (const auto* dwell = std::get_if<TaskDwell>(&variant))
        return SensorTaskType{TaskDwell{dwell->duration, interval}};
    return std::nullopt;
}

}  // namespace tarvelo::events
