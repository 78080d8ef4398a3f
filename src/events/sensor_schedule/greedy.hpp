#pragma once
// Greedy construction of a schedule: the hard band placed under a guarantee (an exact
// depth-first search with a node budget, then a latest-start fallback), the soft band placed one
// task at a time in demand order on the best feasible slot.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "events/sensor_schedule/achieved_effect.hpp"
#include "events/sensor_schedule/demand.hpp"
#include "events/sensor_schedule/sensor_schedule.hpp"
#include "events/sensor_schedule/solve_context.hpp"

namespace tarvelo::events {

inline constexpr const char* NO_ALLOWED_SENSOR = "no sensor in the request allowlist is available in the network";
inline constexpr const char* CADENCE_OVER_CAPACITY = "cadence revisit exceeds available sensor capacity";
// Nodes the exact hard-band search may enter in one run before the fallback takes over.
inline constexpr std::uint64_t HARD_BAND_NODE_BUDGET = 100'000;
// From this many collecting sensors the hard-band search reads admissibility from a byte matrix.
inline constexpr std::size_t ADMISSION_MATRIX_SENSORS = 8;

// A committed observation before it becomes a look record.
struct Placement {
    std::optional<Eigen::Vector3d> pointing;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    std::size_t sensor_index = 0;
    std::size_t demand_index = 0;
};

struct CandidateSlot {
    time::ModifiedJulianDate start;
    std::size_t sensor_index = 0;
    time::ModifiedJulianDate end;
};

struct SoftSlot {
    Slot slot;
    std::size_t sensor_index = 0;
    double slew_angle = 0.0;
    std::optional<Eigen::Vector3d> pointing;
};

// The angle the sensor slews to the pair's direction for a look starting at `start`: from the
// pointing of its last look before that start (0 when there is none).
[[nodiscard]] double slew_angle_from_last_look(const SolveContext& context, const BusyTimeline& timeline,
                                               const bodies::Sensor& sensor, const SensorTask& task,
                                               const time::ModifiedJulianDate& start);
// Inserts the look [start, end] at the lower bound of its start in the sensor's list.
void commit_busy_block(BusyTimeline& timeline, const std::string& sensor_id, const time::ModifiedJulianDate& start,
                       const time::ModifiedJulianDate& end, const std::optional<Eigen::Vector3d>& pointing);
// The best slot over the sensors the task may use under the slot-selection heuristic, or why none.
[[nodiscard]] std::variant<SoftSlot, SlotFailure> find_soft_task_slot(const SolveContext& context,
                                                                      const SensorTask& task,
                                                                      const BusyTimeline& timeline);
// Every distinct slot start on every admissible sensor, by (start, sensor index).
[[nodiscard]] std::vector<CandidateSlot> list_candidate_slots(const SolveContext& context, const SensorTask& task,
                                                              const BusyTimeline& timeline);
[[nodiscard]] bool sensor_admits_task(const SolveContext& context, const SensorTask& task, std::size_t sensor_index,
                                      const BusyTimeline& timeline);

// A look record of a demand task placed on a sensor.
[[nodiscard]] ScheduledSensorTask make_look(const SolveContext& context, const SensorTask& task,
                                            std::size_t sensor_index, const time::ModifiedJulianDate& start,
                                            const time::ModifiedJulianDate& end, SensorTaskProvenance provenance);

// Looks with their sensor index, ordered by (sensor index, start) before they leave a stage.
struct IndexedLook {
    std::size_t sensor_index = 0;
    ScheduledSensorTask look;
};
[[nodiscard]] std::vector<ScheduledSensorTask> sorted_looks(std::vector<IndexedLook> looks);

struct GreedySchedule {
    std::vector<ScheduledSensorTask> looks;
    std::vector<UnscheduledSensorTask> unscheduled;  // hard band first, then soft, in demand order
};

// The greedy construction over the demand list: placed looks and unplaced demand.
[[nodiscard]] GreedySchedule greedy_schedule(const SolveContext& context, const std::vector<DemandTask>& demand);

// The whole solve: demand, greedy construction, local search, the soft-band optimizer, backfill,
// the incidental credits and the report; with the collateral captures the credits found.
struct DetailedSchedule {
    SensorSchedule schedule;
    CollateralCaptures captures;
};
[[nodiscard]] DetailedSchedule solve_schedule_detailed(const SolveContext& context);

}  // namespace tarvelo::events
