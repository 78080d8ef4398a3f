/*
 * Implements the length, distance, angle and Earth-shadow tests of CartesianVector on top of its
 * inline dot product.
 */
#include "elements/cartesian_vector.hpp"

#include <algorithm>
#include <cmath>

#include "common/constants.hpp"

namespace tarvelo::elements {

double CartesianVector::magnitude() const { return std::sqrt(dot(*this)); }

double CartesianVector::distance(const CartesianVector& other) const { return (*this - other).magnitude(); }

double CartesianVector::get_angle(const CartesianVector& other) const {
    // Clamping keeps rounding, such as a cosine of 1.0000000002, from making acos return NaN.
    const double c = dot(other) / (magnitude() * other.magnitude());
    // std::clamp keeps a NaN cosine, so a zero-length vector gives NaN.
    return std::acos(std::isnan(c) ? c : std::clamp(c, -1.0, 1.0));
}

bool CartesianVector::in_earth_shadow(const CartesianVector& sun_position) const {
    const double s = sun_position.magnitude();
    if (!std::isfinite(s) || s == 0.0) return false;
    const CartesianVector u{sun_position.x / s, sun_position.y / s, sun_position.z / s};
    const double p = dot(u);
    // A non-negative projection onto the Sun direction puts the point on the Sun's side of the
    // Earth, so it is lit.
    if (p >= 0.0) return false;
    // Perpendicular distance from the Earth-Sun line. Example: with the Sun on +x, (-7000, 0, 0)
    // has p = -7000 and distance 0, so it is in shadow.
    return (*this - p * u).magnitude() < constants::WGS84_RADIUS;
}

}  // namespace tarvelo::elements
