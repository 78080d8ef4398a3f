#pragma once
// What every stage of a solve reads: the lowered requests, the options, the horizon, the
// network's collecting sensors and the access data prepared for the run.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/scheduling_context.hpp"
#include "events/sensor_schedule/sensor_scheduling_options.hpp"
#include "events/sensor_schedule/sensor_task.hpp"

namespace tarvelo::events {

struct SolveContext {
    std::span<const SensorTaskRequest> requests;
    SensorSchedulingOptions options;
    std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> horizon;
    std::vector<CollectingSensor> sensors;  // candidate order: the sensor index of every stage
    const SensorSchedulingContext* access = nullptr;
};

// A sensor's busy blocks, sorted by start, keyed by sensor id.
using BusyTimeline = std::map<std::string, std::vector<OccupiedInterval>>;

// Whether the task's allow-list admits the sensor (no list admits every sensor, an empty one none).
[[nodiscard]] bool sensor_allowed(const SensorTask& task, const bodies::Sensor& sensor);

// The pair's windows, reference range (0 when unknown) and pointing track.
[[nodiscard]] std::span<const bodies::SensorAccess> pair_windows(const SolveContext& context,
                                                                 const bodies::Sensor& sensor,
                                                                 const SensorTask& task);
[[nodiscard]] double pair_range(const SolveContext& context, const bodies::Sensor& sensor, const SensorTask& task);
[[nodiscard]] PointingTrack pair_pointing(const SolveContext& context, const bodies::Sensor& sensor,
                                         const SensorTask& task);
// The task on the sensor as the slot search takes it: pointing, duration, floor and windows.
[[nodiscard]] PlacementCandidate pair_candidate(const SolveContext& context, const bodies::Sensor& sensor,
                                                const SensorTask& task);

// A key whose integer order is the IEEE-754 total order of doubles (-NaN < -inf < ... < +inf < +NaN).
[[nodiscard]] std::int64_t total_order_key(double value);

}  // namespace tarvelo::events
