/*
 * Computes the Jacchia 1971 exospheric temperature from F10.7, its average, Kp and the solar
 * geometry, and turns a temperature into a density scale factor relative to the 893.08 K default.
 * exospheric_temperature reads the prepared space-weather values by position (the average at index
 * 0, the daily value at 1, Kp at 2) and returns the default whenever space weather is switched off
 * or none is found.
 */
#include "bodies/atmosphere/exospheric_temperature.hpp"

#include <cmath>

#include "bodies/atmosphere/space_weather_inputs.hpp"

namespace tarvelo::bodies {

double jacchia71_exospheric_temperature(double f107, double f107a, double kp, double altitude_km,
                                        const atmosphere::SolarGeometry& g) {
    // Night-time minimum: with f107 = f107a = 150 the daily term drops out and tc = 379 + 486 =
    // 865 K.
    const double tc = 379.0 + 3.24 * f107a + 1.3 * (f107 - f107a);
    const double eta = 0.5 * std::abs(g.latitude - g.sun_declination);
    const double theta = 0.5 * std::abs(g.latitude + g.sun_declination);
    const double tau = g.hour_angle - 0.64577182325 + 0.10471975512 * std::sin(g.hour_angle + 0.75049157836);
    const double s = std::pow(std::sin(theta), 2.2);
    const double c = std::pow(std::cos(eta), 2.2);
    // The bulge factor runs from 1 + 0.3 s, away from the peak, to 1 + 0.3 c, where cos(tau/2) is
    // 1.
    const double t1 = tc * (1.0 + 0.3 * (s + (c - s) * std::pow(std::abs(std::cos(0.5 * tau)), 3.0)));
    // With Kp = 0 this still adds 0.02 or 0.03 K, since exp(0) = 1.
    const double geomagnetic = altitude_km < 200.0 ? 14.0 * kp + 0.02 * std::exp(kp) : 28.0 * kp + 0.03 * std::exp(kp);
    return t1 + geomagnetic;
}

double exospheric_temperature(const DensityInputs& inputs) {
    if (!inputs.use_space_weather) return DEFAULT_EXOSPHERIC_TEMPERATURE;
    const auto values = atmosphere::space_weather_values(inputs);
    if (!values) return DEFAULT_EXOSPHERIC_TEMPERATURE;
    return jacchia71_exospheric_temperature((*values)[1], (*values)[0], (*values)[2], inputs.altitude_km,
                                            atmosphere::solar_geometry(inputs));
}

double exospheric_temperature_correction(double h, double temperature) {
    // Negated comparisons send NaN altitudes and temperatures to the neutral factor 1.
    if (!(h > 120.0) || !(temperature > 0.0)) return 1.0;
    double mass;  // mean molecular mass, kg/kmol
    // A continuous piecewise-linear mass: 28 up to 200 km, 16 at 500, 8 at 1000 and 6 at 1500,
    // still falling above; for example h = 350 gives 22.
    if (h <= 200.0) mass = 28.0;
    else if (h <= 500.0) mass = 28.0 - 12.0 * (h - 200.0) / 300.0;
    else if (h <= 1000.0) mass = 16.0 - 8.0 * (h - 500.0) / 500.0;
    else mass = 8.0 - 4.0 * (h - 1000.0) / 500.0;
    // The exponent is zero at exactly the default temperature, so the factor is 1. A hotter
    // exosphere makes it positive and raises the density. The factor 1000 turns km into m.
    return std::exp((1.0 / DEFAULT_EXOSPHERIC_TEMPERATURE - 1.0 / temperature) * 9.80665 * mass * (h - 120.0) * 1000.0 /
                    8314.32);
}

}  // namespace tarvelo::bodies
