#pragma once
// The scheduling entry points over a sensor network: cadence expansion, the solve and the
// relabelling of demand on targets that could not be propagated.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "bodies/sensor_network/sensor_network.hpp"
#include "events/sensor_schedule/scheduling_context.hpp"
#include "events/sensor_schedule/achieved_effect.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"
#include "events/sensor_schedule/solve_context.hpp"
#include "events/sensor_schedule/sensor_schedule.hpp"
#include "events/sensor_schedule/sensor_scheduling_options.hpp"

namespace tarvelo::events {

inline constexpr std::uint32_t MAX_CADENCE_OCCURRENCES = 100'000;
// The most tasks a run expands into, and the most (task, sensor) cells its per-candidate tables
// hold: a larger demand is refused, naming `requests`, before anything is sized for it.
inline constexpr std::uint64_t MAX_EXPANDED_TASKS = 4'000'000;
inline constexpr std::uint64_t MAX_CANDIDATE_CELLS = std::uint64_t{1} << 26;

inline constexpr const char* PROPAGATION_FAILED = "target ephemeris propagation failed";
inline constexpr const char* ALREADY_COVERED = "demand already covered by credited looks";

// One request per cadence occurrence of every Sample or Dwell with a positive revisit interval
// (at most MAX_CADENCE_OCCURRENCES each, flagged when cut); occurrences after the first start no
// earlier than their anchor and are soft demand. Fails with the epoch subtraction's text when
// the horizon spans time systems that cannot be converted.
[[nodiscard]] std::expected<std::vector<SensorTaskRequest>, std::string> expand_cadence(
    std::span<const SensorTaskRequest> requests, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, std::uint32_t hard_band_cutoff);

// The line of sight of a committed look at an epoch: observer position [km, TEME], unit direction
// to the look's target, the carried cone angle; nothing where a position is missing or degenerate.
struct LineOfSight {
    Eigen::Vector3d observer;
    Eigen::Vector3d direction;
    double angle = 0.0;
    time::ModifiedJulianDate epoch;
};
[[nodiscard]] std::optional<LineOfSight> look_line_of_sight(const SensorSchedulingContext& context,
                                                            const ScheduledSensorTask& look,
                                                            const elements::Ephemeris& target, double angle,
                                                            const time::ModifiedJulianDate& epoch);

// For every target an effect wants sampled, the Goal looks at other targets whose field of view
// held it, with its 3-sigma uncertainty, for the whole look (ascending look indices). A candidate
// whose growth model needs an epoch difference the time tables cannot give gets no credit.
[[nodiscard]] CollateralCaptures credit_incidental_looks(const SolveContext& context,
                                                         std::span<const ScheduledSensorTask> looks);

// The whole solve: demand, greedy construction, local search, the soft-band optimizer, backfill,
// the incidental credits and the report; with the collateral captures the credits found.
struct DetailedSchedule {
    SensorSchedule schedule;
    CollateralCaptures captures;
};
[[nodiscard]] DetailedSchedule solve_schedule_detailed(const SolveContext& context);


// Unplaced demand on a target whose ephemeris failed is relabelled with PROPAGATION_FAILED.
void mark_propagation_failures(SensorSchedule& schedule, const SensorSchedulingContext& context);

// Schedules hand-built requests on a context prepared for the same network and horizon. A Dwell
// revisited sooner than it lasts is refused ("requests[{}]: Dwell revisit_interval {} s is
// shorter than the dwell duration {} s") before any work; schedule_requests refuses it too.
[[nodiscard]] std::expected<SensorSchedule, std::string> schedule_with_context(
    const bodies::SensorNetwork& network, const SensorSchedulingContext& context,
    std::span<const SensorTaskRequest> requests, const SensorSchedulingOptions& options);

// Prepares the context for the requests' targets over [start, end], then schedules on it.
[[nodiscard]] std::expected<SensorSchedule, std::string> schedule_requests(
    const bodies::SensorNetwork& network, std::span<const SensorTaskRequest> requests,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const SensorSchedulingOptions& options);

// Every effect validated (the first failure is the error), lowered over the context's horizon,
// same-target demand merged, then scheduled.
[[nodiscard]] std::expected<SensorSchedule, std::string> schedule_effects_with_context(
    const bodies::SensorNetwork& network, const SensorSchedulingContext& context,
    std::span<const SDAEffectRequest> effects, const SensorSchedulingOptions& options);

// Effects validated, the horizon checked, the effects lowered, the context prepared, then scheduled.
[[nodiscard]] std::expected<SensorSchedule, std::string> schedule_effects(
    const bodies::SensorNetwork& network, std::span<const SDAEffectRequest> effects,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const SensorSchedulingOptions& options);

}  // namespace tarvelo::events
