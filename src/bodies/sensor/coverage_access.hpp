#pragma once
// The access windows of one (ground site, target) pair for coverage scoring. The site looks
// along its geocentric vertical, so maximum_target_angle is a zenith-angle limit and
// minimum_earth_angle (pi/2 + mask) the elevation mask; with a bistatic gate the plain range
// gate gives way to the transmitters' range-product test.
#include <span>

#include <Eigen/Core>

#include "bodies/sensor/access_grid.hpp"

namespace tarvelo::bodies {

// `boresight_track` holds one entry per grid sample (the site's position there); a non-empty
// `target_positions` replaces the target lookup at the samples only (crossings and the clipped
// ends always interpolate the target ephemeris). With a gate the grid must carry the
// transmitters' inertial positions. Never fails: epoch arithmetic that cannot bridge two time
// systems, or an Earth orientation missing at a refinement epoch, gives the pair no windows and
// a debug record, so one bad pair never stops a coverage run.
[[nodiscard]] SensorAccessReport evaluate_coverage_access(const elements::Ephemeris& site,
                                                          const SensorAccessGrid& grid,
                                                          std::span<const std::optional<Eigen::Vector3d>> boresight_track,
                                                          const elements::Ephemeris& target,
                                                          const SensorConstraints& constraints,
                                                          std::span<const Eigen::Vector3d> target_positions,
                                                          const BistaticGate* gate);

}  // namespace tarvelo::bodies
