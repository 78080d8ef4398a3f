/*
 * Converts between the Keplerian and equinoctial element sets, and reaches a Cartesian state by
 * way of the Keplerian set.
 */
#include "elements/equinoctial_elements.hpp"

#include <cmath>

#include "math/angles.hpp"

namespace tarvelo::elements {

EquinoctialElements EquinoctialElements::from_keplerian(const KeplerianElements& k) {
    // varpi is the longitude of periapsis and gives the direction of the eccentricity vector; for
    // example, node 0.5 and periapsis 1.0 give af = e cos 1.5.
    const double varpi = k.ascending_node + k.argument_of_periapsis;
    // tan(i/2) grows without bound as i nears pi, so near-retrograde orbits give large chi and
    // psi.
    const double t = std::tan(k.inclination / 2.0);
    return {k.semi_major_axis,
            k.eccentricity * std::cos(varpi),
            k.eccentricity * std::sin(varpi),
            t * std::sin(k.ascending_node),
            t * std::cos(k.ascending_node),
            math::wrap_angle(varpi + k.mean_anomaly)};
}

KeplerianElements EquinoctialElements::to_keplerian() const {
    // Since t = tan(i/2) is not negative for i in [0, pi), atan2(chi, psi) inverts chi = t
    // sin(node) and psi = t cos(node).
    const double node = std::atan2(chi, psi);
    // Worked example: chi = 0 and psi = 1 give node 0 and i = 2 atan(1) = pi/2.
    const double inclination = 2.0 * std::atan(std::sqrt(chi * chi + psi * psi));
    const double varpi = std::atan2(ag, af);
    return {semi_major_axis,
            std::sqrt(af * af + ag * ag),
            inclination,
            math::wrap_angle(node),
            math::wrap_angle(varpi - node),
            math::wrap_angle(mean_longitude - varpi)};
}

std::expected<CartesianState, ElementsError> EquinoctialElements::to_cartesian(const time::ModifiedJulianDate& epoch,
                                                                              frames::ReferenceFrame frame,
                                                                              double mu) const {
    return to_keplerian().to_cartesian(epoch, frame, mu);
}

}  // namespace tarvelo::elements
