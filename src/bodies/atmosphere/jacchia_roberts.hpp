#pragma once
// Jacchia-Roberts atmosphere: Jacchia's 1971 model (SAO Special Report 332) with the
// temperature profile and 125 km boundary densities of Roberts (Celestial Mechanics 4, 1971),
// as in the NASA GTDS mathematical specification.
#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies {
namespace jacchia_roberts {

// Temperature (K) at an altitude of 90 km or more for an exospheric temperature.
[[nodiscard]] double temperature(double altitude_km, double exospheric_temperature);

// Jacchia's 1971 density variations as log10 increments: of the total density (geomagnetic
// activity below 200 km, the semiannual variation, the seasonal-latitudinal variation of the
// lower thermosphere) and of helium alone (its seasonal-latitudinal variation).
struct Variations {
    double total = 0.0;
    double helium = 0.0;
};

// At a UTC date, a latitude and the Sun's declination (rad), for the 3-hour Kp.
[[nodiscard]] Variations variations(double altitude_km, double kp, double utc_mjd, double latitude,
                                    double sun_declination);

// Mass density (kg/m^3), 90 to 2500 km: barometric mixing to 100 km, diffusive equilibrium
// above, hydrogen from 500 km; the variations applied.
[[nodiscard]] double density(double altitude_km, double exospheric_temperature, const Variations& variations = {});

}  // namespace jacchia_roberts

// The model for density inputs: the Jacchia 1971 exospheric temperature and density variations
// from the inputs' space weather (quiet nominal F10.7 = 150 and Kp = 0 without it), Sun and
// instant; 0 below 90 km and above 2500 km; NaN for a NaN altitude.
[[nodiscard]] double jacchia_roberts_density(const DensityInputs& inputs);

}  // namespace tarvelo::bodies
