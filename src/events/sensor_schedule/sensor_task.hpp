#pragma once
// The demand side of scheduling: a task request on one target, the tasks it expands into, and
// the committed and unplaced records a placement becomes. The target satellite is shared
// read-only between a request, its tasks and the looks that serve them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/sensor.hpp"
#include "events/sensor_schedule/sda_mission_effect.hpp"
#include "events/sensor_schedule/sensor_platform.hpp"
#include "events/sensor_schedule/sensor_task_provenance.hpp"
#include "events/sensor_schedule/sensor_task_type.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::events {

using SharedSatellite = std::shared_ptr<const bodies::Satellite>;

// One look of one kind at one target: the unit the scheduler places.
struct SensorTask {
    SensorTaskType task_type;
    SharedSatellite target;
    std::uint32_t priority = 1;  // 1 = highest
    double effect_weight = 1.0;
    std::optional<std::vector<std::string>> allowed_sensors{};  // absent: every sensor; empty: none
    std::optional<std::uint32_t> occurrence_index{};             // cadence occurrence, 0 = first look
    std::optional<std::uint32_t> source_request_index{};         // the request before cadence expansion
    std::optional<time::ModifiedJulianDate> earliest_start{};    // no look may start before it
};

struct SensorTaskRequest {
    SharedSatellite satellite;
    std::uint32_t priority = 1;
    std::vector<SensorTaskType> task_types;
    std::optional<std::vector<std::string>> allowed_sensors;
    double effect_weight = 1.0;
    // The mission values of the demand absorbed into this request when effects share a target.
    double absorbed_effect_weight = 0.0;
    std::optional<SDAMissionEffect> mission_effect;
    // Asked for, but already covered by another effect's look: counts as requested, expands to nothing.
    std::optional<SensorTaskType> absorbed_task_type;
    // Run fields, set only on the per-occurrence requests the scheduling run builds.
    std::optional<std::uint32_t> occurrence_index;
    std::optional<std::uint32_t> source_request_index;
    std::optional<std::uint32_t> absorbed_into;
    std::optional<time::ModifiedJulianDate> earliest_start;
    bool cadence_truncated = false;

    [[nodiscard]] double task_effect_weight() const { return effect_weight + absorbed_effect_weight; }
    [[nodiscard]] std::uint64_t requested_task_type_count() const {
        return task_types.size() + (absorbed_task_type ? 1U : 0U);
    }
    // One task per entry of task_types, in order; no cadence is laid out here.
    [[nodiscard]] std::vector<SensorTask> expand() const;
};

// A committed look: the task, the sensor and the host that observe it, and when.
struct ScheduledSensorTask {
    SensorTask task;
    bodies::Sensor sensor;
    SensorPlatform platform;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    SensorTaskProvenance provenance = SensorTaskProvenance::Goal;
};

struct UnscheduledSensorTask {
    SensorTask task;
    std::string reason;
};

}  // namespace tarvelo::events
