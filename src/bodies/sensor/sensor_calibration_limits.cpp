/*
 * Preset noise bounds for telescopes and antennas, and the clamp that applies a set of bounds to a
 * sensor. Each noise channel is clamped independently after its bounds are converted into the
 * sensor's units.
 */
#include "bodies/sensor/sensor_calibration_limits.hpp"

#include "common/constants.hpp"

namespace tarvelo::bodies {
namespace {

// The floor is applied before the ceiling, so when the floor exceeds the ceiling the ceiling wins.
// Example: an angular floor of 0.0003 deg times DEG_TO_RAD is about 5.24e-6 rad.
void clamp(std::optional<double>& noise, std::optional<double> floor, std::optional<double> ceiling, double scale) {
    if (!noise) return;
    if (floor && *floor * scale > *noise) noise = *floor * scale;
    if (ceiling && *ceiling * scale < *noise) noise = *ceiling * scale;
}

}  // namespace

// Bounds only the angle and angle-rate channels. Range, range-rate, TDOA and FDOA stay open.
SensorCalibrationLimits SensorCalibrationLimits::telescope() {
    SensorCalibrationLimits l;
    l.minimum_angular_noise = 0.0003;
    l.maximum_angular_noise = 0.03;
    l.minimum_angular_rate_noise = 1e-5;
    l.maximum_angular_rate_noise = 0.01;
    return l;
}

SensorCalibrationLimits SensorCalibrationLimits::antenna() {
    // Positional aggregate in field order: angular, angular rate, range, range rate, TDOA and
    // FDOA, each as minimum then maximum.
    return {0.05, 0.5, 1e-4, 0.1, 0.25, 5.0, 0.001, 0.05, 1e-8, 1e-7, 0.1, 100.0};
}

void SensorCalibrationLimits::clamp_sensor_noise(Sensor& sensor) const {
    // Angular bounds are in degrees but sensor noise is in radians, hence the DEG_TO_RAD scale.
    // The other channels already share units.
    clamp(sensor.angular_noise, minimum_angular_noise, maximum_angular_noise, constants::DEG_TO_RAD);
    clamp(sensor.angular_rate_noise, minimum_angular_rate_noise, maximum_angular_rate_noise, constants::DEG_TO_RAD);
    clamp(sensor.range_noise, minimum_range_noise, maximum_range_noise, 1.0);
    clamp(sensor.range_rate_noise, minimum_range_rate_noise, maximum_range_rate_noise, 1.0);
    clamp(sensor.tdoa_noise, minimum_tdoa_noise, maximum_tdoa_noise, 1.0);
    clamp(sensor.fdoa_noise, minimum_fdoa_noise, maximum_fdoa_noise, 1.0);
}

}  // namespace tarvelo::bodies
