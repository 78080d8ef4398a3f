/*
 * Converts a position between range, right ascension and declination and Cartesian components, in
 * both directions.
 */
#include "elements/spherical_vector.hpp"

#include <cmath>

namespace tarvelo::elements {

CartesianVector SphericalVector::to_cartesian() const {
    // The cosine of the declination scales both equatorial components, so x and y carry the range
    // projected onto the equatorial plane.
    const double c = std::cos(declination);
    return {range * c * std::cos(right_ascension), range * c * std::sin(right_ascension),
            range * std::sin(declination)};
}

SphericalVector SphericalVector::from_cartesian(const CartesianVector& v) {
    const double rho2 = v.x * v.x + v.y * v.y;
    return {std::sqrt(v.z * v.z + rho2), std::atan2(v.y, v.x), std::atan2(v.z, std::sqrt(rho2))};
}

}  // namespace tarvelo::elements
