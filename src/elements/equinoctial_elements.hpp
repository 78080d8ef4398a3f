#pragma once
// The singularity-free equinoctial element set and its conversions with the Keplerian set.
#include "elements/keplerian_elements.hpp"

namespace tarvelo::elements {

struct EquinoctialElements {
    double semi_major_axis = 0.0;  // km
    double af = 0.0;               // e cos(node + argument of periapsis)
    double ag = 0.0;               // e sin(node + argument of periapsis)
    double chi = 0.0;              // tan(i/2) sin(node)
    double psi = 0.0;              // tan(i/2) cos(node)
    double mean_longitude = 0.0;   // rad

    [[nodiscard]] static EquinoctialElements from_keplerian(const KeplerianElements& k);
    // Circular or equatorial sets come back with the undefined angle set to 0.
    [[nodiscard]] KeplerianElements to_keplerian() const;
    // The Keplerian conversion, then its state at `epoch` tagged with `frame`.
    [[nodiscard]] std::expected<CartesianState, ElementsError> to_cartesian(const time::ModifiedJulianDate& epoch,
                                                                            frames::ReferenceFrame frame,
                                                                            double mu) const;
};

}  // namespace tarvelo::elements
