#pragma once
// Exospheric temperature of Jacchia's 1971 model (Smithsonian Astrophysical Observatory
// Special Report 332): night-time minimum from F10.7, the diurnal bulge, and the
// geomagnetic heating from Kp.
#include "bodies/atmosphere/density_inputs.hpp"
#include "bodies/atmosphere/solar_geometry.hpp"

namespace tarvelo::bodies {

// The temperature the models assume when no space weather is at hand, K.
inline constexpr double DEFAULT_EXOSPHERIC_TEMPERATURE = 893.08;

// Jacchia 1971 at one point: F10.7 of the previous day, its 81-day average, the 3-hour Kp.
// Below 200 km the geomagnetic term takes its lower-thermosphere form.
[[nodiscard]] double jacchia71_exospheric_temperature(double f107, double f107a, double kp, double altitude_km,
                                                      const atmosphere::SolarGeometry& geometry);

// The exospheric temperature for density inputs (K): the Jacchia 1971 value from the inputs'
// space weather, or 893.08 when use_space_weather is off or no space weather is found.
[[nodiscard]] double exospheric_temperature(const DensityInputs& inputs);

// The factor that scales a reference density above 120 km for an exospheric temperature
// other than 893.08 K (exactly 1 at 893.08 K and at or below 120 km).
[[nodiscard]] double exospheric_temperature_correction(double altitude_km, double temperature);

}  // namespace tarvelo::bodies
