/*
 * Builds a reusable scheduling context for a sensor network, a target list and a horizon. The
 * horizon is checked first. Then targets, deduplicated by id, and observer satellites are
 * propagated together in one batch at 60 s steps. Targets that fail are dropped and recorded,
 * while an observer that fails ends the build. The surviving targets share one sampled grid.
 * Ground stations and observer satellites each get an access grid on it, and every (host sensor,
 * target) pair is evaluated in parallel. The pairs are indexed by (sensor id, target id) for the
 * lookup functions at the end.
 */
#include "events/sensor_schedule/scheduling_context.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "bodies/constellation/constellation.hpp"
#include "bodies/satellite/satellite_identity.hpp"
#include "bodies/sensor/observer_ephemeris.hpp"
#include "bodies/sensor/shared_access_context.hpp"
#include "bodies/window_end.hpp"
#include "common/float_text.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::events {
namespace {

using time::ModifiedJulianDate;

constexpr std::string_view LOG_TARGET = "tarvelo::bodies::sensor_network";
// 86400 s times 1e9 ns; turns the nanoseconds field of an epoch into a fraction of a day.
constexpr double NANOSECONDS_PER_DAY = 8.64e13;
constexpr double PRELOAD_STEP_SECONDS = 60.0;

// After preloading, `targets`, `target_handles` and `target_ids` share indices and hold only
// targets that propagated. `keyed` holds every successful propagation, observers included, and
// `skipped` holds the ids of targets that failed.
struct Preload {
    std::vector<const elements::Ephemeris*> targets;  // distinct, propagated, first-occurrence order
    std::vector<std::shared_ptr<const elements::Ephemeris>> target_handles;  // beside `targets`
    std::vector<std::string> target_ids;              // the satellites' ids, beside `targets`
    std::map<std::string, std::shared_ptr<const elements::Ephemeris>> keyed;  // "t:" id, "o:" index
    std::set<std::string> skipped;
};

// Failing targets are logged and skipped. When observers fail, the error text of the smallest
// failing key by string order is returned, so the reported failure does not depend on the order of
// the batch rows; for example "o:10" is chosen over "o:2".
std::expected<Preload, std::string> preload_ephemerides(std::span<const bodies::Satellite> observers,
                                                        std::span<const bodies::Satellite* const> targets,
                                                        const ModifiedJulianDate& start,
                                                        const ModifiedJulianDate& end) {
    std::vector<bodies::Satellite> clones;
    std::vector<std::string> keys;
    std::set<std::string> seen;
    std::vector<std::string> distinct;
    for (const bodies::Satellite* target : targets) {
        // Only the first satellite with a given id is cloned and propagated; for targets [A, B, A]
        // the batch holds A and B.
        if (!seen.insert(target->id).second) continue;
        clones.push_back(target->clone_for_window(start, end));
        keys.push_back("t:" + target->id);
        distinct.push_back(target->id);
    }
    // Observers are keyed by position in the span, not by id, so two observers sharing an id still
    // get separate ephemerides.
    for (std::size_t i = 0; i < observers.size(); ++i) {
        clones.push_back(observers[i].clone_for_window(start, end));
        keys.push_back(fmt::format("o:{}", i));
    }
    std::vector<std::pair<std::string, const bodies::Satellite*>> members;
    // Pointers into `clones` are taken only after every push_back, because a later push_back could
    // reallocate the vector and invalidate them.
    for (std::size_t i = 0; i < clones.size(); ++i) members.emplace_back(keys[i], &clones[i]);
    auto outcomes = bodies::Constellation::batch_ephemeris(members, start, end,
                                                           time::TimeSpan::from_seconds(PRELOAD_STEP_SECONDS),
                                                           parallel::DevicePreference::CPU);
    Preload preload;
    std::optional<std::pair<std::string, std::string>> observer_failure;  // (key, text)
    for (auto& row : outcomes) {
        // Each row's satellite_id is read as the member key passed in, "t:" or "o:" prefixed.
        const std::string& key = row.satellite_id;
        if (row.outcome) {
            preload.keyed.emplace(key, std::make_shared<const elements::Ephemeris>(std::move(*row.outcome)));
        } else if (key.starts_with("t:")) {
            TARVELO_DEBUG(LOG_TARGET, "Skipped target {} in scheduler ephemeris preload: {}", key.substr(2),
                          row.outcome.error().message());
            preload.skipped.insert(key.substr(2));
        } else if (!observer_failure || key < observer_failure->first) {
            observer_failure.emplace(key, row.outcome.error().message());
        }
    }
    if (observer_failure) return std::unexpected(observer_failure->second);
    // n counts distinct target ids and k counts those whose propagation failed; n - k targets go
    // on to access evaluation.
    const std::size_t n = distinct.size();
    const std::size_t k = preload.skipped.size();
    if (k == 0) {
        TARVELO_INFO(LOG_TARGET, "scheduler ephemeris preload: {}/{} targets propagated", n, n);
    } else {
        TARVELO_WARN(LOG_TARGET, "scheduler ephemeris preload: {}/{} targets propagated, {} skipped", n - k, n, k);
    }
    for (const std::string& id : distinct) {
        const auto found = preload.keyed.find("t:" + id);
        // A target is kept only when its ephemeris exists and it was not marked skipped.
        if (found == preload.keyed.end() || preload.skipped.contains(id)) continue;
        preload.targets.push_back(found->second.get());
        preload.target_handles.push_back(found->second);
        preload.target_ids.push_back(id);
    }
    return preload;
}

// One sensor platform: its ephemeris, the access grid built from that ephemeris, and the sensors
// it carries.
struct Host {
    std::shared_ptr<const elements::Ephemeris> ephemeris;
    const bodies::SensorAccessGrid* grid;
    std::span<const bodies::Sensor> sensors;
};

// The line of sight from host to target is computed for each grid sample and becomes the boresight
// track. Both margin evaluators feed evaluate_sensor_access_pair. If that fails, the pair is still
// returned with no windows, spanning the grid, after a warning. Otherwise it takes the report's
// windows and span and records range and unit direction at the first window's start.
AccessPair evaluate_pair(const Host& host, const bodies::Sensor& sensor,
                         const std::shared_ptr<const elements::Ephemeris>& target_handle, const std::string& target_id,
                         std::span<const Eigen::Vector3d> target_positions) {
    const elements::Ephemeris& target = *target_handle;
    const bodies::SensorAccessGrid& grid = *host.grid;
    // The sensor is pointed at the target: the boresight follows the line of sight.
    std::vector<std::optional<Eigen::Vector3d>> track;
    track.reserve(grid.sample_count());
    for (std::size_t k = 0; k < grid.sample_count(); ++k) {
        // target_positions must be indexed by the same sample k as the grid's observer positions;
        // a non-finite difference leaves that sample without a boresight.
        const Eigen::Vector3d d = target_positions[k] - grid.observer_positions[k];
        track.push_back(d.allFinite() ? std::optional(d) : std::nullopt);
    }
    const bodies::EpochMargin margin{*host.ephemeris, target, grid, bodies::TrackedBoresight{&target}, nullptr,
                                     sensor.constraints};
    const bodies::SampleMargin sample{grid, target_positions, target, track, nullptr, sensor.constraints};
    // The span defaults to the whole grid and is replaced by the report's span on success.
    AccessPair pair{std::nullopt, sensor.id, target_id, {}, sensor.constraints, grid.start, grid.end, host.ephemeris,
                    target_handle};
    auto report = bodies::evaluate_sensor_access_pair(margin, sample);
    if (!report) {
        TARVELO_WARN(LOG_TARGET, "scheduler access: sensor {} target {} has no windows: {}", sensor.id,
                     target_id, report.error());
        return pair;
    }
    pair.windows = std::move(report->accesses);
    pair.start = report->start;
    pair.end = report->end;
    if (pair.windows.empty()) return pair;
    const auto& first = pair.windows.front().start_epoch;
    const auto h = host.ephemeris->get_position_at_epoch(first);
    const auto t = target.get_position_at_epoch(first);
    if (h && t) {
        const Eigen::Vector3d d = t->to_eigen() - h->to_eigen();
        const double rho = d.norm();
        // A zero or non-finite range leaves the line of sight empty. For example, d = (3, 4, 0) km
        // gives range 5 and direction (0.6, 0.8, 0).
        if (d.squaredNorm() > 0.0 && std::isfinite(rho)) pair.initial_line_of_sight = InitialLineOfSight{rho, d / rho};
    }
    return pair;
}

// The returned pointer points into context.accesses and is null for an unknown pair.
const AccessPair* find_pair(const SensorSchedulingContext& context, const std::string& sensor_id,
                            const std::string& target_id) {
    const auto found = context.pair_index.find({sensor_id, target_id});
    return found == context.pair_index.end() ? nullptr : &context.accesses[found->second];
}

}  // namespace

// The span is computed in days as doubles. For example, start {60000 d, 0 ns} and end {60366 d,
// 4.32e13 ns} give 366.5 days, which exceeds the limit. An end equal to start passes with a zero
// span.
std::expected<ModifiedJulianDate, std::string> validate_scheduling_horizon(const ModifiedJulianDate& start,
                                                                           const ModifiedJulianDate& end_epoch) {
    const auto last = bodies::end_in_start_system(start, end_epoch);
    if (!last) return std::unexpected(last.error().message());
    const auto& end = *last;
    if (end < start) return std::unexpected("scheduling horizon end epoch must be >= start epoch");
    const double span = (static_cast<double>(end.days) + static_cast<double>(end.nanoseconds) / NANOSECONDS_PER_DAY) -
                        (static_cast<double>(start.days) + static_cast<double>(start.nanoseconds) / NANOSECONDS_PER_DAY);
    if (!std::isfinite(span) || span > MAX_SCHEDULING_HORIZON_DAYS)
        return std::unexpected(fmt::format(
            "scheduling horizon of {} days exceeds the maximum of {} days; split a longer campaign into successive "
            "schedule calls",
            text::plain(span), text::plain(MAX_SCHEDULING_HORIZON_DAYS)));
    return end;
}

std::expected<void, std::string> check_targets_match_context(const SensorSchedulingContext& context,
                                                             const bodies::SensorNetwork& network,
                                                             std::span<const bodies::Satellite* const> targets) {
    // The targets are first checked against each other and against the network's own satellites.
    if (auto distinct = bodies::check_distinct_network_satellites(network, targets); !distinct) return distinct;
    for (const bodies::Satellite* target : targets) {
        const auto found = context.target_identities.find(target->id);
        // Ids the context never saw pass; only ids it was prepared with are compared.
        if (found == context.target_identities.end()) continue;
        const auto& prepared = found->second;
        // The stored identity, pointing into the context's optionals, is compared against the live
        // satellite's identity.
        const bodies::SatelliteIdentity pair[] = {
            {target->id, prepared.catalogue_number, prepared.tle ? &*prepared.tle : nullptr,
             prepared.state ? &*prepared.state : nullptr},
            bodies::SatelliteIdentity::of(*target)};
        if (auto distinct = bodies::check_distinct_identities(pair); !distinct) return distinct;
    }
    return {};
}

std::expected<SensorSchedulingContext, std::string> prepare_scheduling_context(
    const bodies::SensorNetwork& network, std::span<const bodies::Satellite* const> targets,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end_epoch) {
    const auto horizon_end = validate_scheduling_horizon(start, end_epoch);
    if (!horizon_end) return std::unexpected(horizon_end.error());
    const auto& end = *horizon_end;
    if (auto distinct = bodies::check_distinct_network_satellites(network, targets); !distinct)
        return std::unexpected(distinct.error());
    // The horizon end used from here on is the converted one, in start's time system.
    auto preload = preload_ephemerides(network.observer_satellites, targets, start, end);
    if (!preload) return std::unexpected(preload.error());

    // The shared grid is built over the surviving targets only, so its target_positions index
    // matches preload->targets and the work items' target index.
    auto shared = bodies::SharedAccessContext::build(preload->targets, {}, start, end);
    if (!shared) return std::unexpected(shared.error());
    std::vector<std::shared_ptr<const elements::Ephemeris>> stations;
    stations.reserve(network.ground_stations.size());
    for (const bodies::GroundStation& station : network.ground_stations) {
        const auto x = station.position().to_earth_fixed();
        auto site = bodies::earth_fixed_observer_on_grid(Eigen::Vector3d(x[0], x[1], x[2]), *shared);
        // An empty earth-fixed ephemeris for any ground station fails the whole preparation.
        if (site.states.empty()) return std::unexpected("failed to build earth-fixed observer ephemeris");
        stations.push_back(std::make_shared<const elements::Ephemeris>(std::move(site)));
    }
    // Shadow data is requested for a host only when at least one of its sensors forbids working in
    // eclipse.
    const auto needs_shadow = [](std::span<const bodies::Sensor> sensors) {
        for (const auto& sensor : sensors)
            if (!sensor.constraints.allow_sensor_eclipse) return true;
        return false;
    };
    std::vector<bodies::SensorAccessGrid> grids;
    std::vector<Host> hosts;
    // This reserve equals the number of grids pushed, so the vector never reallocates and each
    // Host's `&grids.back()` stays valid.
    grids.reserve(network.ground_stations.size() + network.observer_satellites.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        grids.push_back(bodies::SensorAccessGrid::build(*stations[i], *shared, false,
                                                        needs_shadow(network.ground_stations[i].sensors)));
        hosts.push_back({stations[i], &grids.back(), network.ground_stations[i].sensors});
    }
    for (std::size_t i = 0; i < network.observer_satellites.size(); ++i) {
        // at() cannot throw here: any observer that failed to propagate already ended preparation
        // with an error.
        const auto& own = preload->keyed.at(fmt::format("o:{}", i));
        grids.push_back(bodies::SensorAccessGrid::build(*own, *shared, false,
                                                        needs_shadow(network.observer_satellites[i].sensors)));
        hosts.push_back({own, &grids.back(), network.observer_satellites[i].sensors});
    }

    struct WorkItem {
        const Host* host;
        const bodies::Sensor* sensor;
        std::size_t target;
    };
    std::vector<WorkItem> items;
    // One item per host, sensor and target; for example, hosts carrying 3 sensors in total and 4
    // targets give 12 items.
    for (const Host& host : hosts)
        for (const bodies::Sensor& sensor : host.sensors)
            for (std::size_t t = 0; t < preload->targets.size(); ++t) items.push_back({&host, &sensor, t});

    SensorSchedulingContext context;
    context.accesses = parallel::parallel_map<AccessPair>(items.size(), [&](std::size_t i) {
        const WorkItem& item = items[i];
        // Every lambda call reads the shared preload and shared data without writing to them.
        return evaluate_pair(*item.host, *item.sensor, preload->target_handles[item.target], preload->target_ids[item.target],
                             shared->target_positions[item.target]);
    });
    // try_emplace keeps the first index, so when two sensors share an id, lookups return the pair
    // listed first in accesses.
    for (std::size_t i = 0; i < context.accesses.size(); ++i)
        context.pair_index.try_emplace({context.accesses[i].sensor_id, context.accesses[i].target_id}, i);
    context.start = start;
    context.end = end;
    context.skipped_targets = std::move(preload->skipped);
    // Identities are recorded for every target id passed in, skipped ones included; with duplicate
    // ids, the first satellite's identity is kept.
    for (const bodies::Satellite* target : targets)
        context.target_identities.try_emplace(target->id, SensorSchedulingContext::TargetIdentity{
                                                              target->catalogue_number(), target->tle,
                                                              target->cartesian_state});
    for (std::size_t i = 0; i < network.observer_satellites.size(); ++i) {
        const auto found = preload->keyed.find(fmt::format("o:{}", i));
        if (found != preload->keyed.end()) context.ephemerides[network.observer_satellites[i].id] = found->second;
    }
    // This loop runs after the observers, so a target sharing an id with an observer replaces the
    // observer's entry. Skipped targets have no "t:" key and get no ephemeris.
    for (const auto& [key, ephemeris] : preload->keyed)
        if (key.starts_with("t:")) context.ephemerides[key.substr(2)] = ephemeris;
    return context;
}

const AccessPair* pair_access_windows(const SensorSchedulingContext& context, const std::string& sensor_id,
                                      const std::string& target_id) {
    return find_pair(context, sensor_id, target_id);
}

std::optional<double> first_window_slant_range(const SensorSchedulingContext& context, const std::string& sensor_id,
                                               const std::string& target_id) {
    const AccessPair* pair = find_pair(context, sensor_id, target_id);
    // The range is empty when the pair has no windows or the line of sight could not be formed.
    if (!pair || !pair->initial_line_of_sight) return std::nullopt;
    return pair->initial_line_of_sight->range;
}

std::optional<Eigen::Vector3d> pair_look_direction(const SensorSchedulingContext& context,
                                                   const std::string& sensor_id, const std::string& target_id) {
    const AccessPair* pair = find_pair(context, sensor_id, target_id);
    if (!pair || !pair->initial_line_of_sight) return std::nullopt;
    return pair->initial_line_of_sight->direction;
}

}  // namespace tarvelo::events
