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

// How far from its epoch an element set is propagated (SGP4/SDP4, SGP4-XP and PPT3): 100 Julian years, far past any use of
// a mean element set (they hold for days to weeks), yet a bound on the deep-space resonance
// integration, which steps half a day at a time from the epoch (73,050 steps, under 0.1 s).
inline constexpr double max_propagation_days = 36525.0;
inline constexpr double max_propagation_minutes = max_propagation_days * 1440.0;

}  // namespace tarvelo::propagation::gp
