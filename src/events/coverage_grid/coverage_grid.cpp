/*
 * Reads one score per site out of a site's coverage tally, and packs sites and scores into the
 * plotting grid with latitude and longitude converted from radians to degrees.
 */
#include "events/coverage_grid/coverage_grid.hpp"

#include <stdexcept>

namespace tarvelo::events {

double grid_score(const SiteCoverage& coverage, CoverageMetric metric) {
    switch (metric) {
        case CoverageMetric::PassCount: return static_cast<double>(coverage.pass_count);
        case CoverageMetric::TotalAccessTime: return coverage.total_access_time;
        case CoverageMetric::UniqueThenAccessTime: return coverage.covered_dwell;
        case CoverageMetric::UniqueSatellitesCovered:
        case CoverageMetric::MultiSensorCoverage:
        case CoverageMetric::TotalVisibilitiesThenAccessTime: break;
    }
    // The three count-based metrics, and any value outside the switch, score the number of covered
    // targets.
    return static_cast<double>(coverage.covered_targets.size());
}

CoverageGrid make_coverage_grid(std::span<const elements::GeodeticPosition> sites, std::vector<double> scores) {
    // The check runs before anything is copied, so a mismatched call throws without building a
    // partial grid.
    if (scores.size() != sites.size()) throw std::logic_error("CoverageGrid arrays must be equal length");
    constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
    CoverageGrid grid;
    grid.latitudes.reserve(sites.size());
    grid.longitudes.reserve(sites.size());
    for (const auto& site : sites) {
        grid.latitudes.push_back(site.latitude * DEGREES_PER_RADIAN);
        grid.longitudes.push_back(site.longitude * DEGREES_PER_RADIAN);
    }
    grid.scores = std::move(scores);
    return grid;
}

}  // namespace tarvelo::events
