#pragma once
// WGS-72 constants of the general-perturbations theory (SGP4/SDP4). Internal
// units are Earth radii and minutes.
namespace tarvelo::propagation::gp {

inline constexpr double radius_km = 6378.135;
inline constexpr double mu = 398600.8;
inline constexpr double j2 = 0.001082616;
inline constexpr double j3 = -2.53881e-6;
inline constexpr double j4 = -1.65597e-6;
inline constexpr double j3oj2 = -0.002345069720011528;
inline constexpr double xke = 0.07436691613317342;
inline constexpr double tumin = 13.446839696959309;
// Revolutions per day per radian per minute (1440 / 2 pi).
inline constexpr double xpdotp = 229.1831180523293;

inline constexpr double pi = 3.141592653589793;
inline constexpr double two_pi = 6.283185307179586;

}  // namespace tarvelo::propagation::gp
