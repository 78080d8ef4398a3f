#pragma once
// The measurement model h(x) of the estimators: the predicted value of every present channel
// of an observation for a candidate object state, in channel order, and optionally the
// Jacobian rows with respect to the object's (x, y, z, vx, vy, vz). The angular channels use
// the light-time-retarded geometry when the observation's correction is on, and their rows
// carry the light-time terms; every other channel uses the reception-epoch geometry.
#include <expected>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "bodies/sensor/observation.hpp"
#include "bodies/sensor/observation_error.hpp"
#include "elements/cartesian_state.hpp"

namespace tarvelo::bodies {

using MeasurementJacobian = Eigen::Matrix<double, Eigen::Dynamic, 6, Eigen::RowMajor>;

// Values in the frame of the observation's topocentric state; the right ascension is
// atan2 in (-pi, pi], not wrapped. Row i pairs with value i; rows near the pole for right
// ascension and declination stay in the matrix as zeros, while the rate channels fail there.
struct MeasurementPrediction {
    std::vector<double> values;
    std::optional<MeasurementJacobian> jacobian;  // absent unless asked for
};

[[nodiscard]] std::expected<MeasurementPrediction, ObservationError> measurement_partials(
    const Observation& observation, const elements::CartesianState& object, bool with_jacobian);

}  // namespace tarvelo::bodies
