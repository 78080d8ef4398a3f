#pragma once
// The slot search every stage shares: where one task fits on the sensors' busy timelines (the
// best soft slot under the slot-selection heuristic, every candidate slot, the admission test),
// the commit of a look into a timeline, and the look records a stage hands on.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "events/sensor_schedule/sensor_schedule.hpp"
#include "events/sensor_schedule/solve_context.hpp"

namespace tarvelo::events {

inline constexpr const char* NO_ALLOWED_SENSOR = "no sensor in the request allowlist is available in the network";
inline constexpr const char* CADENCE_OVER_CAPACITY = "cadence revisit exceeds available sensor capacity";

// The starts of the placed occurrences of every cadence: each occurrence starts no earlier than
// the placed occurrence before it plus the revisit interval, and no later than the placed one
// after it minus the interval, so placed revisits lie a cadence apart in occurrence order.
// Tasks outside a cadence (no occurrence index or no positive revisit interval) are unbounded.
class CadenceLedger {
public:
    void place(const SensorTask& task, const time::ModifiedJulianDate& start);
    void lift(const SensorTask& task);
    // The start placed for the task's occurrence, none when none is or outside a cadence.
    [[nodiscard]] std::optional<time::ModifiedJulianDate> start_of(const SensorTask& task) const;
    // Puts back what start_of gave: places that start, or lifts the occurrence when there was none.
    void restore(const SensorTask& task, const std::optional<time::ModifiedJulianDate>& start);
    // The floor (the occurrence before plus the interval) and ceiling (the occurrence after less
    // the interval) the placed occurrences set for the task; none on a side without one.
    using Limits = std::pair<std::optional<time::ModifiedJulianDate>, std::optional<time::ModifiedJulianDate>>;
    [[nodiscard]] Limits limits(const SensorTask& task) const;
    // The candidate with those limits: its earliest start raised to the floor, the ceiling its latest start.
    [[nodiscard]] static PlacementCandidate within(PlacementCandidate candidate, const Limits& limits);
    // The candidate with the task's floor (its earliest start, raised by the occurrence before)
    // and ceiling.
    [[nodiscard]] PlacementCandidate bound(PlacementCandidate candidate, const SensorTask& task) const;
    // Whether both tasks are occurrences of one cadence.
    [[nodiscard]] static bool same_cadence(const SensorTask& a, const SensorTask& b);
    // Whether `other` is an occurrence of `task`'s cadence placed next to it, the nearest before
    // or after: only lifting such an occurrence moves the task's floor or ceiling.
    [[nodiscard]] bool bounds(const SensorTask& task, const SensorTask& other) const;
    // The occurrence indices of those neighbours (before, after), none outside a cadence.
    [[nodiscard]] std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> neighbours(
        const SensorTask& task) const;
    // The floor the ledger keeps for the task however `lifted` placed occurrences are lifted: the
    // start of its (lifted + 1)-th nearest placed predecessor plus the interval; none outside a
    // cadence or with fewer placed predecessors.
    [[nodiscard]] std::optional<time::ModifiedJulianDate> floor_beyond(const SensorTask& task,
                                                                       std::size_t lifted) const;
    // The ceiling it keeps likewise: the start of its (lifted + 1)-th nearest placed successor less
    // the interval; none outside a cadence or with fewer placed successors.
    [[nodiscard]] std::optional<time::ModifiedJulianDate> ceiling_beyond(const SensorTask& task,
                                                                         std::size_t lifted) const;

    // (source request, task kind, revisit interval, dwell duration): the occurrences of one
    // requested task type; none outside a cadence.
    using Key = std::tuple<std::uint64_t, std::uint8_t, double, double>;
    [[nodiscard]] static std::optional<Key> key_of(const SensorTask& task);

private:
    std::map<Key, std::map<std::uint32_t, time::ModifiedJulianDate>> chains_;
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
    PointingTrack pointing;
};

// The angle the sensor slews for a look starting at `start`: from where its last look before that
// start ends to the pair's line of sight at `start` (0 when there is none).
[[nodiscard]] double slew_angle_from_last_look(const SolveContext& context, const BusyTimeline& timeline,
                                               const bodies::Sensor& sensor, const SensorTask& task,
                                               const time::ModifiedJulianDate& start);
// Inserts the look [start, end] following `pointing` at the lower bound of its start in the sensor's list.
void commit_busy_block(BusyTimeline& timeline, const std::string& sensor_id, const time::ModifiedJulianDate& start,
                       const time::ModifiedJulianDate& end, const PointingTrack& pointing);
// The best slot over the sensors the task may use under the slot-selection heuristic, or why none.
[[nodiscard]] std::variant<SoftSlot, SlotFailure> find_soft_task_slot(const SolveContext& context,
                                                                      const SensorTask& task,
                                                                      const BusyTimeline& timeline,
                                                                      const CadenceLedger& cadence);
// Every distinct slot start on every admissible sensor, by (start, sensor index).
[[nodiscard]] std::vector<CandidateSlot> list_candidate_slots(const SolveContext& context, const SensorTask& task,
                                                              const BusyTimeline& timeline,
                                                              const CadenceLedger& cadence);
[[nodiscard]] bool sensor_admits_task(const SolveContext& context, const SensorTask& task, std::size_t sensor_index,
                                      const BusyTimeline& timeline, const CadenceLedger& cadence);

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

// A schedule as it passes from one stage to the next.
struct GreedySchedule {
    std::vector<ScheduledSensorTask> looks;
    std::vector<UnscheduledSensorTask> unscheduled;  // hard band first, then soft, in demand order
};

}  // namespace tarvelo::events
