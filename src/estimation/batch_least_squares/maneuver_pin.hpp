#pragma once
// What the a priori says about the position at a candidate burn epoch, and the pseudo-observations
// that hold a probe fit to it. A burn changes the velocity, never the position, so the post-burn
// orbit must pass through the a-priori position at the burn as closely as the a priori's own
// covariance there allows, in every direction: a pin that held the radial position only loosely
// would let an along-track burn's orbit pass where its track crosses the pre-burn track, about
// 1.275 rad of orbit motion from the burn, and the search would find a radial burn there.
#include <expected>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/observation.hpp"
#include "estimation/batch_least_squares/batch_least_squares.hpp"

namespace tarvelo::estimation {

// The a priori's TEME state at the epoch its covariance belongs to (its Cartesian state's, else
// its element set's), with that covariance in TEME.
struct StatedPrior {
    elements::CartesianState state;
    Eigen::Matrix<double, 6, 6> covariance;
};

// Fails with MANEUVER_NEEDS_COVARIANCE without a covariance, or with the text of a propagation or
// covariance conversion that fails.
[[nodiscard]] std::expected<StatedPrior, std::string> stated_prior(const bodies::Satellite& a_priori);

// The a-priori position at a candidate burn epoch and its covariance there (TEME, km and km²),
// carried from the stated epoch by the two-body transition; the variance of every principal axis
// is at least PIN_FLOOR_SIGMA².
struct PositionPin {
    time::ModifiedJulianDate epoch;
    elements::CartesianState state;  // the a priori at the epoch
    Eigen::Matrix3d covariance;
};

// km: a pin tighter than a metre tells a burn's epoch no better and only stiffens the probe's
// normal equations.
inline constexpr double PIN_FLOOR_SIGMA = 1e-3;

[[nodiscard]] std::expected<PositionPin, std::string> position_pin(const BatchLeastSquares& bls,
                                                                   const StatedPrior& prior,
                                                                   const time::ModifiedJulianDate& epoch);

// Three range-only observations at the pin epoch, one along each principal axis of the pin's
// covariance with that axis' sigma, from observers far along the axis: together they weigh the
// miss of the pinned position by the inverse covariance, correlations included.
[[nodiscard]] std::vector<bodies::Observation> pin_observations(const PositionPin& pin);

// The Mahalanobis² of a post-burn position at the pin epoch against the pin (3 degrees of freedom).
[[nodiscard]] double pin_distance(const PositionPin& pin, const Eigen::Vector3d& position);

}  // namespace tarvelo::estimation
