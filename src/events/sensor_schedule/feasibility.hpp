#pragma once
// The three questions every optimizer asks of one task on one sensor: how long the look lasts,
// how much repointing time goes before it, and where the earliest slot lies inside the pair's
// access windows clear of the sensor's committed blocks. Failures are fixed texts returned as
// values; the optimizers copy them into the reason of an unplaced task.
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "bodies/satellite/satellite.hpp"
#include "bodies/sensor/access_grid.hpp"
#include "bodies/sensor/sensor.hpp"
#include "bodies/sensor_network/sensor_network.hpp"
#include "events/sensor_schedule/sensor_platform.hpp"
#include "events/sensor_schedule/sensor_task_type.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_span.hpp"

namespace tarvelo::events {

inline constexpr const char* NO_ACCESS_WINDOW = "no feasible access window";
inline constexpr const char* NO_SLOT_IN_WINDOWS =
    "no feasible slot within access windows (sensor occupied or insufficient room for duration plus slew gap)";

// A duration or the text saying why the task cannot be observed by this sensor.
using DurationOrFailure = std::variant<time::TimeSpan, std::string>;

// One committed block: the observation and the repointing gap charged before it.
struct OccupiedInterval {
    std::optional<Eigen::Vector3d> pointing;  // line of sight of the observation
    time::ModifiedJulianDate start;           // observation start minus its gap
    time::ModifiedJulianDate end;             // observation end
};

// What a (task, sensor) pair needs for a slot search.
struct PlacementCandidate {
    std::optional<Eigen::Vector3d> line_of_sight;
    DurationOrFailure duration;
    std::optional<time::ModifiedJulianDate> earliest_start;
    std::span<const bodies::SensorAccess> windows;  // the pair's windows, in time order
};

struct Slot {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
};

// Scan walks the blocks from the front (any block list); LastStart bisects and trusts the list
// to hold disjoint blocks, as every committed timeline does.
enum class OverlapMode { Scan, LastStart };

// `range` is the pair's reference slant range [km], 0 when none is known.
[[nodiscard]] DurationOrFailure task_duration(const SensorTaskType& type, const bodies::Satellite& target,
                                              const bodies::Sensor& sensor, double range);

// (angle / slew_rate + settle + setup) s; zero without steering constraints; the largest span
// when a term is unbounded (a zero rate, a negative settle or setup time).
[[nodiscard]] time::TimeSpan steering_gap(const std::optional<bodies::SensorSteeringConstraints>& steering,
                                          double angle);

// The latest end among the blocks colliding with [check_start, candidate_end] (strictly).
[[nodiscard]] std::optional<time::ModifiedJulianDate> latest_conflicting_end(
    std::span<const OccupiedInterval> blocks, const time::ModifiedJulianDate& check_start,
    const time::ModifiedJulianDate& candidate_end, OverlapMode mode);

// The earliest slot on or after `floor` (each window's start without one) of a look of `duration`
// with `gap` of repointing before it; windows ending at or before the floor are skipped.
[[nodiscard]] std::optional<Slot> earliest_slot(std::span<const bodies::SensorAccess> windows,
                                                std::span<const OccupiedInterval> blocks,
                                                const time::TimeSpan& duration, const time::TimeSpan& gap,
                                                const std::optional<time::ModifiedJulianDate>& floor, OverlapMode mode);

// The earliest slot of the candidate on a sensor whose blocks are sorted by start.
[[nodiscard]] std::variant<Slot, std::string> find_slot(const PlacementCandidate& candidate,
                                                        std::span<const OccupiedInterval> blocks,
                                                        const std::optional<bodies::SensorSteeringConstraints>& steering,
                                                        OverlapMode mode, double angle);

// Inserts a block at the lower bound of its start (before blocks of equal start).
void insert_occupied_interval(std::vector<OccupiedInterval>& blocks, OccupiedInterval block);
// Removes the first block with exactly this start and end; no change when there is none.
void remove_occupied_interval(std::vector<OccupiedInterval>& blocks, const time::ModifiedJulianDate& start,
                              const time::ModifiedJulianDate& end);

// One collecting sensor with its host; the position in network_sensor_list is its sensor index.
struct CollectingSensor {
    SensorPlatformKind kind;
    const bodies::GroundStation* station = nullptr;
    const bodies::Satellite* satellite = nullptr;
    const bodies::Sensor* sensor = nullptr;
};

// Every ground station's sensors (stations in insertion order), then every observer satellite's.
// The entries point into `network`, which must outlive them.
[[nodiscard]] std::vector<CollectingSensor> network_sensor_list(const bodies::SensorNetwork& network);

// The host copy a committed look carries: an observer satellite without its caches.
[[nodiscard]] SensorPlatform copy_platform(const CollectingSensor& entry);

}  // namespace tarvelo::events
