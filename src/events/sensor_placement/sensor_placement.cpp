/*
 * Scores every sensor at every candidate site through the coverage loops, one record per pair at
 * index sensor × sites + site, then builds each sensor's grid from its row of records and picks
 * sites from those same records. Co-located mode pools all sensors' records at each site and keeps
 * the best site. Multisite mode walks the sensors in order, and each takes the free site whose
 * record adds most to what earlier picks already cover. The report's covered ids are the union of
 * the chosen records.
 */
#include "events/sensor_placement/sensor_placement.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "events/coverage_grid/coverage_loops.hpp"

namespace tarvelo::events {
namespace {

constexpr std::string_view PLACEMENT_LOG = "tarvelo::events::sensor_placement";

// (primary, secondary) objective; a candidate wins only when strictly better, so ties keep the
// earliest site.
struct Objective {
    // Both parts start at minus infinity, so the first finite candidate beats a
    // default-constructed best.
    double primary = -std::numeric_limits<double>::infinity();
    double secondary = -std::numeric_limits<double>::infinity();
    [[nodiscard]] bool beats(const Objective& other) const {
        // Lexicographic: secondary decides only when the primaries are exactly equal, and a NaN in
        // the deciding part never wins.
        return primary > other.primary || (primary == other.primary && secondary > other.secondary);
    }
};

// All sensors at site j: the objective of the metric over their records there.
Objective co_located_objective(std::span<const SiteCoverage> records, std::size_t sites, std::size_t sensors,
                               std::size_t j, const PlacementOptions& options) {
    // Counts how many of the sensors at site j cover each target id.
    std::unordered_map<std::string_view, std::uint32_t> seen_by;
    double passes = 0.0, access = 0.0, dwell = 0.0, visibilities = 0.0;
    for (std::size_t s = 0; s < sensors; ++s) {
        const SiteCoverage& r = records[s * sites + j];
        for (const auto& id : r.covered_targets) ++seen_by[id];
        passes += r.pass_count;
        access += r.total_access_time;
        dwell += r.covered_dwell;
        visibilities += static_cast<double>(r.covered_targets.size());
    }
    // unique counts distinct ids over all sensors here, while visibilities counts an id once per
    // sensor that sees it: two sensors both seeing A give unique 1 and visibilities 2.
    const double unique = static_cast<double>(seen_by.size());
    switch (options.metric) {
        case CoverageMetric::PassCount: return {passes, 0.0};
        case CoverageMetric::TotalAccessTime: return {access, 0.0};
        case CoverageMetric::UniqueThenAccessTime: return {unique, dwell};
        case CoverageMetric::TotalVisibilitiesThenAccessTime: return {visibilities, dwell};
        case CoverageMetric::MultiSensorCoverage: {
            double total = 0.0;
            // A target seen by k sensors adds k + bonus × k(k−1)/2; with bonus 1, k = 3 gives 3 +
            // 3 = 6.
            for (const auto& [id, k] : seen_by) total += k + options.co_detection_bonus * k * (k - 1.0) * 0.5;
            return {total, 0.0};
        }
        case CoverageMetric::UniqueSatellitesCovered: break;
    }
    // UniqueSatellitesCovered, and any value outside the listed cases, scores by distinct ids
    // alone.
    return {unique, 0.0};
}

// The gain of one more sensor with record r, given the identifiers U already covered and the
// number of placed sensors covering each.
Objective marginal_objective(const SiteCoverage& r, const std::unordered_set<std::string>& covered,
                             const std::unordered_map<std::string, std::uint32_t>& counts,
                             const PlacementOptions& options) {
    double fresh = 0.0;
    // Only ids no earlier pick covers count as fresh, so a site that merely repeats earlier
    // coverage scores 0 under the unique metrics.
    for (const auto& id : r.covered_targets) fresh += covered.contains(id) ? 0.0 : 1.0;
    const double dwell = r.covered_dwell;
    switch (options.metric) {
        case CoverageMetric::PassCount: return {static_cast<double>(r.pass_count), 0.0};
        case CoverageMetric::TotalAccessTime: return {r.total_access_time, 0.0};
        case CoverageMetric::UniqueThenAccessTime: return {fresh, dwell};
        case CoverageMetric::TotalVisibilitiesThenAccessTime:
            return {static_cast<double>(r.covered_targets.size()), dwell};
        case CoverageMetric::MultiSensorCoverage: {
            double gain = 0.0;
            for (const auto& id : r.covered_targets) {
                const auto it = counts.find(id);
                // A target already seen c times takes the co-located total from c + bonus·C(c,2)
                // to c+1 + bonus·C(c+1,2), a step of 1 + bonus·c; with bonus 1 and c = 2 that step
                // is 3 (from 3 to 6).
                gain += 1.0 + options.co_detection_bonus * (it == counts.end() ? 0.0 : it->second);
            }
            return {gain, 0.0};
        }
        case CoverageMetric::UniqueSatellitesCovered: break;
    }
    return {fresh, 0.0};
}

}  // namespace

std::vector<std::size_t> choose_sites(std::span<const SiteCoverage> records, std::size_t sites, std::size_t sensors,
                                      const PlacementOptions& options) {
    // Every sensor goes to the single site with the best pooled objective; only a strictly better
    // site replaces the current one, so ties stay at the lowest index.
    if (!options.allow_multisite) {
        Objective best;
        std::size_t chosen = 0;
        for (std::size_t j = 0; j < sites; ++j) {
            const Objective o = co_located_objective(records, sites, sensors, j, options);
            if (o.beats(best)) best = o, chosen = j;
        }
        return std::vector<std::size_t>(sensors, chosen);
    }
    std::vector<std::size_t> chosen;
    std::vector<bool> taken(sites, false);
    std::unordered_set<std::string> covered;
    std::unordered_map<std::string, std::uint32_t> counts;
    for (std::size_t s = 0; s < sensors; ++s) {
        Objective best;
        // pick = sites means nothing chosen yet, so the first free site is taken even if it cannot
        // beat the default; optimize_sensor_locations guarantees at least as many sites as
        // sensors, so a free site exists.
        std::size_t pick = sites;
        for (std::size_t j = 0; j < sites; ++j) {
            if (taken[j]) continue;
            const Objective o = marginal_objective(records[s * sites + j], covered, counts, options);
            if (pick == sites || o.beats(best)) best = o, pick = j;
        }
        taken[pick] = true;
        chosen.push_back(pick);
        // The pick's targets are recorded before the next sensor is scored, so later sensors earn
        // only for what earlier ones missed and sensor order changes the result.
        for (const auto& id : records[s * sites + pick].covered_targets) {
            covered.insert(id);
            ++counts[id];
        }
    }
    return chosen;
}

std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    std::span<const bodies::Sensor> sensors, std::span<const elements::GeodeticPosition> sites,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double step_seconds, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget) {
    if (sensors.empty()) return std::unexpected("optimize_sensor_locations requires at least one sensor");
    if (sites.empty()) return std::unexpected("optimize_sensor_locations requires at least one candidate site");
    // Multisite gives each sensor its own site, so fewer sites than sensors cannot be filled.
    if (options.allow_multisite && sites.size() < sensors.size())
        return std::unexpected(fmt::format("multisite placement needs at least as many sites ({}) as sensors ({})",
                                           sites.size(), sensors.size()));
    if (auto checked = check_pair_count(sensors.size(), sites.size()); !checked) return std::unexpected(checked.error());

    const auto context =
        shared_context_or_none(targets, transmitters, start, end, step_seconds, PLACEMENT_LOG, "placement");
    const auto constraints = coverage_constraints(sensors);
    const CoverageInputs inputs{targets,      start,       end,         options.min_observations,
                                context ? &*context : nullptr, transmitters, link_budget, step_seconds};
    const auto records = score_site_pairs(sites, constraints, inputs, PLACEMENT_LOG);

    SensorPlacementReport report;
    // Grids come from the same records used for selection and cover every site, not only the
    // chosen ones.
    report.per_sensor_grids = grids_by_sensor(sites, records, sensors.size(), options.metric);
    const auto chosen = choose_sites(records, sites.size(), sensors.size(), options);
    // A target seen by several chosen sensors appears once; sorting afterwards makes the id list
    // independent of hash order.
    std::unordered_set<std::string> covered;
    for (std::size_t s = 0; s < sensors.size(); ++s) {
        report.selected_sites.push_back(sites[chosen[s]]);
        const auto& ids = records[s * sites.size() + chosen[s]].covered_targets;
        covered.insert(ids.begin(), ids.end());
    }
    report.covered_satellite_ids.assign(covered.begin(), covered.end());
    std::ranges::sort(report.covered_satellite_ids);
    report.covered_satellite_count = static_cast<std::uint32_t>(report.covered_satellite_ids.size());
    return report;
}

}  // namespace tarvelo::events
