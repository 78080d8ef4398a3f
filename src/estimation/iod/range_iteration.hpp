#pragma once
// Pieces shared by the range-iterating angles-only methods (Double-R, Gooding, Karimi-Mortari).
#include <array>
#include <expected>
#include <optional>
#include <utility>
#include <string>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

// The circular velocity at r, in the plane of r and +Z (or +X when r is within ~26 deg of the pole).
[[nodiscard]] Eigen::Vector3d circular_velocity_seed(const Eigen::Vector3d& r, double mu);

// A seed worth keeping: bound, a < 200,000 km and perigee above 6300 km.
[[nodiscard]] bool plausible_seed(const Eigen::Vector3d& r, const Eigen::Vector3d& v, double mu);

// The slant range of p along the sighting's line of sight, floored at 50 km (a point behind the
// observer is put in front of it).
[[nodiscard]] double projected_range(const Eigen::Vector3d& p, const AnglesOnlyObservation& observation);
[[nodiscard]] Eigen::Vector3d projected(const Eigen::Vector3d& p, const AnglesOnlyObservation& observation);

// The position dt seconds from (r, v) by two-body motion (at most 50 iterates), or its text.
[[nodiscard]] std::expected<Eigen::Vector3d, std::string> two_body_position(const Eigen::Vector3d& r,
                                                                            const Eigen::Vector3d& v, double dt,
                                                                            double mu);

}  // namespace tarvelo::estimation

namespace tarvelo::estimation {

// Nothing when t1 < t2 < t3; else "observation epochs must be strictly increasing" or the
// epoch conversion's text.
[[nodiscard]] std::optional<std::string> unordered_epochs(const std::array<AnglesOnlyObservation, 3>& observations);

// The three sightings' epochs relative to the middle one [s]: (t1 - t2, t3 - t2).
[[nodiscard]] std::expected<std::pair<double, double>, std::string> outer_offsets(
    const std::array<AnglesOnlyObservation, 3>& observations);

}  // namespace tarvelo::estimation
