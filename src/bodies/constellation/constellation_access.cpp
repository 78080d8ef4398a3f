/*
 * Builds access results over a whole constellation: it gathers deep copies of the members' cached
 * ephemerides in sorted key order, wraps a caller-supplied sensor-access run with timing logs, and
 * computes horizon passes of every member over ground sites. The horizon report validates the
 * request, builds one observer grid, and walks the sites in batches. For each batch it recomputes
 * the observer states on that grid and maps contiguous chunks of members over the pool through the
 * parallel body. It then merges chunk results back by member index, keeping each member's first
 * failure, and finally sorts the windows.
 */
#include "bodies/constellation/constellation_access.hpp"

#include <algorithm>
#include <chrono>
#include <compare>

#include <fmt/format.h>

#include "bodies/constellation/member_identity.hpp"
#include "common/log.hpp"
#include "parallel/pool.hpp"

namespace tarvelo::bodies {
namespace {

constexpr std::string_view ELEMENTS_LOG = "tarvelo::elements";
constexpr std::string_view CONSTELLATION_LOG = "tarvelo::bodies::constellation";

// ["a", "b"]
std::string debug_list(std::span<const std::string> ids) {
    std::string out = "[";
    // The separator goes before every entry but the first, so an empty span yields "[]" and two
    // ids yield ["a", "b"].
    for (std::size_t i = 0; i < ids.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", ids[i]);
    return out + "]";
}

// A duration as a decimal number with the unit s, ms, µs or ns.
std::string elapsed_since(std::chrono::steady_clock::time_point t0) {
    // The unit is picked by magnitude: 0.0025 s fails the 1 s test and passes 1e-3, giving
    // "2.5ms".
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s >= 1.0) return fmt::format("{}s", s);
    if (s >= 1e-3) return fmt::format("{}ms", s * 1e3);
    if (s >= 1e-6) return fmt::format("{}µs", s * 1e6);
    return fmt::format("{}ns", s * 1e9);
}

}  // namespace

std::expected<SensorAccessReport, std::string> sensor_access_to_constellation(
    const Constellation& constellation, std::string_view log_target, std::string_view prefix,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, bool tracking,
    const std::function<std::expected<SensorAccessReport, std::string>(std::span<const elements::Ephemeris>)>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t count = constellation.satellites.size();
    TARVELO_INFO(log_target, "{}entry sat_count={} window=[{}, {}] tracking={}", prefix, count, start.debug(),
                 end.debug(), tracking);
    // Duplicate identities are refused before any ephemeris is copied, so a failing check costs no
    // copies.
    if (auto distinct = check_distinct_members(MemberName::CachedEphemerisId, constellation); !distinct)
        return std::unexpected(distinct.error());
    auto ephemerides = collect_sorted_constellation_ephemerides(constellation);
    if (!ephemerides) {
        TARVELO_WARN(log_target, "{}failed to collect ephemerides after {}: {}", prefix, elapsed_since(t0),
                     ephemerides.error());
        return std::unexpected(ephemerides.error());
    }
    // `run` sees the copies in ascending key order; its error is logged with the elapsed time and
    // returned unchanged.
    auto report = run(*ephemerides);
    if (!report) {
        TARVELO_WARN(log_target, "{}error after {}: {}", prefix, elapsed_since(t0), report.error());
        return report;
    }
    TARVELO_INFO(log_target, "{}exit sat_count={} accesses={} elapsed={}", prefix, count, report->accesses.size(),
                 elapsed_since(t0));
    return report;
}

std::expected<std::vector<elements::Ephemeris>, std::string> collect_sorted_constellation_ephemerides(
    const Constellation& constellation) {
    // Sorting first fixes both the order of the output and which key the error names: the smallest
    // key that lacks a cache.
    const std::vector<std::string> ids = constellation.sorted_keys();
    std::vector<std::string> missing;
    for (const auto& id : ids)
        if (!constellation.satellites.at(id).ephemeris) missing.push_back(id);
    if (!missing.empty()) {
        TARVELO_WARN(ELEMENTS_LOG, "collect_sorted_constellation_ephemerides: {} satellite(s) missing cached ephemeris: {}",
                     missing.size(), debug_list(missing));
        return std::unexpected(fmt::format(
            "satellite '{}' has no cached ephemeris; call cache_ephemeris(start, end, ...) first", missing.front()));
    }
    TARVELO_DEBUG(ELEMENTS_LOG, "collect_sorted_constellation_ephemerides: collected {} ephemerides {}", ids.size(),
                  debug_list(ids));
    std::vector<elements::Ephemeris> out;
    out.reserve(ids.size());
    // Dereferencing copies each cached Ephemeris, so the result does not depend on the members'
    // shared pointers afterwards.
    for (const auto& id : ids) out.push_back(*constellation.satellites.at(id).ephemeris);
    return out;
}

std::vector<std::expected<std::vector<HorizonAccess>, std::string>> constellation_horizon_access_parallel_body(
    std::span<const Satellite* const> chunk, const ConstellationHorizonContext& context) {
    std::vector<std::expected<std::vector<HorizonAccess>, std::string>> outcomes;
    outcomes.reserve(chunk.size());
    const auto& states = context.grid.observer_states;
    const auto& window = context.empty_report;
    for (const Satellite* member : chunk) {
        parallel::checkpoint();  // a chunk holds a worker's share of thousands of members
        std::optional<HorizonStateTable> table;
        // Only members that propagate cheaply over the window get a precomputed state table; the
        // others pass a null table. A batch with no observer states gets an empty table instead of
        // a built one.
        if (propagates_cheaply(*member, window.start, window.end))
            table = states.empty() ? HorizonStateTable{}
                                   : horizon_state_table(*member, context.grid.context.grid_epochs);
        std::vector<HorizonAccess> windows;
        std::optional<std::string> failure;
        // The loop stops at the first site that fails, and the windows already gathered for this
        // member are discarded in favour of that error.
        for (std::size_t i = 0; i < context.observers.size() && !failure; ++i) {
            parallel::checkpoint();  // one member against a grid of tens of thousands of sites runs for seconds
            auto report = get_horizon_access_report(context.observers[i], *member, states[i],
                                                    table ? &*table : nullptr, window, context.grid.context.teme_to_itrf);
            if (!report) {
                failure = report.error();
                break;
            }
            for (auto& access : report->accesses) windows.push_back(std::move(access));
        }
        if (failure) {
            outcomes.emplace_back(std::unexpected(std::move(*failure)));
        } else {
            outcomes.emplace_back(std::move(windows));
        }
    }
    return outcomes;
}

std::expected<HorizonAccessReport, std::string> constellation_horizon_access_report(
    const Constellation& constellation, std::span<const elements::GeodeticPosition> observers,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double min_elevation,
    const time::TimeSpan& min_duration) {
    // The request is validated and identities checked before the observer grid is built.
    if (auto valid = check_horizon_request(observers, "observers", min_elevation); !valid)
        return std::unexpected(valid.error());
    if (auto distinct = check_distinct_members(MemberName::SatelliteId, constellation); !distinct)
        return std::unexpected(distinct.error());
    TARVELO_INFO(CONSTELLATION_LOG,
                 "Computing horizon access report for {} satellites, {} observers from {} to {} (min elevation {:.1f}°)",
                 constellation.satellites.size(), observers.size(), start.to_iso(), end.to_iso(),
                 min_elevation * 57.29577951308232);
    auto grid = horizon_observer_grid(start, end);
    if (!grid) return std::unexpected(grid.error());
    const HorizonAccessReport empty{{}, start, end, min_elevation, min_duration};
    std::vector<const Satellite*> members;
    for (const auto& id : constellation.sorted_keys()) members.push_back(&constellation.satellites.at(id));
    const std::size_t n = members.size();
    // Members are split into near-equal contiguous chunks, for example n=10 and 4 workers give
    // chunk=3 and chunks=4, sized 3, 3, 3 and 1. With n=0 there are no chunks.
    const std::size_t workers = std::max<std::size_t>(1, parallel::get_thread_count());
    const std::size_t chunk = std::max<std::size_t>(1, (n + workers - 1) / workers);
    const std::size_t chunks = n == 0 ? 0 : (n + chunk - 1) / chunk;
    // Per member, its windows over the sites so far (site order), or its first failure.
    std::vector<std::expected<std::vector<HorizonAccess>, std::string>> per_member(n);
    // Sites are taken in batches, and the last batch may be shorter: 250 sites at 100 per batch
    // run as 100, 100 and 50.
    const std::size_t batch = horizon_sites_per_batch(grid->context);
    for (std::size_t first_site = 0; first_site < observers.size(); first_site += batch) {
        const auto sites = observers.subspan(first_site, std::min(batch, observers.size() - first_site));
        // The grid's observer states are overwritten for each batch, so `context` is valid only
        // for the current `sites`.
        grid->observer_states = observer_states_on_grid(sites, grid->context);
        const ConstellationHorizonContext context{sites, *grid, empty};
        auto per_chunk = parallel::parallel_map<std::vector<std::expected<std::vector<HorizonAccess>, std::string>>>(
            chunks, [&](std::size_t c) {
                const std::size_t first = c * chunk;
                return constellation_horizon_access_parallel_body(
                    std::span(members).subspan(first, std::min(chunk, n - first)), context);
            });
        for (std::size_t c = 0; c < per_chunk.size(); ++c) {
            for (std::size_t k = 0; k < per_chunk[c].size(); ++k) {
                // Because chunks are contiguous in sorted order, c*chunk+k is the member's index
                // in `members` and in `per_member`.
                auto& member = per_member[c * chunk + k];
                auto& outcome = per_chunk[c][k];
                // A member that failed in an earlier batch stays failed, and its later windows are
                // ignored.
                if (!member) continue;  // its first failure stands
                if (!outcome) {
                    // Windows from earlier batches are dropped once a later batch fails the
                    // member.
                    member = std::unexpected(std::move(outcome.error()));
                    continue;
                }
                for (auto& access : *outcome) member->push_back(std::move(access));
            }
        }
    }

    // The copy carries the window and gates from `empty` with no accesses yet.
    HorizonAccessReport report = empty;
    std::size_t succeeded = 0;
    // Failed members are only logged at debug level and counted out; they do not fail the call.
    for (auto& outcome : per_member) {
        if (!outcome) {
            TARVELO_DEBUG(CONSTELLATION_LOG, "Skipped satellite in horizon access report: {}", outcome.error());
            continue;
        }
        ++succeeded;
        for (auto& access : *outcome) report.accesses.push_back(std::move(access));
    }
    // Target, then observer (byte-wise), then ingress day number; equal keys keep member order.
    const auto ingress = [](const HorizonAccess& a) {
        return static_cast<double>(a.start.epoch.days) +
               static_cast<double>(a.start.epoch.nanoseconds) / 86'400'000'000'000.0;
    };
    std::stable_sort(report.accesses.begin(), report.accesses.end(), [&](const HorizonAccess& a, const HorizonAccess& b) {
        if (a.target_id != b.target_id) return a.target_id < b.target_id;
        if (a.observer_id != b.observer_id) return a.observer_id < b.observer_id;
        // std::strong_order gives a total order on doubles, so the comparator stays consistent
        // even when a value is NaN.
        return std::strong_order(ingress(a), ingress(b)) < 0;
    });
    // The summary is logged at info level only when every member succeeded; otherwise it is a
    // warning giving the skipped count.
    if (succeeded == n) {
        TARVELO_INFO(CONSTELLATION_LOG, "Horizon access report: {}/{} satellites succeeded ({} accesses)", succeeded, n,
                     report.accesses.size());
    } else {
        TARVELO_WARN(CONSTELLATION_LOG, "Horizon access report: {}/{} satellites succeeded, {} skipped ({} accesses)",
                     succeeded, n, n - succeeded, report.accesses.size());
    }
    return report;
}

}  // namespace tarvelo::bodies
