#pragma once
// Where a celestial body is and how it pulls on a satellite, for any of the three bodies.
#include <optional>

#include <Eigen/Core>

#include "bodies/celestial_body.hpp"
#include "common/performance_priority.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::bodies {

// Geocentric position in J2000 (km): the origin for the Earth, otherwise the body's model
// chosen by the priority (Precision the file ephemeris, otherwise the analytic series) rotated
// from its own frame; nothing when that model yields no value at the epoch.
[[nodiscard]] std::optional<Eigen::Vector3d> celestial_body_position(CelestialBody body,
                                                                     const time::ModifiedJulianDate& epoch,
                                                                     PerformancePriority priority);

// Gravitational parameter (km^3/s^2); the Earth's is that of the built-in gravity field.
[[nodiscard]] double celestial_body_mu(CelestialBody body);

// Third-body perturbation (km/s^2) of the body at s on a satellite at r, same inertial frame.
[[nodiscard]] Eigen::Vector3d third_body_acceleration(CelestialBody body, const Eigen::Vector3d& r,
                                                      const Eigen::Vector3d& s);

}  // namespace tarvelo::bodies
