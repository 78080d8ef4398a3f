/*
 * Builds the epoch-level and sample-level margin functions for one site and target pair and passes
 * both to evaluate_sensor_access_pair. Any error from that call becomes a debug record and an
 * empty report over the grid's span, so the function always returns a report.
 */
#include "bodies/sensor/coverage_access.hpp"

#include "common/log.hpp"

namespace tarvelo::bodies {

SensorAccessReport evaluate_coverage_access(const elements::Ephemeris& site, const SensorAccessGrid& grid,
                                            std::span<const std::optional<Eigen::Vector3d>> boresight_track,
                                            const elements::Ephemeris& target, const SensorConstraints& constraints,
                                            std::span<const Eigen::Vector3d> target_positions,
                                            const BistaticGate* gate) {
    // The epoch margin evaluates arbitrary instants for crossing refinement, and the sample margin
    // reads the grid samples, using target_positions there when they are supplied.
    const EpochMargin margin{site, target, grid, CoverageBoresight{}, gate, constraints};
    const SampleMargin sample{grid, target_positions, target, boresight_track, gate, constraints};
    auto report = evaluate_sensor_access_pair(margin, sample);
    if (report) return std::move(*report);
    TARVELO_DEBUG("tarvelo::elements::ephemeris", "evaluate_coverage_access: target={} has no windows: {}",
                  target.satellite_id, report.error());
    // An empty window list still carries the constraints and the grid's start and end, so callers
    // see which span was searched.
    return {{}, constraints, grid.start, grid.end};
}

}  // namespace tarvelo::bodies
