#include "events/sensor_schedule/feasibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;
using time::TimeSpan;

// Never fits a window: saturating arithmetic carries any slot end past every window end.
constexpr TimeSpan LARGEST_SPAN{time::MAX_DAYS, time::NANOSECONDS_PER_DAY - 1};

constexpr double SAMPLE_SECONDS = 10.0;
constexpr double RESOLVE_SECONDS = 5.0;
// One raster step per field of view, across a +-3 sigma extent.
constexpr double GRID_SECONDS_PER_FIELD = 5.0;
constexpr double GRID_SIGMA_EXTENT = 6.0;

DurationOrFailure grid_search_duration(const bodies::Satellite& target, const bodies::Sensor& sensor, double range) {
    if (!target.covariance) return std::string("GridSearch requires a covariance on the target to size the angular raster");
    const auto sigma = target.covariance->position_sigma();
    if (!sigma) return sigma.error();
    if (!(*sigma == 0.0 || (*sigma > 0.0 && std::isfinite(*sigma))))
        return std::string("GridSearch requires a finite, non-negative position covariance to size the angular raster");
    const double field = 2.0 * sensor.constraints.maximum_target_angle;
    if (!(field > 0.0 && std::isfinite(field))) return LARGEST_SPAN;
    const double extent = range > 0.0 && std::isfinite(range) ? GRID_SIGMA_EXTENT * *sigma / range
                                                              : std::numeric_limits<double>::infinity();
    return TimeSpan::from_seconds(extent / field * GRID_SECONDS_PER_FIELD);
}

DurationOrFailure resolve_duration(const TaskResolve& resolve, const bodies::Sensor& sensor, double range) {
    const std::optional<double> resolution = sensor.angular_resolution;
    if (!resolution || !(*resolution > 0.0 && std::isfinite(*resolution)))
        return std::string("Resolve requires an angular_resolution on the sensor to test the resolution gate");
    const double subtended = range > 0.0 ? resolve.minimum_separation / range : 0.0;
    if (!(subtended >= *resolution))
        return std::string("Resolve pair separation subtends less than the sensor's angular resolution at this range");
    return TimeSpan::from_seconds(RESOLVE_SECONDS);
}

}  // namespace

DurationOrFailure task_duration(const SensorTaskType& type, const bodies::Satellite& target,
                                const bodies::Sensor& sensor, double range) {
    switch (type.kind()) {
        case SensorTaskKind::Sample: return TimeSpan::from_seconds(SAMPLE_SECONDS);
        case SensorTaskKind::Dwell: {
            const TimeSpan duration = std::get<TaskDwell>(type.variant).duration;
            if (duration.in_seconds() < 0.0) return std::string("Dwell duration must be non-negative");
            return duration;
        }
        case SensorTaskKind::TimeSearch: {
            const double window = std::get<TaskTimeSearch>(type.variant).window.in_seconds();
            if (window < 0.0) return std::string("TimeSearch window must be non-negative");
            return TimeSpan::from_seconds(2.0 * window);
        }
        case SensorTaskKind::GridSearch: return grid_search_duration(target, sensor, range);
        case SensorTaskKind::Resolve: return resolve_duration(std::get<TaskResolve>(type.variant), sensor, range);
    }
    return TimeSpan{};
}

TimeSpan steering_gap(const std::optional<bodies::SensorSteeringConstraints>& steering, double angle) {
    if (!steering) return TimeSpan{};
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double slew = std::isfinite(angle) && steering->slew_rate > 0.0 ? angle / steering->slew_rate : inf;
    const double settle = steering->settle_time >= 0.0 ? steering->settle_time : inf;
    const double setup = steering->setup_time >= 0.0 ? steering->setup_time : inf;
    const double seconds = slew + settle + setup;
    if (std::isnan(seconds)) return TimeSpan{};
    return TimeSpan::from_seconds(seconds);
}

std::optional<ModifiedJulianDate> latest_conflicting_end(std::span<const OccupiedInterval> blocks,
                                                         const ModifiedJulianDate& check_start,
                                                         const ModifiedJulianDate& candidate_end, OverlapMode mode) {
    std::optional<ModifiedJulianDate> latest;
    if (mode == OverlapMode::Scan) {
        for (const OccupiedInterval& block : blocks) {
            if (!(block.start < candidate_end)) break;
            if (block.end > check_start && (!latest || block.end > *latest)) latest = block.end;
        }
        return latest;
    }
    const auto before_end = std::partition_point(blocks.begin(), blocks.end(), [&](const OccupiedInterval& block) {
        return block.start < candidate_end;
    });
    if (before_end == blocks.begin()) return std::nullopt;
    const ModifiedJulianDate run_start = std::prev(before_end)->start;
    ModifiedJulianDate run_end = std::prev(before_end)->end;
    for (auto it = std::prev(before_end); it->start == run_start; --it) {
        run_end = std::max(run_end, it->end);
        if (it == blocks.begin()) break;
    }
    if (run_end > check_start) return run_end;
    return std::nullopt;
}

std::optional<Slot> earliest_slot(std::span<const bodies::SensorAccess> windows,
                                  std::span<const OccupiedInterval> blocks, const TimeSpan& duration,
                                  const TimeSpan& gap, const std::optional<ModifiedJulianDate>& floor,
                                  OverlapMode mode) {
    for (const bodies::SensorAccess& window : windows) {
        ModifiedJulianDate start = window.start_epoch;
        if (floor) {
            if (!(*floor < window.end_epoch)) continue;
            start = std::max(start, *floor);
        }
        while (true) {
            const ModifiedJulianDate end = start.add_span(duration);
            if (end > window.end_epoch) break;
            const auto conflict = latest_conflicting_end(blocks, start.sub_span(gap), end, mode);
            if (!conflict) return Slot{start, end};
            const ModifiedJulianDate next = conflict->add_span(gap);
            // Saturated arithmetic can stop the start from moving: nothing later fits this window.
            if (!(next > start)) break;
            start = next;
        }
    }
    return std::nullopt;
}

std::variant<Slot, std::string> find_slot(const PlacementCandidate& candidate, std::span<const OccupiedInterval> blocks,
                                          const std::optional<bodies::SensorSteeringConstraints>& steering,
                                          OverlapMode mode, double angle) {
    if (const auto* failure = std::get_if<std::string>(&candidate.duration)) return *failure;
    const std::optional<ModifiedJulianDate>& floor = candidate.earliest_start;
    if (auto slot = earliest_slot(candidate.windows, blocks, std::get<TimeSpan>(candidate.duration),
                                  steering_gap(steering, angle), floor, mode))
        return *slot;
    const bool any_window = floor ? std::ranges::any_of(candidate.windows,
                                                        [&](const bodies::SensorAccess& w) { return *floor < w.end_epoch; })
                                  : !candidate.windows.empty();
    return std::string(any_window ? NO_SLOT_IN_WINDOWS : NO_ACCESS_WINDOW);
}

void insert_occupied_interval(std::vector<OccupiedInterval>& blocks, OccupiedInterval block) {
    const auto at = std::partition_point(blocks.begin(), blocks.end(),
                                         [&](const OccupiedInterval& other) { return other.start < block.start; });
    blocks.insert(at, std::move(block));
}

void remove_occupied_interval(std::vector<OccupiedInterval>& blocks, const ModifiedJulianDate& start,
                              const ModifiedJulianDate& end) {
    auto after = std::partition_point(blocks.begin(), blocks.end(),
                                      [&](const OccupiedInterval& block) { return !(start < block.start); });
    if (after == blocks.begin() || !(std::prev(after)->start == start)) return;
    auto first = std::prev(after);
    while (first != blocks.begin() && std::prev(first)->start == start) --first;
    for (auto it = first; it != after; ++it) {
        if (it->end == end) {
            blocks.erase(it);
            return;
        }
    }
}

std::vector<CollectingSensor> network_sensor_list(const bodies::SensorNetwork& network) {
    std::vector<CollectingSensor> list;
    for (const bodies::GroundStation& station : network.ground_stations)
        for (const bodies::Sensor& sensor : station.sensors)
            list.push_back({SensorPlatformKind::GroundStation, &station, nullptr, &sensor});
    for (const bodies::Satellite& satellite : network.observer_satellites)
        for (const bodies::Sensor& sensor : satellite.sensors)
            list.push_back({SensorPlatformKind::ObserverSatellite, nullptr, &satellite, &sensor});
    return list;
}

SensorPlatform copy_platform(const CollectingSensor& entry) {
    if (entry.kind == SensorPlatformKind::GroundStation) return SensorPlatform::ground_station(*entry.station);
    return SensorPlatform::observer_satellite(entry.satellite->clone_without_caches());
}

}  // namespace tarvelo::events
