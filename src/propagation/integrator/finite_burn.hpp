#pragma once
// A finite burn: constant thrust along a direction, the mass falling at the propellant flow
// rate, on only inside its window.
#include <Eigen/Core>

#include "frames/reference_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

inline constexpr double STANDARD_GRAVITY = 9.80665;  // m/s^2

struct FiniteBurn {
    Eigen::Vector3d direction;  // any length; normalised at every use
    double thrust;              // N
    double isp;                 // s
    double initial_mass;        // kg at start_epoch
    double duration;            // s, not negative
    time::ModifiedJulianDate start_epoch;
    frames::ReferenceFrame direction_frame;  // RIC rotates the direction; every other frame is inertial axes

    // The mass `elapsed` seconds after ignition (elapsed clamped to the burn), floored at 0.
    [[nodiscard]] double mass_after(double elapsed) const;
};

// Thrust acceleration (km/s^2, TEME) at an epoch: zero outside [start - 1 ns, end + 1 ns] and
// once the propellant is gone.
[[nodiscard]] Eigen::Vector3d thrust_acceleration(const FiniteBurn& burn, const time::ModifiedJulianDate& epoch,
                                                  const Eigen::Vector3d& position, const Eigen::Vector3d& velocity);

// The unit thrust direction in inertial axes: RIC components (radial, in-track, cross-track)
// are turned into TEME at the state; other frames pass unchanged. A zero direction gives NaN.
[[nodiscard]] Eigen::Vector3d maneuver_direction_to_inertial(const Eigen::Vector3d& direction,
                                                             frames::ReferenceFrame direction_frame,
                                                             const Eigen::Vector3d& position,
                                                             const Eigen::Vector3d& velocity);

}  // namespace tarvelo::propagation
