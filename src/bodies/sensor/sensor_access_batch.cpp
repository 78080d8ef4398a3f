/*
 * Computes sensor access windows for one observer against many targets, or for one ephemeris host
 * against one target. run_batch builds an Earth-fixed observer ephemeris from the origin state and
 * picks the boresight source. A tracking ephemeris takes precedence over a fixed pointing. It then
 * builds one sample grid and one boresight track. Each target is evaluated as its own pool task
 * against that shared grid, and the windows are concatenated in target order. The two public batch
 * entry points only turn pointing angles into unit vectors before calling run_batch.
 * ephemeris_sensor_access clips to the span both ephemerides cover and evaluates the single pair
 * directly.
 */
#include "bodies/sensor/sensor_access_batch.hpp"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "bodies/sensor/observer_ephemeris.hpp"
#include "bodies/window_end.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {
namespace {

// Shared by every log line in this file, so entry, exit and per-target lines can be filtered
// together.
constexpr std::string_view ACCESS_BATCH_LOG_TARGET = "tarvelo::elements::ephemeris";

// Wall time since t0 in seconds with six decimals, e.g. "0.012345s".
std::string batch_elapsed_since(std::chrono::steady_clock::time_point t0) {
    return fmt::format("{:.6f}s", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// One boresight per grid sample, shared read-only by every target.
std::vector<std::optional<Eigen::Vector3d>> boresight_track(const SensorAccessGrid& grid,
                                                            const BoresightSource& source) {
    // Entry k pairs with grid.epochs[k] and grid.observer_positions[k]. An empty entry marks a
    // sample with no usable boresight.
    std::vector<std::optional<Eigen::Vector3d>> track;
    track.reserve(grid.sample_count());
    for (std::size_t k = 0; k < grid.sample_count(); ++k) {
        const Eigen::Vector3d& o = grid.observer_positions[k];
        // An inertial direction is repeated unchanged at every sample. A horizon direction is
        // rebuilt from each observer position because the local frame turns with the site.
        if (const auto* inertial = std::get_if<InertialBoresight>(&source)) {
            track.emplace_back(inertial->direction);
        } else if (const auto* horizon = std::get_if<HorizonBoresight>(&source)) {
            track.push_back(horizon_boresight(o, horizon->east_north_up));
        } else if (const auto* tracked = std::get_if<TrackedBoresight>(&source)) {
            // Tracking points from the observer to the tracked object. If the tracked ephemeris
            // has no state at that epoch, the sample gets no boresight.
            const auto s = tracked->tracked->get_state_at_epoch(grid.epochs[k]);
            track.push_back(s ? std::optional<Eigen::Vector3d>(s->position.to_eigen() - o) : std::nullopt);
        } else {
            // Any other source uses the observer position vector itself as the boresight.
            track.emplace_back(o);
        }
    }
    return track;
}

std::expected<SensorAccessReport, std::string> run_batch(const elements::CartesianState& origin,
                                                         const std::optional<BoresightSource>& fixed,
                                                         const char* missing_bore,
                                                         std::span<const elements::Ephemeris> targets,
                                                         const time::ModifiedJulianDate& start,
                                                         const time::ModifiedJulianDate& end,
                                                         const SensorConstraints& constraints,
                                                         const elements::Ephemeris* tracking) {
    // The observer ephemeris is built before the boresight is resolved, so its errors are reported
    // ahead of a missing pointing.
    auto observer = earth_fixed_observer_ephemeris(origin, start, end);
    if (!observer) return std::unexpected(observer.error());
    BoresightSource source;
    // A tracking ephemeris overrides any fixed pointing. missing_bore is returned only when
    // neither is available.
    if (tracking) {
        source = TrackedBoresight{tracking};
    } else if (fixed) {
        source = *fixed;
    } else {
        return std::unexpected(missing_bore);
    }

    const auto t0 = std::chrono::steady_clock::now();
    TARVELO_INFO(ACCESS_BATCH_LOG_TARGET, "Ephemeris::sensor_access_batch: entry observer={} targets={} window=[{}, {}]",
                 observer->satellite_id, targets.size(), start.debug(), end.debug());
    // Passes true exactly when the constraints forbid sensor eclipse.
    auto grid = SensorAccessGrid::build_owned(*observer, start, end, nullptr, !constraints.allow_sensor_eclipse);
    if (!grid) return std::unexpected(grid.error());
    // Built once, before the parallel section, so every task reads the same track without copying
    // or locking.
    const auto track = boresight_track(*grid, source);

    auto per_target = parallel::parallel_map<std::vector<SensorAccess>>(targets.size(), [&](std::size_t i) {
        const auto started = std::chrono::steady_clock::now();
        const elements::Ephemeris& target = targets[i];
        const EpochMargin margin{*observer, target, *grid, source, nullptr, constraints};
        const SampleMargin sample{*grid, {}, target, track, nullptr, constraints};
        // A failing target keeps its neighbours' results: it ends with no windows and a warning.
        std::expected<SensorAccessReport, std::string> report = std::unexpected(std::string());
        try {
            report = evaluate_sensor_access_pair(margin, sample);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
        }
        // A failed target contributes an empty window list, so the other targets' results are
        // unaffected.
        if (!report) {
            TARVELO_WARN(ACCESS_BATCH_LOG_TARGET, "Ephemeris::sensor_access_batch: target={} panicked after {}: {}",
                         target.satellite_id, batch_elapsed_since(started), "panicked with non-string payload");
            return std::vector<SensorAccess>{};
        }
        TARVELO_DEBUG(ACCESS_BATCH_LOG_TARGET, "Ephemeris::sensor_access_batch: target={} accesses={} elapsed={}",
                      target.satellite_id, report->accesses.size(), batch_elapsed_since(started));
        return std::move(report->accesses);
    });

    // The report carries the requested start and end, not the observer ephemeris's own span.
    SensorAccessReport result{{}, constraints, start, end};
    std::size_t total = 0;
    // Windows are counted first so the exit log can report the total and the result can be
    // reserved in one allocation.
    for (const auto& windows : per_target) total += windows.size();
    TARVELO_INFO(ACCESS_BATCH_LOG_TARGET, "Ephemeris::sensor_access_batch: exit observer={} targets={} accesses={} elapsed={} threads={}",
                 observer->satellite_id, targets.size(), total, batch_elapsed_since(t0), parallel::get_thread_count());
    result.accesses.reserve(total);
    // Concatenated target by target, so all windows of target 0 come before those of target 1.
    for (auto& windows : per_target)
        for (auto& w : windows) result.accesses.push_back(std::move(w));
    return result;
}

}  // namespace

std::expected<SensorAccessReport, std::string> ephemeris_sensor_access(const elements::Ephemeris& host,
                                                                       const elements::Ephemeris& target,
                                                                       const BoresightSource& boresight,
                                                                       const SensorConstraints& constraints) {
    // Both emptiness checks must run before front() and back() are called below.
    if (host.states.empty()) return std::unexpected("observer ephemeris is empty");
    if (target.states.empty()) return std::unexpected("target ephemeris is empty");
    // The common span by instants: the target's ends are written in the host's time system.
    const auto target_first = end_in_start_system(host.states.front().epoch, target.states.front().epoch);
    const auto target_last = end_in_start_system(host.states.front().epoch, target.states.back().epoch);
    if (!target_first) return std::unexpected(target_first.error().message());
    if (!target_last) return std::unexpected(target_last.error().message());
    // Intersection of the two spans. Example: a host over [0, 10] and a target over [2, 12] give
    // [2, 10].
    const auto start = std::max(host.states.front().epoch, *target_first);
    const auto end = std::min(host.states.back().epoch, *target_last);
    // Disjoint or touching coverage returns an empty report without building a grid. Example: host
    // [0, 5] and target [6, 9] give start 6 and end 5.
    if (!(start < end)) return SensorAccessReport{{}, constraints, start, end};
    // The host ephemeris itself stands in as the observer, with no Earth-fixed conversion.
    auto grid = SensorAccessGrid::build_owned(host, start, end, nullptr, !constraints.allow_sensor_eclipse);
    if (!grid) return std::unexpected(grid.error());
    const auto track = boresight_track(*grid, boresight);
    const EpochMargin margin{host, target, *grid, boresight, nullptr, constraints};
    const SampleMargin sample{*grid, {}, target, track, nullptr, constraints};
    return evaluate_sensor_access_pair(margin, sample);
}

std::expected<SensorAccessReport, std::string> sensor_access_batch(const elements::TopocentricState& state,
                                                                   std::span<const elements::Ephemeris> targets,
                                                                   const time::ModifiedJulianDate& start,
                                                                   const time::ModifiedJulianDate& end,
                                                                   const SensorConstraints& constraints,
                                                                   const elements::Ephemeris* tracking) {
    std::optional<BoresightSource> fixed;
    const auto& e = state.elements;
    // Both angles are needed. If either is missing, fixed stays empty and only a tracking
    // ephemeris can supply the boresight.
    if (e.right_ascension && e.declination) {
        const double a = *e.right_ascension, d = *e.declination;
        // Unit vector from right ascension a and declination d. Example: a = 0 and d = 0 give (1,
        // 0, 0), and d = pi/2 gives (0, 0, 1).
        fixed = InertialBoresight{Eigen::Vector3d(std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d))};
    }
    return run_batch(state.origin_state, fixed, "inertial bore requires right_ascension and declination", targets,
                     start, end, constraints, tracking);
}

std::expected<SensorAccessReport, std::string> sensor_access_batch_horizon(const elements::HorizonState& state,
                                                                           std::span<const elements::Ephemeris> targets,
                                                                           const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end,
                                                                           const SensorConstraints& constraints,
                                                                           const elements::Ephemeris* tracking) {
    const double a = state.elements.azimuth, h = state.elements.elevation;
    // East, north, up components, with azimuth measured from north toward east. Example: a = 0 and
    // h = 0 give (0, 1, 0), a = pi/2 gives (1, 0, 0), and h = pi/2 gives (0, 0, 1).
    const BoresightSource fixed =
        HorizonBoresight{Eigen::Vector3d(std::cos(h) * std::sin(a), std::cos(h) * std::cos(a), std::sin(h))};
    // The missing-boresight text is empty because fixed is always set here.
    return run_batch(state.origin_state, fixed, "", targets, start, end, constraints, tracking);
}

}  // namespace tarvelo::bodies
