/*
 * Validation helpers for a sensor's line-of-sight gates and steering limits, and a factory for new
 * sensors. Each field check returns the error text for a bad value, or nothing. The record checks
 * run their field checks in declaration order and return the first failure. Infinity passes
 * wherever a bound allows it.
 */
#include "bodies/sensor/sensor.hpp"

#include <cmath>
#include <fmt/format.h>

#include "common/float_text.hpp"
#include "common/uuid.hpp"

namespace tarvelo::bodies {

std::optional<std::string> check_maximum_target_angle(double value) {
    // Written as a negated test so that NaN is refused too.
    if (!(value >= 0.0))
        return fmt::format("maximum_target_angle must be >= 0 rad (float('inf') allowed); got {}", text::plain(value));
    return std::nullopt;
}

// Only NaN is refused here. Any other value passes, infinities and negatives included.
std::optional<std::string> check_real_angle_or_range(const char* name, double value) {
    if (std::isnan(value)) return fmt::format("{} must be a real number, not NaN", name);
    return std::nullopt;
}

// Stops at the first failing field, so a record with several bad fields reports only the earliest
// one in this order.
std::optional<std::string> check_constraints(const SensorConstraints& c) {
    if (auto e = check_maximum_target_angle(c.maximum_target_angle)) return e;
    if (auto e = check_real_angle_or_range("minimum_sun_angle", c.minimum_sun_angle)) return e;
    if (auto e = check_real_angle_or_range("minimum_earth_angle", c.minimum_earth_angle)) return e;
    if (auto e = check_real_angle_or_range("minimum_moon_angle", c.minimum_moon_angle)) return e;
    return check_real_angle_or_range("maximum_range", c.maximum_range);
}

std::optional<std::string> check_slew_rate(double value) {
    // The test is strict, so a zero slew rate is refused along with negatives and NaN. Positive
    // infinity passes and means instantaneous slewing.
    if (!(value > 0.0))
        return fmt::format("slew_rate must be > 0 rad/s (float('inf') allowed); got {}", text::plain(value));
    return std::nullopt;
}

std::optional<std::string> check_dwell_time(const char* name, double value) {
    if (!(value >= 0.0))
        return fmt::format("{} must be >= 0 s (float('inf') allowed); got {}", name, text::plain(value));
    return std::nullopt;
}

std::optional<std::string> check_steering(const SensorSteeringConstraints& s) {
    if (auto e = check_slew_rate(s.slew_rate)) return e;
    if (auto e = check_dwell_time("settle_time", s.settle_time)) return e;
    return check_dwell_time("setup_time", s.setup_time);
}

Sensor Sensor::make(std::optional<double> angular_noise) {
    Sensor sensor;
    // Each call draws a new id, so two sensors made with the same noise still compare as distinct.
    sensor.id = uuid::new_v4();
    sensor.angular_noise = angular_noise;
    return sensor;
}

}  // namespace tarvelo::bodies
