#pragma once
// Jacchia-Roberts atmosphere: Jacchia's 1971 model (SAO Special Report 332) with the
// temperature profile and 125 km boundary densities of Roberts (Celestial Mechanics 4, 1971),
// as in the NASA GTDS mathematical specification.
#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies {
namespace jacchia_roberts {

// Temperature (K) at an altitude of 90 km or more for an exospheric temperature.
[[nodiscard]] double temperature(double altitude_km, double exospheric_temperature);

// Mass density (kg/m^3), 90 to 2500 km: barometric mixing to 100 km, diffusive equilibrium
// above, hydrogen from 500 km.
[[nodiscard]] double density(double altitude_km, double exospheric_temperature);

}  // namespace jacchia_roberts

// The model for density inputs: the Jacchia 1971 exospheric temperature from the inputs' space
// weather (quiet nominal F10.7 = 150 and Kp = 0 without it) and Sun; 0 below 90 km and above
// 2500 km; NaN for a NaN altitude.
[[nodiscard]] double jacchia_roberts_density(const DensityInputs& inputs);

}  // namespace tarvelo::bodies
