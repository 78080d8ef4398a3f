#pragma once
// Jacchia-Bowman 2008 thermosphere (Bowman et al., AIAA 2008-6438).
#include "bodies/atmosphere/density_inputs.hpp"

namespace tarvelo::bodies::jb2008 {

struct Input {
    double mjd = 51715.5;          // UTC
    double sun_declination = 0.0;  // rad
    double hour_angle = 0.0;       // the Sun's hour angle at the point (rad): point minus Sun right ascension
    double latitude = 0.0;         // geocentric latitude of the point, rad
    double altitude_km = 400.0;
    // Solar indices (sfu, 81-day centred averages with the 'b' suffix): F10.7 and S10.7 with a
    // one-day lag, M10.7 two days, Y10.7 five days.
    double f10 = 150.0, f10b = 150.0, s10 = 150.0, s10b = 150.0;
    double m10 = 150.0, m10b = 150.0, y10 = 150.0, y10b = 150.0;
    double dst_dtc = 0.0;  // geomagnetic temperature change, K
};

struct Output {
    double exospheric_temperature;  // K, without the local-time/latitude correction
    double temperature;             // at the altitude, K
    double density;                 // kg/m^3
};

// The model proper, for 90 km and above.
[[nodiscard]] Output evaluate(const Input& input);

// Density (kg/m^3): 0 below 90 km and above 2500 km, never negative; NaN for a NaN altitude.
[[nodiscard]] double density(const Input& input);

}  // namespace tarvelo::bodies::jb2008


namespace tarvelo::bodies {

// The model for density inputs, with the Sun and the point as the inputs give them, the
// indices of the JB2008 tables when use_space_weather is set, and nominal quiet indices
// (150 sfu, dTc 0) when no table covers the instant.
[[nodiscard]] double jacchia_bowman_2008_density(const DensityInputs& inputs);

}  // namespace tarvelo::bodies
