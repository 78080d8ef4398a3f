#pragma once
// The Moon: low-precision analytic position.
#include <Eigen/Core>

namespace tarvelo::bodies {

// Geocentric Moon position (km, mean equator) from the low-precision lunar series (main
// terms of the Astronomical Almanac series: a few tenths of a degree and about 1000 km), at
// a TT date given as a modified Julian date.
[[nodiscard]] Eigen::Vector3d moon_position_analytic(double mjd_tt);

}  // namespace tarvelo::bodies
