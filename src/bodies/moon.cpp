/*
 * Sums a short trigonometric series for the Moon's ecliptic longitude, latitude and distance. The
 * point is then rotated onto the equator by the obliquity of date.
 */
#include "bodies/moon.hpp"

#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::bodies {

Eigen::Vector3d moon_position_analytic(double mjd_tt) {
    using constants::DEG_TO_RAD;
    // Days since JD 2451545.0; adding 2400000.5 turns the MJD into a Julian date.
    const double d = mjd_tt + 2400000.5 - 2451545.0;
    // Stays in degrees until the longitude term is added below.
    const double l = 218.316 + 13.176396 * d;
    const double m = (134.963 + 13.064993 * d) * DEG_TO_RAD;
    const double f = (93.272 + 13.22935 * d) * DEG_TO_RAD;
    const double lambda = (l + 6.289 * std::sin(m)) * DEG_TO_RAD;
    const double beta = 5.128 * std::sin(f) * DEG_TO_RAD;
    const double delta = 385001.0 - 20905.0 * std::cos(m);
    const double eps = (23.439291 - 0.0130042 * (d / 36525.0)) * DEG_TO_RAD;
    const double ce = std::cos(eps), se = std::sin(eps);
    const double x = delta * std::cos(beta) * std::cos(lambda);
    const double y = delta * std::cos(beta) * std::sin(lambda);
    const double z = delta * std::sin(beta);
    return {x, ce * y - se * z, se * y + ce * z};
}

}  // namespace tarvelo::bodies
