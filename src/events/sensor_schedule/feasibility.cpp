#include "events/sensor_schedule/feasibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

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
    if (!target.covariance)
        return SlotFailure{FailureKind::GridSearchWithoutCovariance,
                           "GridSearch requires a covariance on the target to size the angular raster"};
    const auto sigma = target.covariance->position_sigma();
    if (!sigma) return SlotFailure{FailureKind::Other, sigma.error()};
    if (!(*sigma == 0.0 || (*sigma > 0.0 && std::isfinite(*sigma))))
        return SlotFailure{FailureKind::Other,
                           "GridSearch requires a finite, non-negative position covariance to size the angular raster"};
    const double field = 2.0 * sensor.constraints.maximum_target_angle;
    if (!(field > 0.0 && std::isfinite(field))) return LARGEST_SPAN;
    const double extent = range > 0.0 && std::isfinite(range) ? GRID_SIGMA_EXTENT * *sigma / range
                                                              : std::numeric_limits<double>::infinity();
    return TimeSpan::from_seconds(extent / field * GRID_SECONDS_PER_FIELD);
}

DurationOrFailure resolve_duration(const TaskResolve& resolve, const bodies::Sensor& sensor, double range) {
    const std::optional<double> resolution = sensor.angular_resolution;
    if (!resolution || !(*resolution > 0.0 && std::isfinite(*resolution)))
        return SlotFailure{FailureKind::ResolveWithoutResolution,
                           "Resolve requires an angular_resolution on the sensor to test the resolution gate"};
    const double subtended = range > 0.0 ? resolve.minimum_separation / range : 0.0;
    if (!(subtended >= *resolution))
        return SlotFailure{FailureKind::ResolveBelowResolution,
                           "Resolve pair separation subtends less than the sensor's angular resolution at this range"};
    return TimeSpan::from_seconds(RESOLVE_SECONDS);
}

// The number of looks that start before `start`.
std::size_t looks_starting_before(std::span<const OccupiedInterval> looks, const ModifiedJulianDate& start) {
    return static_cast<std::size_t>(
        std::partition_point(looks.begin(), looks.end(), [&](const OccupiedInterval& look) { return look.start < start; }) -
        looks.begin());
}

// The start catching up with a target from the look before: the start must follow the look's end
// by the turn to where the target is at the start, a fixed point the steps approach as fast as the
// target's line of sight turns slower than the sensor slews. Each step extrapolates to the fixed
// point from its last two lags (Aitken), so a smooth turn is met in a few steps; past
// CATCH_UP_STEPS the overshoot doubles, for a target the sensor barely outruns. Overshooting costs
// only earliness: every slot is checked before it is returned.
constexpr int CATCH_UP_STEPS = 16;

struct CatchUp {
    int steps = 0;
    double lag = 0.0;  // s, of the step before

    [[nodiscard]] ModifiedJulianDate next(const ModifiedJulianDate& start, const ModifiedJulianDate& ready) {
        const auto span = ready.sub(start);
        if (!span) return ready;
        const double now = span->in_seconds();
        double ahead = 0.0;
        if (steps >= CATCH_UP_STEPS) {
            ahead = now * std::ldexp(1.0, std::min(steps - CATCH_UP_STEPS, 40));
        } else if (steps > 0 && now < lag) {
            const double ratio = now / lag;
            ahead = now * ratio / (1.0 - ratio);
        }
        ++steps;
        lag = now;
        return ahead > 0.0 && std::isfinite(ahead) ? ready.add_span(TimeSpan::from_seconds(ahead)) : ready;
    }
};
}  // namespace

DurationOrFailure task_duration(const SensorTaskType& type, const bodies::Satellite& target,
                                const bodies::Sensor& sensor, double range) {
    switch (type.kind()) {
        case SensorTaskKind::Sample: return TimeSpan::from_seconds(SAMPLE_SECONDS);
        case SensorTaskKind::Dwell: {
            const TimeSpan duration = std::get<TaskDwell>(type.variant).duration;
            if (duration.in_seconds() < 0.0) return SlotFailure{FailureKind::Other, "Dwell duration must be non-negative"};
            return duration;
        }
        case SensorTaskKind::TimeSearch: {
            const double window = std::get<TaskTimeSearch>(type.variant).window.in_seconds();
            if (window < 0.0) return SlotFailure{FailureKind::Other, "TimeSearch window must be non-negative"};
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

double slew_between(const std::optional<Eigen::Vector3d>& from, const std::optional<Eigen::Vector3d>& to) {
    if (!from || !to) return 0.0;
    return std::acos(std::clamp(from->dot(*to), -1.0, 1.0));
}

TimeSpan repointing_gap(const std::optional<bodies::SensorSteeringConstraints>& steering,
                        const std::optional<Eigen::Vector3d>& from, const std::optional<Eigen::Vector3d>& to) {
    return steering_gap(steering, slew_between(from, to));
}

const OccupiedInterval* look_before(std::span<const OccupiedInterval> looks, const ModifiedJulianDate& start) {
    const std::size_t before = looks_starting_before(looks, start);
    return before == 0 ? nullptr : &looks[before - 1];
}

std::optional<Eigen::Vector3d> PointingTrack::at(const ModifiedJulianDate& epoch) const {
    if (memo && host && target) return memo->at(*this, epoch);
    return from_ephemerides(epoch);
}

std::optional<Eigen::Vector3d> PointingTrack::from_ephemerides(const ModifiedJulianDate& epoch) const {
    if (!host || !target) return fixed;
    const auto h = host->get_position_at_epoch(epoch);
    const auto t = target->get_position_at_epoch(epoch);
    if (!h || !t) return std::nullopt;
    const Eigen::Vector3d d = t->to_eigen() - h->to_eigen();
    const double r = d.norm();
    if (!(r > 0.0 && std::isfinite(r))) return std::nullopt;
    return Eigen::Vector3d(d / r);
}

std::optional<Eigen::Vector3d> PointingMemo::at(const PointingTrack& track, const ModifiedJulianDate& epoch) {
    const Key key{track.host, track.target, epoch.days, epoch.nanoseconds, epoch.time_system};
    if (const auto found = known_.find(key); found != known_.end()) return found->second;
    if (known_.size() >= LIMIT) known_.clear();
    return known_.emplace(key, track.from_ephemerides(epoch)).first->second;
}

std::size_t PointingMemo::Hash::operator()(const Key& key) const {
    std::size_t h = std::hash<const void*>{}(std::get<0>(key));
    const auto mix = [&](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>{}(std::get<1>(key)));
    mix(std::hash<std::int64_t>{}(std::get<2>(key)));
    mix(std::hash<std::int64_t>{}(std::get<3>(key)));
    mix(static_cast<std::size_t>(std::get<4>(key)));
    return h;
}

OccupiedInterval occupied_interval(const PointingTrack& track, const ModifiedJulianDate& start,
                                   const ModifiedJulianDate& end) {
    return {start, end, track.at(start), track.at(end)};
}

std::optional<Slot> earliest_slot(std::span<const bodies::SensorAccess> windows,
                                  std::span<const OccupiedInterval> looks, const TimeSpan& duration,
                                  const PointingTrack& track,
                                  const std::optional<bodies::SensorSteeringConstraints>& steering,
                                  const std::optional<ModifiedJulianDate>& floor,
                                  const std::optional<ModifiedJulianDate>& ceiling, WalkTrace* trace) {
    // Every turn takes at least the settling and setup time, so a look starting within that much
    // of the slot's end is passed without working out the turn: through a busy stretch the walk
    // then costs comparisons only.
    const TimeSpan least = steering_gap(steering, 0.0);
    // No turn takes longer than a half turn: a neighbour that far away needs no line of sight.
    const TimeSpan most = steering_gap(steering, std::numbers::pi);
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const bodies::SensorAccess& window = windows[w];
        ModifiedJulianDate start = window.start_epoch;
        if (floor) {
            if (!(*floor < window.end_epoch)) continue;
            start = std::max(start, *floor);
        }
        // `next` is the first look not known to lie before the slot; it only moves forward, and
        // the start only grows, so the walk passes each look at most once.
        std::size_t next = looks_starting_before(looks, start);
        std::size_t chasing = looks.size();  // the look the start is catching up from
        CatchUp chase;
        // The states that owe nothing to how the walk came to them: a window entered at its
        // start, and a look passed (the start then lies at its end plus the least turn, and the
        // next chase is from a later look, so it starts afresh).
        const auto settled = [&] {
            if (trace) trace->settled.emplace_back(w, next, start);
        };
        if (trace && !trace->first) trace->first = {w, start, static_cast<std::ptrdiff_t>(next) - 1};
        if (!floor || !(window.start_epoch < *floor)) settled();
        while (true) {
            // Windows come in time order: past the ceiling no later one can serve.
            if (ceiling && *ceiling < start) return std::nullopt;
            const ModifiedJulianDate end = start.add_span(duration);
            if (end > window.end_epoch) break;
            while (next < looks.size() && looks[next].start < start) ++next;
            if (next < looks.size() && looks[next].start < end.add_span(least)) {
                start = std::max(start, looks[next].end.add_span(least));
                ++next;
                settled();
                continue;
            }
            if (next > 0 && start < looks[next - 1].end.add_span(most)) {
                // The turn from where the look before ends to where the target is at the start.
                const OccupiedInterval& before = looks[next - 1];
                const ModifiedJulianDate ready =
                    before.end.add_span(repointing_gap(steering, before.end_pointing, track.at(start)));
                if (ready > start) {
                    if (chasing != next - 1) chase = {};
                    chasing = next - 1;
                    start = chase.next(start, ready);
                    continue;
                }
            }
            if (next == looks.size()) return Slot{start, end};
            // The turn from where the target is at the end to where the look after starts.
            const OccupiedInterval& after = looks[next];
            if (!(after.start < end.add_span(most)) ||
                !(after.start < end.add_span(repointing_gap(steering, track.at(end), after.start_pointing))))
                return Slot{start, end};
            // No room before the look after: the slot can only follow it.
            start = std::max(start, after.end.add_span(least));
            ++next;
            settled();
        }
    }
    return std::nullopt;
}

std::variant<Slot, SlotFailure> find_slot(const PlacementCandidate& candidate, std::span<const OccupiedInterval> looks,
                                          const std::optional<bodies::SensorSteeringConstraints>& steering) {
    if (const auto* failure = std::get_if<SlotFailure>(&candidate.duration)) return *failure;
    const std::optional<ModifiedJulianDate>& floor = candidate.earliest_start;
    if (auto slot = earliest_slot(candidate.windows, looks, std::get<TimeSpan>(candidate.duration),
                                  candidate.line_of_sight, steering, floor, candidate.latest_start))
        return *slot;
    const bool any_window = floor ? std::ranges::any_of(candidate.windows,
                                                        [&](const bodies::SensorAccess& w) { return *floor < w.end_epoch; })
                                  : !candidate.windows.empty();
    if (any_window) return SlotFailure{FailureKind::NoSlotInWindows, NO_SLOT_IN_WINDOWS};
    return SlotFailure{FailureKind::NoAccessWindow, NO_ACCESS_WINDOW};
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
