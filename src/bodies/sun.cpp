/*
 * Evaluates a low-precision solar series for the geocentric Sun vector, computes the lit fraction
 * of the solar disc from the angular radii of Sun and Earth seen from a point, and scales solar
 * radiation pressure by the inverse square of the Sun distance and, optionally, by that fraction.
 */
#include "bodies/sun.hpp"

#include <algorithm>
#include <cmath>

#include "bodies/celestial_body.hpp"
#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

using constants::AU_KM;
using constants::DEG_TO_RAD;
using constants::PI;

constexpr double kSunRadius = 695700.0;
constexpr double kEarthRadius = 6378.136;
constexpr double kSolarPressure = 4.5e-6;  // N/m^2 at 1 AU

}  // namespace

Eigen::Vector3d sun_position_analytic(double mjd_tt) {
    // Days since J2000.0: adding 2400000.5 turns the MJD into a Julian date, then JD 2451545.0 is
    // subtracted.
    const double d = mjd_tt + 2400000.5 - 2451545.0;
    const double g = (357.528 + 0.9856003 * d) * DEG_TO_RAD;
    double lambda = std::fmod(280.46 + 0.9856474 * d + 1.915 * std::sin(g) + 0.02 * std::sin(2.0 * g), 360.0);
    if (lambda < 0.0) lambda += 360.0;
    lambda *= DEG_TO_RAD;
    const double eps = (23.439 - 4e-7 * d) * DEG_TO_RAD;
    // Sun distance in AU from the mean anomaly's cosine terms, scaled to km.
    const double r = (1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2.0 * g)) * AU_KM;
    // The ecliptic unit vector is rotated about x by the obliquity into equatorial axes.
    return r * Eigen::Vector3d(std::cos(lambda), std::cos(eps) * std::sin(lambda), std::sin(eps) * std::sin(lambda));
}

double shadow_factor(const Eigen::Vector3d& r, const Eigen::Vector3d& s) {
    const double d = (r - s).norm();
    const double rn = r.norm();
    // A point inside the Sun, or at or below the Earth radius, counts as fully shadowed; this also
    // keeps both asin arguments below 1.
    if (d <= kSunRadius || rn <= kEarthRadius) return 0.0;
    const double a_s = std::asin(kSunRadius / d);
    const double a_e = std::asin(kEarthRadius / rn);
    const double cos_theta = (s - r).dot(-r) / (d * rn);
    // Disc centres at least a_s + a_e apart do not overlap, so the point is fully sunlit.
    if (cos_theta <= std::cos(a_s + a_e) - 1e-9) return 1.0;
    const double theta = std::acos(std::clamp(cos_theta, -1.0, 1.0));
    if (theta - a_e + a_s <= 1e-10) return 0.0;  // umbra
    if (theta - a_e - a_s < -1e-10) {           // penumbra: overlap of the two discs
        // x and y split theta at the chord where the two disc edges cross; the area is the sum of
        // the two circular segments.
        const double x = (theta * theta - a_e * a_e + a_s * a_s) / (2.0 * theta);
        const double y = theta - x;
        const double area = a_s * a_s * std::acos(std::clamp(x / a_s, -1.0, 1.0)) -
                            x * std::sqrt(std::max(a_s * a_s - x * x, 0.0)) +
                            a_e * a_e * std::acos(std::clamp(y / a_e, -1.0, 1.0)) -
                            y * std::sqrt(std::max(a_e * a_e - y * y, 0.0));
        const double nu = 1.0 - area / (PI * a_s * a_s);
        return nu <= 0.0 ? 0.0 : nu;
    }
    return 1.0;
}

Eigen::Vector3d srp_acceleration_with_shadow(const Eigen::Vector3d& r, const Eigen::Vector3d& s, bool use_shadow,
                                             double cr, double area_mass_ratio) {
    const Eigen::Vector3d rel = r - s;
    const double d2 = rel.squaredNorm();
    // A zero vector when r = s, which avoids dividing by zero below.
    if (d2 == 0.0) return Eigen::Vector3d::Zero();
    const double d = std::sqrt(d2);
    double nu = 1.0;
    // The shadow test is skipped for an almost-zero Sun vector.
    if (use_shadow && s.squaredNorm() > 1e-24) {
        nu = shadow_factor(r, s);
        if (nu == 0.0) return Eigen::Vector3d::Zero();
    }
    const double au_over_d = AU_KM / d;
    // Pressure at 1 AU times (AU/d)^2, cr, area-to-mass ratio and nu, times 0.001 to convert m/s^2
    // to km/s^2; dividing rel by d makes it a unit vector pointing away from the Sun.
    return rel * (au_over_d * au_over_d * cr * area_mass_ratio * nu * kSolarPressure * 0.001 / d);
}

}  // namespace tarvelo::bodies
