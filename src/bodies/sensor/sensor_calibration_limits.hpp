#pragma once
// Inclusive per-channel bounds on a sensor's 1-sigma noise, clamped in during data-service ingest
// so that implausible reported noise neither rejects good observations nor admits blunders.
#include <optional>

#include "bodies/sensor/sensor.hpp"

namespace tarvelo::bodies {

// Angular bounds in degrees (and degrees per second), the others in the sensor's own units. An
// absent bound leaves that side open; no invariant is enforced (a floor above its ceiling gives
// the ceiling).
struct SensorCalibrationLimits {
    std::optional<double> minimum_angular_noise, maximum_angular_noise;            // deg
    std::optional<double> minimum_angular_rate_noise, maximum_angular_rate_noise;  // deg/s
    std::optional<double> minimum_range_noise, maximum_range_noise;                // km
    std::optional<double> minimum_range_rate_noise, maximum_range_rate_noise;      // km/s
    std::optional<double> minimum_tdoa_noise, maximum_tdoa_noise;                  // s
    std::optional<double> minimum_fdoa_noise, maximum_fdoa_noise;                  // Hz

    [[nodiscard]] static SensorCalibrationLimits telescope();
    [[nodiscard]] static SensorCalibrationLimits antenna();

    // Raises each present noise to its floor, then lowers it to its ceiling; an absent noise
    // stays absent and a NaN noise stays NaN.
    void clamp_sensor_noise(Sensor& sensor) const;
};

}  // namespace tarvelo::bodies
