/*
 * Gives the acceleration of a constant-thrust burn at any epoch of an integration. The time since
 * ignition decides whether the burn is on and how much mass remains. The direction is normalised
 * and, for RIC, built into inertial axes from the current position and velocity.
 */
#include "propagation/integrator/finite_burn.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "propagation/integrator/integration_state.hpp"
#include "eop/time_conversion.hpp"

namespace tarvelo::propagation {

double FiniteBurn::mass_after(double elapsed) const {
    // Written out rather than std::clamp: a NaN or negative duration must not be undefined.
    const double t = std::max(0.0, std::min(elapsed, duration));
    // The flow rate is thrust over isp times g0. For example, 10 N at 300 s burns about 0.0034
    // kg/s, so about 0.34 kg is gone after 100 s.
    const double mass = initial_mass - thrust / (isp * STANDARD_GRAVITY) * t;
    return mass > 0.0 ? mass : 0.0;  // NaN becomes 0
}

Eigen::Vector3d thrust_acceleration(const FiniteBurn& burn, const time::ModifiedJulianDate& epoch,
                                    const Eigen::Vector3d& position, const Eigen::Vector3d& velocity) {
    const auto t = eop::elapsed_seconds(epoch, burn.start_epoch);
    // A failed elapsed-time conversion, or a NaN time, fails the range test and gives no thrust.
    if (!t || !(*t >= -1e-9 && *t <= burn.duration + 1e-9)) return Eigen::Vector3d::Zero();
    const double mass = burn.mass_after(*t);
    if (!(mass > 0.0)) return Eigen::Vector3d::Zero();
    // N/kg is m/s^2; the integrators work in km.
    return burn.thrust / (mass * 1000.0) *
           maneuver_direction_to_inertial(burn.direction, burn.direction_frame, position, velocity);
}

Eigen::Vector3d maneuver_direction_to_inertial(const Eigen::Vector3d& direction, frames::ReferenceFrame direction_frame,
                                               const Eigen::Vector3d& position, const Eigen::Vector3d& velocity) {
    const Eigen::Vector3d u = direction / direction.norm();
    if (direction_frame != frames::ReferenceFrame::RIC) return u;
    const Eigen::Vector3d radial = position / position.norm();
    const Eigen::Vector3d h = position.cross(velocity);
    const Eigen::Vector3d cross = h / h.norm();
    // The angular-momentum axis crossed with radial gives the in-track axis, completing a
    // right-handed set; on a circular orbit it lies along the velocity.
    const Eigen::Vector3d in_track = cross.cross(radial);
    return u.x() * radial + u.y() * in_track + u.z() * cross;
}

}  // namespace tarvelo::propagation
