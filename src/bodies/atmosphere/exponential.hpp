#pragma once
// Piecewise-exponential atmosphere (US Standard Atmosphere 1976 below 25 km, CIRA-72 above;
// the 28-band table of Vallado, Fundamentals of Astrodynamics and Applications, Table 8-4).
#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies {

// The table density (kg/m^3): 1.225 below 0 km, 0 at and above 1000 km, NaN for NaN.
[[nodiscard]] double exponential_table_density(double altitude_km);

// The table density scaled above 120 km by the exospheric-temperature correction (exactly 1
// at the default 893.08 K, i.e. without space weather).
[[nodiscard]] double exponential_density(const DensityInputs& inputs);

}  // namespace tarvelo::bodies
