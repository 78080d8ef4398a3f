/*
 * Builds the debug texts of the sensor and observation structs, each as one DebugRecord whose
 * fields are added in a fixed order, with plain members formatted by debug_value and optional ones
 * by debug_optional. Nested structs reuse the overload for their type, so an Observation's text
 * embeds its Sensor's text, which in turn embeds its constraints. Only the fields listed here show
 * up, so two values that differ in a field left out of a record would give equal texts.
 */
#include "bodies/sensor/observation_debug_text.hpp"

#include "common/debug_record.hpp"
#include "elements/record_debug_text.hpp"

namespace tarvelo::bodies {

using text::debug_optional;
using text::debug_value;
using text::DebugRecord;

// Every constraint is written, including both eclipse flags. The minimum duration uses its own
// debug() text instead of debug_value.
std::string debug_text(const SensorConstraints& c) {
    return DebugRecord("SensorConstraints")
        .field("maximum_target_angle", debug_value(c.maximum_target_angle))
        .field("minimum_sun_angle", debug_value(c.minimum_sun_angle))
        .field("minimum_earth_angle", debug_value(c.minimum_earth_angle))
        .field("minimum_moon_angle", debug_value(c.minimum_moon_angle))
        .field("maximum_range", debug_value(c.maximum_range))
        .field("allow_target_eclipse", debug_value(c.allow_target_eclipse))
        .field("allow_sensor_eclipse", debug_value(c.allow_sensor_eclipse))
        .field("minimum_duration", c.minimum_duration.debug())
        .finish();
}

std::string debug_text(const SensorSteeringConstraints& s) {
    return DebugRecord("SensorSteeringConstraints")
        .field("slew_rate", debug_value(s.slew_rate))
        .field("settle_time", debug_value(s.settle_time))
        .field("setup_time", debug_value(s.setup_time))
        .finish();
}

// The steering constraints are optional records, so a lambda hands debug_optional the right
// debug_text overload for the held value. The plain constraints are always present and are
// formatted directly.
std::string debug_text(const Sensor& s) {
    return DebugRecord("Sensor")
        .field("id", debug_value(s.id))
        .field("name", debug_optional(s.name))
        .field("angular_noise", debug_optional(s.angular_noise))
        .field("range_noise", debug_optional(s.range_noise))
        .field("range_rate_noise", debug_optional(s.range_rate_noise))
        .field("angular_rate_noise", debug_optional(s.angular_rate_noise))
        .field("tdoa_noise", debug_optional(s.tdoa_noise))
        .field("fdoa_noise", debug_optional(s.fdoa_noise))
        .field("constraints", debug_text(s.constraints))
        .field("steering_constraints",
               debug_optional(s.steering_constraints, [](const auto& v) { return debug_text(v); }))
        .field("angular_resolution", debug_optional(s.angular_resolution))
        .finish();
}

// The second origin state uses the elements overload of debug_text. That overload is named in full
// because the local overloads would otherwise hide it.
std::string debug_text(const SignalMeasurement& m) {
    return DebugRecord("SignalMeasurement")
        .field("second_origin_state", elements::debug_text(m.second_origin_state))
        .field("tdoa", debug_optional(m.tdoa))
        .field("fdoa", debug_optional(m.fdoa))
        .field("transmission_frequency", debug_optional(m.transmission_frequency))
        .finish();
}

// The sensor and the optional signal measurement expand to their full nested texts. Two
// observations that differ only inside their sensor therefore still give different texts.
std::string debug_text(const Observation& o) {
    return DebugRecord("Observation")
        .field("id", debug_value(o.id))
        .field("sensor", debug_text(o.sensor))
        .field("topocentric_state", elements::debug_text(o.topocentric_state))
        .field("light_time_correction", debug_value(o.light_time_correction))
        .field("signal_measurement", debug_optional(o.signal_measurement, [](const auto& v) { return debug_text(v); }))
        .field("observed_satellite_id", debug_optional(o.observed_satellite_id))
        .field("expected_satellite_id", debug_optional(o.expected_satellite_id))
        .field("visual_magnitude", debug_optional(o.visual_magnitude))
        .field("radar_cross_section", debug_optional(o.radar_cross_section))
        .finish();
}

}  // namespace tarvelo::bodies
