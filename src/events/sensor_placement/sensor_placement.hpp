#pragma once
// Where to put sensors: every sensor is scored at every candidate site (coverage_loops), each
// sensor's scores become its grid, and the sites are chosen by the metric's objective, either
// one best site shared by all sensors or, in multisite mode, one distinct site per sensor by a
// greedy pass over the sensors in order (each taking the free site of largest marginal gain).
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "bodies/sensor/bistatic_link_budget.hpp"
#include "bodies/sensor/sensor.hpp"
#include "elements/ephemeris.hpp"
#include "elements/geodetic_position.hpp"
#include "events/coverage_grid/coverage_grid.hpp"

namespace tarvelo::events {

struct PlacementOptions {
    double co_detection_bonus = 1.0;  // MultiSensorCoverage: a target seen k times adds k + bonus C(k, 2)
    std::uint32_t min_observations = 1;
    CoverageMetric metric = CoverageMetric::UniqueSatellitesCovered;
    bool allow_multisite = false;
};

struct SensorPlacementReport {
    std::vector<elements::GeodeticPosition> selected_sites;  // one per sensor, in sensor order
    std::vector<std::string> covered_satellite_ids;          // sorted by bytes, distinct
    std::vector<CoverageGrid> per_sensor_grids;              // one per sensor, every site
    std::uint32_t covered_satellite_count = 0;
};

// The chosen site of each sensor from the pair records (record k = sensor x sites + site): the
// best site for all sensors at once, or with allow_multisite a distinct site per sensor in
// sensor order, each the free site of largest marginal objective. Ties go to the earliest site.
[[nodiscard]] std::vector<std::size_t> choose_sites(std::span<const SiteCoverage> records, std::size_t sites,
                                                    std::size_t sensors, const PlacementOptions& options);

// Ties go to the earliest site. Bistatic when `link_budget` is given and `transmitters` is not
// empty. Fails, before any work and in this order, with "optimize_sensor_locations requires at
// least one sensor", "... at least one candidate site", "multisite placement needs at least as
// many sites ({}) as sensors ({})", or the pair bound of check_pair_count.
[[nodiscard]] std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    std::span<const bodies::Sensor> sensors, std::span<const elements::GeodeticPosition> sites,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double step_seconds, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget);

}  // namespace tarvelo::events
