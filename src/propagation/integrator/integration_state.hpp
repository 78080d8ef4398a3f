#pragma once
// The TEME state the integrators carry, and the epoch arithmetic of their steps.
#include <expected>

#include <Eigen/Core>

#include "propagation/propagation_error.hpp"
#include "time/modified_julian_date.hpp"

namespace tarvelo::propagation {

struct IntegrationState {
    Eigen::Vector3d position;  // km
    Eigen::Vector3d velocity;  // km/s
    time::ModifiedJulianDate epoch;
};

// The right-hand side of the equations of motion at a state.
struct StateDerivative {
    Eigen::Vector3d velocity;      // km/s
    Eigen::Vector3d acceleration;  // km/s^2
};

// The epoch `seconds` later, the offset rounded to the nearest nanosecond (halves away from
// zero, NaN as 0, saturating); the time system is kept and an offset of 0 changes nothing.
[[nodiscard]] time::ModifiedJulianDate advance_epoch(const time::ModifiedJulianDate& epoch, double seconds);

// later - earlier in seconds; epochs of different time systems are converted first, and a
// failed conversion is EOPUnavailable.
[[nodiscard]] std::expected<double, PropagationError> seconds_between(const time::ModifiedJulianDate& earlier,
                                                                      const time::ModifiedJulianDate& later);

}  // namespace tarvelo::propagation
