#pragma once
// One measurement of one space object by one sensor at one epoch.
#include <expected>
#include <optional>
#include <string>

#include "bodies/sensor/observation_error.hpp"
#include "bodies/sensor/sensor.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/topocentric_state.hpp"

namespace tarvelo::bodies {

// A bistatic or passive-RF payload. Path 1 runs from the target to the observer (the
// topocentric origin), path 2 from the target to the second sensor.
struct SignalMeasurement {
    elements::CartesianState second_origin_state;  // inertial, km and km/s (velocity optional)
    std::optional<double> tdoa;                    // path 2 minus path 1 [s]; absent: geometry only
    std::optional<double> fdoa;                    // [Hz]
    std::optional<double> transmission_frequency;  // carrier of the emitter [Hz]
};

// The epoch is the topocentric state's; the observer is its origin state. Copies are deep.
struct Observation {
    std::string id;
    Sensor sensor;
    elements::TopocentricState topocentric_state;
    std::optional<SignalMeasurement> signal_measurement;
    std::optional<double> visual_magnitude;     // mag
    std::optional<double> radar_cross_section;  // m^2
    std::optional<std::string> observed_satellite_id;
    std::optional<std::string> expected_satellite_id;
    // On: the angular channels are predicted from the one-way light-time-retarded geometry.
    bool light_time_correction = true;

    // A fresh random UUID version 4 id, nothing optional set, light-time correction on.
    [[nodiscard]] static Observation make(Sensor sensor, elements::TopocentricState state);

    [[nodiscard]] const time::ModifiedJulianDate& epoch() const { return topocentric_state.epoch; }

    // A copy whose topocentric state is re-expressed in TEME (a plain copy when already there).
    [[nodiscard]] std::expected<Observation, ObservationError> to_teme() const;

    // The Sun-target-observer angle [rad], signed by the z component of (line of sight x
    // Sun direction); the Sun is taken as seen from the observer, so the range is not used.
    // Nothing without both angles or without the analytic Sun position.
    [[nodiscard]] std::optional<double> phase_angle() const;

    // A noiseless observation of `relative` (target minus observer, TEME, velocity optional)
    // from an observer at rest at the origin: angles, range, and range rate with a velocity.
    [[nodiscard]] static std::expected<Observation, ObservationError> synthetic_from_relative_state(
        const Sensor& sensor, const elements::CartesianState& relative);
};

}  // namespace tarvelo::bodies
