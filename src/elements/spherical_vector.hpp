#pragma once
// A position given by range, right ascension and declination.
#include "elements/cartesian_vector.hpp"

namespace tarvelo::elements {

struct SphericalVector {
    double range = 0.0;            // km
    double right_ascension = 0.0;  // rad
    double declination = 0.0;      // rad

    // Works for any angles; nothing is normalised.
    [[nodiscard]] CartesianVector to_cartesian() const;
    // Right ascension in (-pi, pi], declination in [-pi/2, pi/2]; the zero vector gives zeros.
    [[nodiscard]] static SphericalVector from_cartesian(const CartesianVector& v);
};

}  // namespace tarvelo::elements
