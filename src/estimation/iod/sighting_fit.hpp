#pragma once
// The last step of every angles-only method: a Newton correction that makes the estimate's
// two-body arc pass through the three lines of sight, and the check that the returned state does.
// A state that does not reproduce its own sightings is refused, never returned.
#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <Eigen/Core>

#include "elements/cartesian_state.hpp"
#include "estimation/iod/angles_only_observation.hpp"

namespace tarvelo::estimation {

// The largest angle [rad] allowed between an observed line of sight and the returned orbit's
// direction from the observer at that sighting's epoch; tighter for a sensor with a declared
// angular noise (sighting_noise_sigmas of it).
inline constexpr double sighting_tolerance = 1e-5;
inline constexpr double sighting_noise_sigmas = 3.0;

// The tolerance of one sighting: sighting_noise_sigmas of its sensor's positive angular noise, never
// more than sighting_tolerance.
[[nodiscard]] double tolerance_of(const AnglesOnlyObservation& sighting);

using MiddleState = std::pair<Eigen::Vector3d, Eigen::Vector3d>;  // (r2 [km], v2 [km/s])

// Each seed in turn moved by damped Gauss-Newton steps on the line-of-sight directions until its
// arc meets the three sightings; the first that meets them on a bound orbit above the Earth, else
// the first that meets them, else the closest. A seed the correction cannot improve on comes back
// unchanged. `seeds` must not be empty.
[[nodiscard]] MiddleState fitted_to_sightings(std::span<const MiddleState> seeds,
                                              const std::array<AnglesOnlyObservation, 3>& observations, double mu);

// The state at the middle epoch in TEME when its two-body arc, flown to each sighting's epoch,
// lies within each sighting's tolerance of its line of sight; else the text naming the worst miss
// (the largest as a share of its tolerance).
[[nodiscard]] std::expected<elements::CartesianState, std::string> checked_against_sightings(
    std::string_view method, const MiddleState& state, const std::array<AnglesOnlyObservation, 3>& observations,
    double mu);

}  // namespace tarvelo::estimation
