/*
 * Builds the drift orbit's numbers and its arrival state. The drift rate is -1.5 n da, and the
 * closure time follows from it and the signed gap. The arrival state lies on a circular orbit of
 * radius |r| + da. That orbit is rotated in-track from the target's radius by the angle the gap
 * subtends, in the plane set by the target's position and velocity.
 */
#include "propagation/rpo/far_field/drift_orbit.hpp"

#include <cmath>

#include <Eigen/Geometry>

namespace tarvelo::propagation {

// Example: n = 0.001 rad/s and da = 2 km give -0.003 km/s, so the chaser falls behind; a zero
// offset gives zero.
double DriftOrbit::get_drift_rate(double mean_motion) const { return mean_motion * -1.5 * semi_major_axis_offset; }

std::optional<time::TimeSpan> DriftOrbit::get_gap_closure_duration(double mean_motion) const {
    const double rate = get_drift_rate(mean_motion);
    if (!std::isfinite(rate) || rate == 0.0) return std::nullopt;
    // Example: a gap of 30 km ahead with a rate of -0.003 km/s gives 10,000 s. A gap behind with
    // the same rate gives a negative time, and a NaN gap gives NaN; the test below refuses both.
    const double seconds = -in_track_gap / rate;
    if (!(seconds > 0.0)) return std::nullopt;
    return time::TimeSpan::from_seconds(seconds);
}

TargetingResult<elements::CartesianState> DriftOrbit::arrival_state(const elements::CartesianState& target,
                                                                     double mu) const {
    if (!target.velocity) return std::unexpected(TargetingError::of(TargetingErrorKind::MissingVelocity));
    const Eigen::Vector3d p = target.position.to_eigen();
    const Eigen::Vector3d h = p.cross(target.velocity->to_eigen());
    // Written so that NaN fails as well: a zero radius or a radial velocity defines no plane.
    if (!(p.squaredNorm() > 0.0 && h.squaredNorm() > 0.0))
        return std::unexpected(TargetingError::of(TargetingErrorKind::MissingVelocity));
    const double r = p.norm();
    // A negative offset larger than the target's radius leaves no orbit, and the error carries the
    // radius.
    const double radius = r + semi_major_axis_offset;
    if (!(radius > 0.0)) return std::unexpected(TargetingError::non_positive_arrival_radius(radius));
    const Eigen::Vector3d u = p / r;
    const Eigen::Vector3d h_hat = h.normalized();
    // Arc length over the target's radius gives the angle in radians: 30 km at r = 7000 km is
    // about 0.0043 rad.
    const double theta = in_track_gap / r;
    // Rotates u about h_hat by theta; u is perpendicular to h, so h_hat x u points along the
    // direction of motion.
    const Eigen::Vector3d u_arrival = u * std::cos(theta) + h_hat.cross(u) * std::sin(theta);
    // Circular speed sqrt(mu / radius) along the rotated in-track direction; no acceleration is
    // set, and the epoch and frame are the target's.
    return elements::CartesianState{target.epoch, elements::CartesianVector::from_eigen(radius * u_arrival),
                                    elements::CartesianVector::from_eigen(std::sqrt(mu / radius) * h_hat.cross(u_arrival)),
                                    std::nullopt, target.reference_frame};
}

}  // namespace tarvelo::propagation
