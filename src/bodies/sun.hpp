#pragma once
// The Sun: low-precision analytic position and solar radiation pressure.
#include <Eigen/Core>

namespace tarvelo::bodies {

// Geocentric Sun position (km, mean equator and equinox) from the low-precision solar series
// (Astronomical Almanac; about 0.01 deg in direction for 1950-2050), at a TT date given as
// a modified Julian date.
[[nodiscard]] Eigen::Vector3d sun_position_analytic(double mjd_tt);

// Solar radiation pressure on a flat-plate cannonball (km/s^2) at r with the Sun at s (same
// inertial frame, km), for a reflectivity coefficient cr and an area-to-mass ratio in m^2/kg,
// scaled by the conical Earth-shadow factor when use_shadow is set. Zero when r = s.
[[nodiscard]] Eigen::Vector3d srp_acceleration_with_shadow(const Eigen::Vector3d& r, const Eigen::Vector3d& s,
                                                           bool use_shadow, double cr, double area_mass_ratio);

// The lit fraction of the solar disc seen from r (1 sunlit, 0 umbra), conical shadow of an
// Earth of radius 6378.136 km.
[[nodiscard]] double shadow_factor(const Eigen::Vector3d& r, const Eigen::Vector3d& s);

}  // namespace tarvelo::bodies
