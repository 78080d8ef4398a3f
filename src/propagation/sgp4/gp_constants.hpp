#pragma once
// WGS-72 constants of the general-perturbations theory (SGP4/SDP4). Internal
// units are Earth radii and minutes.
#include "common/constants.hpp"

namespace tarvelo::propagation::gp {

inline constexpr double radius_km = constants::WGS72_RADIUS;
inline constexpr double mu = constants::WGS72_MU;
inline constexpr double j2 = constants::WGS72_J2;
inline constexpr double j3 = constants::WGS72_J3;
inline constexpr double j4 = constants::WGS72_J4;
inline constexpr double j3oj2 = -0.002345069720011528;
inline constexpr double xke = 0.07436691613317342;
inline constexpr double tumin = 13.446839696959309;
// Revolutions per day per radian per minute (1440 / 2 pi).
inline constexpr double xpdotp = constants::XPDOTP;

}  // namespace tarvelo::propagation::gp
