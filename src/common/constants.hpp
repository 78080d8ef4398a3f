/*
 * Holds the numeric constants of the core as inline constexpr doubles: angle conversions, default
 * measurement noise, the WGS72, WGS84 and EGM96 Earth figures, time units, and a few physical and
 * audit values.
 */
#pragma once
// Physical and conversion constants shared by the core and the `constants` submodule.
namespace tarvelo::constants {

inline constexpr double PI = 3.141592653589793;
inline constexpr double TWO_PI = 6.283185307179586;
// Decimal literals: one unit in the last place off pi/648000 and 648000/pi.
inline constexpr double ARCSECONDS_TO_RADIANS = 4.848136811095359e-06;
inline constexpr double RADIANS_TO_ARCSECONDS = 206264.8062470964;
inline constexpr double DEG_TO_RAD = PI / 180.0;
inline constexpr double DEFAULT_ANGULAR_NOISE_DEG = 0.0005;
// Written out as the degree value times PI/180, so it must change together with
// DEFAULT_ANGULAR_NOISE_DEG.
inline constexpr double DEFAULT_ANGULAR_NOISE_RAD = 0.0005 * PI / 180.0;
inline constexpr double DEFAULT_RANGE_NOISE_KM = 0.1;
inline constexpr double DEFAULT_RANGE_RATE_NOISE_KM_PER_S = 0.001;
// One thousandth of ARCSECONDS_TO_RADIANS; the next constant is that value times 1e-7.
inline constexpr double MILLIARCSECONDS_TO_RADIANS = 4.848136811095359e-09;
inline constexpr double TENTH_MICROARCSECOND_TO_RADIANS = 4.848136811095359e-13;
inline constexpr double TURNAS = 1296000.0;
inline constexpr double EARTH_ROTATION_RATE_RAD_PER_SEC = 7.2921158553e-05;
inline constexpr double WGS72_RADIUS = 6378.135;
inline constexpr double WGS72_MU = 398600.8;
inline constexpr double WGS72_J2 = 0.001082616;
inline constexpr double WGS72_J3 = -2.53881e-6;
inline constexpr double WGS72_J4 = -1.65597e-6;
inline constexpr double WGS84_RADIUS = 6378.137;
inline constexpr double WGS84_MU = 398600.4418;
// Earth gravitational parameter of the EGM96 and EGM2008 fields [km^3/s^2].
inline constexpr double EGM96_MU = 398600.4415;
inline constexpr double SECONDS_PER_DAY = 86400.0;
inline constexpr double MINUTES_PER_DAY = 1440.0;
// Minutes per day over a full turn, so a rate in radians per minute multiplied by XPDOTP gives
// revolutions per day.
inline constexpr double XPDOTP = 1440.0 / (2.0 * PI);
inline constexpr double SPEED_OF_LIGHT_KM_PER_S = 299792.458;
inline constexpr double SOLAR_VISMAG = -26.74;
inline constexpr double AU_KM = 149597870.7;
inline constexpr double G0_M_S2 = 9.80665;
// G0_M_S2 divided by 1000; the two must be changed together.
inline constexpr double G0_KM_S2 = 0.00980665;
inline constexpr double MAD_TO_SIGMA = 1.482602218505602;
inline constexpr double AUDIT_STATUS_NOISE_RATIO = 2.0;
inline constexpr double AUDIT_STATUS_BIAS_MARGIN_K = 2.0;
inline constexpr double B_STAR_TO_B_TERM = 12.741621;

}  // namespace tarvelo::constants
