#pragma once
// A measuring instrument: its identity, the 1-sigma noise of each channel it provides, the
// gates on what it can see and how quickly it can be re-aimed.
#include <limits>
#include <optional>
#include <string>

#include "common/constants.hpp"
#include "time/time_span.hpp"

namespace tarvelo::bodies {

// Line-of-sight gates. The defaults impose no gating. A ground site's elevation mask e is
// minimum_earth_angle = pi/2 + e (the angle is measured from the geocentric nadir).
struct SensorConstraints {
    double maximum_target_angle = constants::PI;  // rad, half-angle about the boresight
    double minimum_sun_angle = 0.0;               // rad
    double minimum_earth_angle = 0.0;             // rad
    double minimum_moon_angle = 0.0;              // rad
    double maximum_range = std::numeric_limits<double>::infinity();  // km
    bool allow_target_eclipse = true;
    bool allow_sensor_eclipse = true;
    time::TimeSpan minimum_duration{};  // zero: no window-length filter
};

// The invariants of the constraints, one check per field: the error text, or nothing.
[[nodiscard]] std::optional<std::string> check_maximum_target_angle(double value);
// `name` is the field's name; NaN is refused.
[[nodiscard]] std::optional<std::string> check_real_angle_or_range(const char* name, double value);
// The first failing field of a whole record, in field order.
[[nodiscard]] std::optional<std::string> check_constraints(const SensorConstraints& constraints);

// Repointing cost: separation / slew_rate + settle_time + setup_time. The default is an ideal
// gimbal, and a sensor without steering constraints is treated exactly like it.
struct SensorSteeringConstraints {
    double slew_rate = std::numeric_limits<double>::infinity();  // rad/s, > 0
    double settle_time = 0.0;                                    // s, >= 0
    double setup_time = 0.0;                                     // s, >= 0
};

[[nodiscard]] std::optional<std::string> check_slew_rate(double value);
// `name` is "settle_time" or "setup_time".
[[nodiscard]] std::optional<std::string> check_dwell_time(const char* name, double value);
[[nodiscard]] std::optional<std::string> check_steering(const SensorSteeringConstraints& steering);

// A set noise field declares that the sensor provides the matching channels; the values are
// stored as given (no sign or NaN test).
struct Sensor {
    std::string id;
    std::optional<std::string> name;
    std::optional<double> angular_noise;       // rad
    std::optional<double> range_noise;         // km
    std::optional<double> range_rate_noise;    // km/s
    std::optional<double> angular_rate_noise;  // rad/s
    std::optional<double> tdoa_noise;          // s
    std::optional<double> fdoa_noise;          // Hz
    SensorConstraints constraints;
    std::optional<SensorSteeringConstraints> steering_constraints;
    std::optional<double> angular_resolution;  // rad

    // A sensor with a fresh random UUID version 4 id and the given angular noise only.
    [[nodiscard]] static Sensor make(std::optional<double> angular_noise = std::nullopt);
};

}  // namespace tarvelo::bodies
