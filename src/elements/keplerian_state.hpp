#pragma once
// An element set with its epoch, element theory and central-body gravitational parameter.
#include "elements/keplerian_elements.hpp"
#include "elements/keplerian_type.hpp"

namespace tarvelo::elements {

struct KeplerianState {
    time::ModifiedJulianDate epoch;
    KeplerianElements elements;
    double mu = 0.0;  // km^3/s^2
    KeplerianType keplerian_type = KeplerianType::Osculating;

    // From a and mu: rev/day and s; NaN when a <= 0 or mu < 0.
    [[nodiscard]] double mean_motion() const;
    [[nodiscard]] double period() const;
    // Two-body conversion of the stored numbers, whatever the theory, tagged TEME.
    [[nodiscard]] std::expected<CartesianState, ElementsError> to_cartesian() const;
};

}  // namespace tarvelo::elements
