#pragma once
// What coverage scoring produces: the tally of one sensor at one candidate site, and the grid of
// one score per site that a heat map draws.
#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "elements/geodetic_position.hpp"
#include "events/coverage_metric.hpp"

namespace tarvelo::events {

// Every metric comes from these four tallies, so a change of metric re-reads, never re-scores.
// The empty tally stands for a site that could not be evaluated.
struct SiteCoverage {
    std::unordered_set<std::string> covered_targets;  // ids with at least max(1, min_observations) windows
    double total_access_time = 0.0;                   // s, every window of every target
    double covered_dwell = 0.0;                       // s, the windows of the covered targets
    std::uint32_t pass_count = 0;                     // windows of every target
};

// The value a single sensor's grid shows for a site: the covered count for the three
// count-based metrics (co-detection is placement's business), windows, access time or dwell.
[[nodiscard]] double grid_score(const SiteCoverage& coverage, CoverageMetric metric);

// Three equal-length columns in site order; coordinates in degrees for plotting.
struct CoverageGrid {
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    std::vector<double> scores;
};

// One score per site is every caller's invariant; a mismatch is a programming error.
[[nodiscard]] CoverageGrid make_coverage_grid(std::span<const elements::GeodeticPosition> sites,
                                              std::vector<double> scores);

}  // namespace tarvelo::events
