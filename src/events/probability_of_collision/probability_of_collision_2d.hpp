#pragma once
// Probability of collision in the encounter plane (Foster's linear-encounter model): the
// combined position covariance projected onto the plane perpendicular to the relative
// velocity, its bivariate normal density integrated over the combined hard-body region.
//
// References: Foster & Estes, "A parametric analysis of orbital debris collision
// probability and maneuver rate for space vehicles", NASA JSC-25898 (1992);
// Alfano, "Satellite Conjunction Monte Carlo Analysis", AAS 09-233 (2009).
#include <expected>
#include <string>

#include <Eigen/Core>

#include "events/probability_of_collision/hbr_shape.hpp"

namespace tarvelo::events {

struct PcReport {
    double probability = 0.0;  // clamped to [0, 1]
    bool remediated = false;   // the projected 2x2 covariance was not positive definite and was floored
};

// Pc of a relative position r [km] and velocity v [km/s] of the secondary with respect to
// the primary, their combined 3x3 position covariance [km²], a region shape and the combined
// hard-body radius [km]; or a failure text. Relative precision about 1e-10 for any Pc above
// 1e-300: far-tail conjunctions are ranked by such values, so they are not cut to 0.
[[nodiscard]] std::expected<PcReport, std::string> probability_of_collision_2d(const Eigen::Vector3d& r,
                                                                               const Eigen::Vector3d& v,
                                                                               const Eigen::Matrix3d& covariance,
                                                                               HBRShape shape, double radius);

// The error function by its Maclaurin series (|z| < 6), within a few ulps and to full relative
// precision near 0; ±1 beyond. Serves the normal mass of a band that straddles the mean.
[[nodiscard]] double pc_erf(double z);

}  // namespace tarvelo::events
