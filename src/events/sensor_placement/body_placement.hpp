#pragma once
// Coverage grids and sensor placement against one satellite or the members of a constellation:
// the targets are prepared here (the satellite's coverage ephemeris, or every member that can
// be served over the window, a member that cannot being left out), then scored by the coverage
// and placement cores. A single-sensor grid is bistatic exactly when a link budget, at least one
// transmitter and at least one site are given; it is then the first grid of a one-sensor
// co-located placement with co-detection bonus 0. Every entry refuses an end before the start, a
// step that is not positive or too fine for the grid bound, a site with a coordinate that is not
// finite, and two different constellation members under one satellite id.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bodies/constellation/constellation.hpp"
#include "bodies/satellite/satellite.hpp"
#include "events/sensor_placement/sensor_placement.hpp"

namespace tarvelo::events {

// The window and the targets' sampling step.
struct CoverageWindow {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate end;
    time::TimeSpan step;
};

// Fails with the satellite's ephemeris failure before the placement's own checks.
[[nodiscard]] std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    const bodies::Satellite& satellite, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget);
[[nodiscard]] std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    const bodies::Constellation& constellation, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget);

[[nodiscard]] std::expected<CoverageGrid, std::string> get_coverage_grid(
    const bodies::Satellite& satellite, const bodies::Sensor& sensor, std::span<const elements::GeodeticPosition> sites,
    const CoverageWindow& window, CoverageMetric metric, std::uint32_t min_observations,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget);
[[nodiscard]] std::expected<CoverageGrid, std::string> get_coverage_grid(
    const bodies::Constellation& constellation, const bodies::Sensor& sensor,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, CoverageMetric metric,
    std::uint32_t min_observations, std::span<const bodies::Transmitter> transmitters,
    const bodies::BistaticLinkBudget* link_budget);

// The monostatic grid of every sensor; fails only on the pair bound.
[[nodiscard]] std::expected<std::vector<CoverageGrid>, std::string> get_coverage_grids(
    const bodies::Constellation& constellation, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, CoverageMetric metric,
    std::uint32_t min_observations);

}  // namespace tarvelo::events
