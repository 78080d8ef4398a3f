/*
 * Checks the debug text of CartesianState and Observation. Records print as Name { field: value,
 * ... } and optionals as None or Some(...). Floats print in a short form that keeps .0 on whole
 * values and uses exponents such as 1e-7 and 1e16. Strings are quoted with inner quotes escaped,
 * and nested records such as the sensor, its constraints and the origin state print in full.
 */
#include <gtest/gtest.h>

#include "bodies/sensor/observation_debug_text.hpp"
#include "elements/record_debug_text.hpp"
#include "sensor_fixtures.hpp"

namespace {

using namespace sensor_test;

// The fixture EPOCH as debug text, shared by every expected string.
constexpr const char* EPOCH_TEXT = "ModifiedJulianDate { days: 57750, nanoseconds: 43200000000000, time_system: UTC }";

TEST(DebugText, StateFloatsAndOptionalsTakeTheirDebugForms) {
    const auto s = state({7000.0, 0.5, 1e-7}, std::nullopt);
    EXPECT_EQ(tarvelo::elements::debug_text(s),
              std::string("CartesianState { epoch: ") + EPOCH_TEXT +
                  ", position: CartesianVector { inner: [7000.0, 0.5, 1e-7] }, velocity: None, acceleration: None, "
                  "reference_frame: TEME }");
    // -0.0 keeps its sign, 1e-4 prints as 0.0001, and 1.5e-5 takes an exponent.
    auto moving = state({1e16, -2.0, 0.0}, CartesianVector{1.5e-5, 1e-4, -0.0}, ReferenceFrame::GCRS);
    EXPECT_EQ(tarvelo::elements::debug_text(moving),
              std::string("CartesianState { epoch: ") + EPOCH_TEXT +
                  ", position: CartesianVector { inner: [1e16, -2.0, 0.0] }, velocity: Some(CartesianVector { inner: "
                  "[1.5e-5, 0.0001, -0.0] }), acceleration: None, reference_frame: GCRS }");
}

TEST(DebugText, ObservationListsEveryFieldWithNestedRecords) {
    Sensor sensor;
    // The embedded quote must come out escaped as \" inside the quoted id.
    sensor.id = "s\"1";
    sensor.angular_noise = 1e-6;
    sensor.steering_constraints = tarvelo::bodies::SensorSteeringConstraints{0.5, 2.0, 0.0};
    auto obs = observation(state({1.0, 2.0, 3.0}, std::nullopt), elements_with({.ra = true, .dec = true}), sensor);
    obs.id = "obs-1";
    obs.visual_magnitude = 12.0;
    obs.observed_satellite_id = "25544";
    const std::string origin = std::string("CartesianState { epoch: ") + EPOCH_TEXT +
                               ", position: CartesianVector { inner: [1.0, 2.0, 3.0] }, velocity: None, "
                               "acceleration: None, reference_frame: TEME }";
    // Default constraints print pi for maximum_target_angle and inf for maximum_range. Fields
    // appear in declaration order, including those left None.
    EXPECT_EQ(tarvelo::bodies::debug_text(obs),
              "Observation { id: \"obs-1\", sensor: Sensor { id: \"s\\\"1\", name: None, angular_noise: Some(1e-6), "
              "range_noise: None, range_rate_noise: None, angular_rate_noise: None, tdoa_noise: None, fdoa_noise: "
              "None, constraints: SensorConstraints { maximum_target_angle: 3.141592653589793, minimum_sun_angle: "
              "0.0, minimum_earth_angle: 0.0, minimum_moon_angle: 0.0, maximum_range: inf, allow_target_eclipse: "
              "true, allow_sensor_eclipse: true, minimum_duration: TimeSpan { days: 0, nanoseconds: 0 } }, "
              "steering_constraints: Some(SensorSteeringConstraints { slew_rate: 0.5, settle_time: 2.0, setup_time: "
              "0.0 }), angular_resolution: None }, topocentric_state: TopocentricState { epoch: " +
                  std::string(EPOCH_TEXT) +
                  ", elements: TopocentricElements { range: None, range_rate: None, right_ascension: Some(0.3), "
                  "declination: Some(0.2), right_ascension_rate: None, declination_rate: None }, reference_frame: "
                  "TEME, origin_state: " +
                  origin +
                  " }, light_time_correction: true, signal_measurement: None, observed_satellite_id: "
                  "Some(\"25544\"), expected_satellite_id: None, visual_magnitude: Some(12.0), "
                  "radar_cross_section: None }");
}

}  // namespace
