#pragma once
// IAU 1982 Greenwich mean sidereal time of a UT1 date (a float MJD), in [0, 2π):
//   g = 67310.54841 + 3164400184.812866 T + 0.093104 T² − 6.2e-6 T³ seconds, T in Julian
//   centuries from J2000; θ = (g modulo 86400) · 7.27220521664304e-5 modulo 2π.
// Two evaluations of the one formula, which differ only in rounding.
namespace tarvelo::time {

// The precise evaluation, used by the frame rotations: the whole turns are taken out
// before the large products are formed.
[[nodiscard]] double gmst_1982(double mjd_ut1);

// The literal evaluation, for results that must match it bit for bit: T from the Julian
// date, ((mjd + 2400000.5) − 2451545) / 36525, and the polynomial summed as
// ((T·3164400184.812866 + 67310.54841) + T·(T·0.093104)) + T·(T·(T·−6.2e-6)).
[[nodiscard]] double gmst_1982_literal(double mjd_ut1);

}  // namespace tarvelo::time
