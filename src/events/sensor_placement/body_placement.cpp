#include "events/sensor_placement/body_placement.hpp"

#include <memory>

#include "bodies/satellite/numerical_cache.hpp"
#include "events/coverage_grid/coverage_loops.hpp"

namespace tarvelo::events {
namespace {

// Target ephemerides that stay alive while their references are used.
struct Targets {
    std::vector<elements::Ephemeris> owned;
    std::vector<std::shared_ptr<const elements::Ephemeris>> shared;
    std::vector<const elements::Ephemeris*> refs;
};

std::expected<Targets, std::string> targets_of(const bodies::Satellite& satellite, const CoverageWindow& w) {
    auto arcs = bodies::coverage_ephemeris(satellite, w.start, w.end, w.step);
    if (!arcs) return std::unexpected(arcs.error());
    Targets t{std::move(*arcs), {}, {}};
    for (const auto& arc : t.owned) t.refs.push_back(&arc);
    return t;
}

// Never fails: members that cannot be served are logged by the constellation and left out.
std::expected<Targets, std::string> targets_of(const bodies::Constellation& constellation, const CoverageWindow& w) {
    Targets t{{}, constellation.collect_ephemerides(w.start, w.end, w.step), {}};
    for (const auto& arc : t.shared) t.refs.push_back(arc.get());
    return t;
}

template <typename Body>
std::expected<SensorPlacementReport, std::string> place(const Body& body, std::span<const bodies::Sensor> sensors,
                                                        std::span<const elements::GeodeticPosition> sites,
                                                        const CoverageWindow& window, const PlacementOptions& options,
                                                        std::span<const bodies::Transmitter> transmitters,
                                                        const bodies::BistaticLinkBudget* link_budget) {
    auto targets = targets_of(body, window);
    if (!targets) return std::unexpected(targets.error());
    return optimize_sensor_locations(sensors, sites, targets->refs, window.start, window.end, options, transmitters,
                                     link_budget);
}

template <typename Body>
std::expected<CoverageGrid, std::string> single_grid(const Body& body, const bodies::Sensor& sensor,
                                                     std::span<const elements::GeodeticPosition> sites,
                                                     const CoverageWindow& window, CoverageMetric metric,
                                                     std::uint32_t min_observations,
                                                     std::span<const bodies::Transmitter> transmitters,
                                                     const bodies::BistaticLinkBudget* link_budget) {
    if (link_budget && !transmitters.empty() && !sites.empty()) {
        const PlacementOptions options{0.0, min_observations, metric, false};
        auto report = place(body, std::span(&sensor, 1), sites, window, options, transmitters, link_budget);
        if (!report) return std::unexpected(report.error());
        if (report->per_sensor_grids.empty()) return std::unexpected("single-sensor coverage grid was not produced");
        return std::move(report->per_sensor_grids.front());
    }
    auto targets = targets_of(body, window);
    if (!targets) return std::unexpected(targets.error());
    return compute_coverage_grid(sensor, sites, targets->refs, window.start, window.end, min_observations, metric);
}

}  // namespace

std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    const bodies::Satellite& satellite, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget) {
    return place(satellite, sensors, sites, window, options, transmitters, link_budget);
}

std::expected<SensorPlacementReport, std::string> optimize_sensor_locations(
    const bodies::Constellation& constellation, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget) {
    return place(constellation, sensors, sites, window, options, transmitters, link_budget);
}

std::expected<CoverageGrid, std::string> get_coverage_grid(const bodies::Satellite& satellite,
                                                           const bodies::Sensor& sensor,
                                                           std::span<const elements::GeodeticPosition> sites,
                                                           const CoverageWindow& window, CoverageMetric metric,
                                                           std::uint32_t min_observations,
                                                           std::span<const bodies::Transmitter> transmitters,
                                                           const bodies::BistaticLinkBudget* link_budget) {
    return single_grid(satellite, sensor, sites, window, metric, min_observations, transmitters, link_budget);
}

std::expected<CoverageGrid, std::string> get_coverage_grid(const bodies::Constellation& constellation,
                                                           const bodies::Sensor& sensor,
                                                           std::span<const elements::GeodeticPosition> sites,
                                                           const CoverageWindow& window, CoverageMetric metric,
                                                           std::uint32_t min_observations,
                                                           std::span<const bodies::Transmitter> transmitters,
                                                           const bodies::BistaticLinkBudget* link_budget) {
    return single_grid(constellation, sensor, sites, window, metric, min_observations, transmitters, link_budget);
}

std::expected<std::vector<CoverageGrid>, std::string> get_coverage_grids(
    const bodies::Constellation& constellation, std::span<const bodies::Sensor> sensors,
    std::span<const elements::GeodeticPosition> sites, const CoverageWindow& window, CoverageMetric metric,
    std::uint32_t min_observations) {
    auto targets = targets_of(constellation, window);
    return compute_coverage_grids(sensors, sites, targets->refs, window.start, window.end, min_observations, metric);
}

}  // namespace tarvelo::events
