#pragma once
// Observed minus expected: one observation against the state an orbit hypothesis predicts for
// the observed object at the observation epoch, per channel and as a geometric closure in the
// radial/in-track/cross-track axes of the expected state.
#include <expected>
#include <optional>

#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_error.hpp"
#include "elements/cartesian_state.hpp"
#include "elements/cartesian_vector.hpp"

namespace tarvelo::bodies {

struct ObservationResidual {
    time::ModifiedJulianDate epoch;
    // Closure magnitude [km]; absent when the observation constrains no position.
    std::optional<double> cross_line_of_sight;
    double time = 0.0;         // along-track time offset [s]
    double radial = 0.0;       // km
    double in_track = 0.0;     // km
    double cross_track = 0.0;  // km
    double velocity = 0.0;     // |RIC velocity difference| [km/s]
    double radial_velocity = 0.0;
    double in_track_velocity = 0.0;
    double cross_track_velocity = 0.0;
    double beta = 0.0;    // cross-track beta angle [rad]
    double height = 0.0;  // km
    std::optional<double> right_ascension;       // rad, wrapped into [-pi, pi)
    std::optional<double> declination;           // rad
    std::optional<double> range;                 // km
    std::optional<double> range_rate;            // km/s
    std::optional<double> right_ascension_rate;  // rad/s
    std::optional<double> declination_rate;      // rad/s
    std::optional<double> tdoa;                  // s
    std::optional<double> fdoa;                  // Hz
    std::optional<double> angle;                 // great-circle separation [rad]
    std::optional<double> angular_rate;          // rad/s, cos(dec)-scaled right-ascension term

    // The residual of `observation` against `expected` at the same epoch (days, nanoseconds
    // and time system). Only the angles and angle rates use the light-time geometry; ranges,
    // rates and the closure use the reception-epoch geometry. A channel whose expected value
    // cannot be formed is left absent.
    [[nodiscard]] static std::expected<ObservationResidual, ObservationError> from_expected_state(
        const Observation& observation, const elements::CartesianState& expected);

    // The closure fields of `observed` relative to `expected` in the expected state's RIC
    // axes; every optional delta absent.
    [[nodiscard]] static std::expected<ObservationResidual, ObservationError> ric_closure(
        const elements::CartesianState& observed, const elements::CartesianState& expected);
};

// The miss distance [km] that a TDOA residual dt [s] implies for a target at p seen by sensors
// at q (path 1) and s (path 2): |dt| c / |unit(p - q) - unit(p - s)|; 0 when degenerate.
[[nodiscard]] double tdoa_cross_line_of_sight(const elements::CartesianVector& p, const elements::CartesianVector& q,
                                              const elements::CartesianVector& s, double dt);

}  // namespace tarvelo::bodies
