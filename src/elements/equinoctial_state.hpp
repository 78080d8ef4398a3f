#pragma once
// An equinoctial element set with its epoch and central-body gravitational parameter.
#include "elements/equinoctial_elements.hpp"

namespace tarvelo::elements {

struct EquinoctialState {
    time::ModifiedJulianDate epoch;
    EquinoctialElements elements;
    double mu = 0.0;  // km^3/s^2

    // sqrt(mu / a^3) in rev/day; fails for a <= 0 ("Semi-major axis must be positive").
    [[nodiscard]] std::expected<double, ElementsError> mean_motion() const;
};

}  // namespace tarvelo::elements
