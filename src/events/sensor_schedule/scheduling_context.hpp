#pragma once
// The expensive front half of scheduling, done once per (network, distinct targets, horizon):
// every target and observer satellite propagated over the horizon, and every access window of
// every sensor to every target. Immutable once built; any number of schedules reuse it.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/access_grid.hpp"
#include "bodies/sensor/sensor.hpp"
#include "bodies/sensor_network/sensor_network.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/ephemeris.hpp"
#include "elements/tle.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::events {

// Longer horizons are split into successive schedule calls.
inline constexpr double MAX_SCHEDULING_HORIZON_DAYS = 366.0;

struct InitialLineOfSight {
    double range = 0.0;         // km
    Eigen::Vector3d direction;  // unit, host to target, TEME
};

// The windows of one (sensor, target) pair over the span host and target both cover.
struct AccessPair {
    std::optional<InitialLineOfSight> initial_line_of_sight;  // at the first window's start
    std::string sensor_id;
    std::string target_id;
    std::vector<bodies::SensorAccess> windows;
    bodies::SensorConstraints constraints;
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    // The sensor's host and the target over the horizon (TEME), for the line of sight at any
    // epoch; absent on hand-built access data.
    std::shared_ptr<const elements::Ephemeris> host_ephemeris{};
    std::shared_ptr<const elements::Ephemeris> target_ephemeris{};
};

struct SensorSchedulingContext {
    std::vector<AccessPair> accesses;  // ground stations' sensors, then observers', each by target
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    std::set<std::string> skipped_targets;  // propagation failed: their demand stays unplaced
    std::map<std::string, std::shared_ptr<const elements::Ephemeris>> ephemerides;  // by satellite id
    std::map<std::pair<std::string, std::string>, std::size_t> pair_index;  // (sensor, target) -> accesses
    // What told each prepared target apart, by id: a later run must not pair a request with a
    // different satellite that happens to share the id.
    struct TargetIdentity {
        std::optional<std::uint32_t> catalogue_number;
        std::optional<elements::TLE> tle;
        std::optional<elements::CartesianState> state;
    };
    std::map<std::string, TargetIdentity> target_identities;

    [[nodiscard]] std::size_t access_pair_count() const { return accesses.size(); }
};

// The end as the same instant in start's time system, which the horizon's walks compare field by
// field. Fails with "scheduling horizon end epoch must be >= start epoch" when it is an earlier
// instant, with the conversion's failure, or when the span exceeds MAX_SCHEDULING_HORIZON_DAYS.
[[nodiscard]] std::expected<time::ModifiedJulianDate, std::string> validate_scheduling_horizon(
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

// Only the targets' identities and states are read; a target that cannot be propagated is
// skipped (logged), an observer satellite that cannot be ends the preparation.
[[nodiscard]] std::expected<SensorSchedulingContext, std::string> prepare_scheduling_context(
    const bodies::SensorNetwork& network, std::span<const bodies::Satellite* const> targets,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

// Fails when two targets share an id but are different satellites, among themselves or against
// the targets the context was prepared with.
[[nodiscard]] std::expected<void, std::string> check_targets_match_context(
    const SensorSchedulingContext& context, const bodies::SensorNetwork& network,
    std::span<const bodies::Satellite* const> targets);

// Lookups by (sensor id, target id); nothing when the pair is unknown.
[[nodiscard]] const AccessPair* pair_access_windows(const SensorSchedulingContext& context,
                                                    const std::string& sensor_id, const std::string& target_id);
[[nodiscard]] std::optional<double> first_window_slant_range(const SensorSchedulingContext& context,
                                                             const std::string& sensor_id,
                                                             const std::string& target_id);
[[nodiscard]] std::optional<Eigen::Vector3d> pair_look_direction(const SensorSchedulingContext& context,
                                                                 const std::string& sensor_id,
                                                                 const std::string& target_id);

}  // namespace tarvelo::events
