/*
 * Expands a task request into the tasks the scheduler places. It makes one task per requested
 * type, and every task shares the request's target, priority, allowlist, run fields and summed
 * effect weight.
 */
#include "events/sensor_schedule/sensor_task.hpp"

namespace tarvelo::events {

std::vector<SensorTask> SensorTaskRequest::expand() const {
    std::vector<SensorTask> tasks;
    tasks.reserve(task_types.size());
    // The absorbed task type yields no task here, though the request still counts it as requested.
    for (const SensorTaskType& type : task_types) {
        tasks.push_back(SensorTask{.task_type = type,
                                   .target = satellite,
                                   .priority = priority,
                                   .effect_weight = task_effect_weight(),
                                   .allowed_sensors = allowed_sensors,
                                   .occurrence_index = occurrence_index,
                                   .source_request_index = source_request_index,
                                   .earliest_start = earliest_start});
    }
    return tasks;
}

}  // namespace tarvelo::events
