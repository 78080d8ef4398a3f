#pragma once
// Modified Harris-Priester atmosphere (Montenbruck and Gill, Satellite Orbits, section 3.5.2,
// Table 3.8, mean solar activity): minimum and maximum density envelopes from 100 to 1000 km
// and a diurnal bulge whose apex lags the Sun by 30 deg in right ascension.
#include <optional>

#include <Eigen/Core>

#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies {

// Density (kg/m^3) at a geodetic altitude; with a body-fixed position and Sun, the bulge term
// with cos^n of half the angle from the apex, else the minimum envelope alone. Negative
// altitudes count as 0 km (the first band continued downwards); above 1000 km, 0.
[[nodiscard]] double harris_priester_density(double altitude_km, const std::optional<Eigen::Vector3d>& position,
                                             const std::optional<Eigen::Vector3d>& sun, double exponent);

// With n = 2 for equatorial orbits rising to 6 for polar ones (2 + 4 sin^2 i), or 4 when the
// inclination is unknown.
[[nodiscard]] double harris_priester_density(const DensityInputs& inputs);

}  // namespace tarvelo::bodies
